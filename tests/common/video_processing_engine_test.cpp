// Processing engine: renders of recordings made by make-recording, checked
// on the decoded output pictures: the overlay where the layout puts it, no
// overlay without a layout of the size, zeros without a track, restarts,
// cancel, failed starts and a write that fails half-way.
#include "movie_probe.h"
#include "render_media.h"
#include "video_combiner.h"
#include "video_frame.h"
#include "video_processing_engine.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using namespace render_media_test;
using media_test::make_recording;
using media_test::picture_at;

namespace {

constexpr int W = 160, H = 120;
// The layout's white box and the text box of the speed.
constexpr int BOX_X = 16, BOX_Y = 16, BOX = 40;
constexpr int TEXT_X = 80, TEXT_Y = 60, TEXT_W = 72, TEXT_H = 44;

std::string box_layout(int w, int h) {
    return render_test::layout(
        "<trskin><skin width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
        "\"><image_widget x=\"16\" y=\"16\" bitmap=\"box.png\"/>"
        "<text_widget x=\"80\" y=\"60\" width=\"72\" height=\"44\" halign=\"center\" "
        "valign=\"center\" size=\"30\" font=\"sans.ttf\">{VELOCITY:.0}</text_widget>"
        "</skin></trskin>");
}

// A test with the user skins "box" (a layout for the test movies' size) and
// "big" (a layout for 1280 x 720 only), and recordings in a folder.
class engine_test : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::open_run_gate();
        const std::string png = solid_png(BOX, BOX, 255, 255, 255);
        const std::string font = render_test::read_file(render_test::k_sans_bold);
        skins_.add("box", {{"layout.xml", box_layout(W, H)}, {"box.png", png}, {"sans.ttf", font}});
        skins_.add("big",
                   {{"layout.xml", box_layout(1280, 720)}, {"box.png", png}, {"sans.ttf", font}});
    }

    std::string movie(const std::string& name, int seconds,
                      const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--size", "small"};
        args.insert(args.end(), more.begin(), more.end());
        const std::string path = dir_.file(name);
        EXPECT_TRUE(make_recording(path, seconds, args));
        return path;
    }

    render_request request(const std::string& movie_path, const std::string& skin = "box") {
        render_request r;
        r.movie_path = movie_path;
        r.output_name = std::filesystem::path(movie_path).filename();
        r.skin_name = skin;
        r.user_skin = 1;
        r.output_folder = out_.path();
        return r;
    }

    // Renders and waits for the last status event.
    std::string render(video_processing_engine& engine, const render_request& r) {
        status_log log;
        engine.status_events().add_handler(&log);
        EXPECT_TRUE(engine.start(r));
        EXPECT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        const auto events = log.events();
        EXPECT_FALSE(events.empty());
        if (!events.empty()) {
            EXPECT_EQ(events.back().position, events.back().total);
        }
        return engine.output_path();
    }

    // The luma of a picture with the skin drawn on it at these values.
    std::vector<uint8_t> reference(const std::vector<uint8_t>& luma, double velocity) {
        metadata_event m;
        m.slot = OVERLAY_VELOCITY;
        m.value.number = velocity;
        return drawn_luma(skins_.folder("box"), W, H, luma, {m});
    }

    user_skins skins_;
    media_test::temp_dir dir_;
    media_test::temp_dir out_;
};

// The velocity the overlay shows for the track's second fix (km/h).
double second_fix_kmh(const std::string& track) {
    const std::string text = media_test::read_text(track);
    zgps_parser p;
    zgps_init(&p);
    int rmc = 0;
    for (char c : text)
        if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC && ++rmc == 2)
            return p.rmc.speed * 1.852;
    return -1;
}

} // namespace

TEST(render_naming, output_and_track_paths) {
    struct {
        const char *folder, *name, *movie, *expected;
    } cases[] = {
        {"/f", "clip.trm", "/m/clip.trm", "/f/clip.mov"},
        {"/f/", "My ride", "/m/clip.trm", "/f/My ride.mov"},
        {"/f", "../../etc/passwd", "/m/clip.trm", "/f/passwd.mov"},
        {"/f", "a.b.c", "/m/x.trm", "/f/a.b.mov"},
        {"/f", "dir/", "/m/x.trm", "/f/x.mov"},
        {"/f", "", "/m/x.TRM", "/f/x.mov"},
        {"/f", ".hidden", "/m/x.trm", "/f/.mov"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_output_path(c.folder, c.name, c.movie), c.expected) << c.name;
    EXPECT_EQ(render_track_path("/m/clip.trm"), "/m/clip.gps");
    EXPECT_EQ(render_track_path("/m.d/clip"), "/m.d/clip.gps");
    EXPECT_EQ(render_track_path("/m/a.b.MOV"), "/m/a.b.gps");
}

TEST_F(engine_test, renders_the_overlay_where_the_layout_puts_it) {
    const std::string in = movie("clip.trm", 2);
    render_request r = request(in);
    r.output_name = "clip.trm";
    video_processing_engine engine;
    const std::string out = render(engine, r);
    EXPECT_EQ(out, out_.file("clip.mov"));
    EXPECT_TRUE(engine.output_complete());
    EXPECT_TRUE(engine.overlay_loaded());
    engine.release();

    const media_test::probed_movie m = media_test::probe(out);
    ASSERT_TRUE(m.ok);
    EXPECT_NE(m.format.find("mov"), std::string::npos);
    ASSERT_NE(m.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(m.of_type(AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_MPEG4);

    const std::vector<uint8_t> source = picture_at(in, 1500);
    const std::vector<uint8_t> rendered = picture_at(out, 1500);
    ASSERT_EQ(rendered.size(), size_t(W) * H);
    // The white box, and the picture unchanged away from the widgets.
    EXPECT_GT(mean_luma(rendered, W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);
    EXPECT_LT(region_difference(source, rendered, W, 0, 64, 70, 50), 6);
    // The speed of the second fix, drawn as the widget draws it.
    const double kmh = second_fix_kmh(render_track_path(in));
    ASSERT_GT(kmh, 10);
    const double right =
        region_difference(reference(source, kmh), rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    const double zero =
        region_difference(reference(source, 0), rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    EXPECT_LT(right, 8);
    EXPECT_GT(zero, right + 4);
}

TEST_F(engine_test, quicktime_recording_takes_the_data_track) {
    // The same ride as a .trm with its .gps beside it gives the expected
    // speed; the .mov carries it in its data track only.
    const std::string trm = movie("same.trm", 2);
    const std::string in = movie("ride.mov", 2);
    ASSERT_FALSE(std::filesystem::exists(render_track_path(in)));
    video_processing_engine engine;
    const std::string out = render(engine, request(in));
    EXPECT_EQ(out, out_.file("ride.mov"));
    engine.release();
    const std::vector<uint8_t> source = picture_at(in, 1500);
    const std::vector<uint8_t> rendered = picture_at(out, 1500);
    const double kmh = second_fix_kmh(render_track_path(trm));
    ASSERT_GT(kmh, 10);
    const double right =
        region_difference(reference(source, kmh), rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    const double zero =
        region_difference(reference(source, 0), rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    EXPECT_LT(right, 8);
    EXPECT_GT(zero, right + 4);
}

TEST_F(engine_test, skin_without_a_layout_of_the_size_renders_plain) {
    const std::string in = movie("plain.trm", 1);
    video_processing_engine engine;
    const std::string out = render(engine, request(in, "big"));
    EXPECT_FALSE(engine.overlay_loaded());
    EXPECT_TRUE(engine.output_complete());
    engine.release();
    const std::vector<uint8_t> source = picture_at(in, 500);
    const std::vector<uint8_t> rendered = picture_at(out, 500);
    EXPECT_LT(media_test::picture_difference(source, rendered), 6);
}

TEST_F(engine_test, without_a_track_shows_zeros) {
    const std::string in = movie("notrack.trm", 2, {"--no-track"});
    ASSERT_FALSE(std::filesystem::exists(render_track_path(in)));
    video_processing_engine engine;
    const std::string out = render(engine, request(in));
    engine.release();
    const std::vector<uint8_t> source = picture_at(in, 1500);
    const std::vector<uint8_t> rendered = picture_at(out, 1500);
    const double zero =
        region_difference(reference(source, 0), rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    const double other =
        region_difference(reference(source, 88), rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    EXPECT_LT(zero, 8);
    EXPECT_GT(other, zero + 4);
}

TEST_F(engine_test, start_replaces_a_finished_pipeline_and_honours_the_range) {
    const std::string a = movie("a.trm", 1);
    const std::string b = movie("b.trm", 3);
    video_processing_engine engine;
    render(engine, request(a));
    // No release in between: the next start takes the old pipeline apart.
    render_request r = request(b);
    r.start_ms = 1000;
    r.end_ms = 2000;
    const std::string out = render(engine, r);
    EXPECT_EQ(out, out_.file("b.mov"));
    EXPECT_TRUE(engine.output_complete());
    engine.release();
    EXPECT_TRUE(std::filesystem::exists(out_.file("a.mov")));
    const media_test::probed_movie m = media_test::probe(out);
    ASSERT_TRUE(m.ok);
    const media_test::probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(double(v->packets.size()), 30, 2); // one second at 30 a second
}

TEST_F(engine_test, cancel_leaves_no_file) {
    const std::string in = movie("long.trm", 3);
    video_processing_engine engine;
    ASSERT_TRUE(engine.start(request(in)));
    const std::string out = engine.output_path();
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(engine.cancel());
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(engine.output_complete());
    // The engine is ready for the next render.
    render(engine, request(in));
    EXPECT_TRUE(engine.output_complete());
}

TEST_F(engine_test, failed_starts_say_why_and_keep_the_recording) {
    video_processing_engine engine;
    render_request missing = request(dir_.file("missing.trm"));
    EXPECT_FALSE(engine.start(missing));
    EXPECT_EQ(engine.last_start_result(), RENDER_MOVIE_UNREADABLE);

    const std::string in = movie("self.mov", 1);
    const auto size = std::filesystem::file_size(in);
    render_request onto_itself = request(in);
    onto_itself.output_folder = dir_.path();
    EXPECT_FALSE(engine.start(onto_itself));
    EXPECT_EQ(engine.last_start_result(), RENDER_OUTPUT_IS_INPUT);
    EXPECT_EQ(std::filesystem::file_size(in), size);

    render_request nowhere = request(in);
    nowhere.output_folder = dir_.file("no/such/folder");
    EXPECT_FALSE(engine.start(nowhere));
    EXPECT_EQ(engine.last_start_result(), RENDER_OUTPUT_FAILED);
}

TEST_F(engine_test, a_write_that_fails_is_not_a_finished_render) {
    const std::string in = movie("full.trm", 2);
    // Files of this process may grow to 16 KiB only: the output's writes
    // fail part-way as on a full disk.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    video_processing_engine engine;
    status_log log;
    engine.status_events().add_handler(&log);
    const bool started = engine.start(request(in));
    const bool ended = started && log.wait_for_end();
    setrlimit(RLIMIT_FSIZE, &old);
    engine.status_events().remove_handler(&log);
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(engine.output_complete());
    EXPECT_FALSE(std::filesystem::exists(engine.output_path()));
}
