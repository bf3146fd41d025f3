// Processing engine: renders of recordings made by make-recording, checked
// on the decoded output pictures: the overlay where the layout puts it, no
// closest layout scaled without a layout of the size, zeros without a track, restarts,
// cancel, failed starts, a write and a read that fail half-way, movies whose
// clock does not start at 0, the GPS text track of the output, where the
// telemetry comes from by the recording's file name, and the track's offset
// against the picture.
#include "file_size_limit.h"
#include "movie_probe.h"
#include "nmea_fixtures.h"
#include "render_media.h"
#include "temp_dir.h"
#include "track_seconds.h"
#include "ufile.h"
#include "video_combiner.h"
#include "video_frame.h"
#include "video_processing_engine.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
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

    // The rendered picture's speed text is `shown` as the widget draws it
    // over the source picture, clearly not `other`.
    void expect_speed_drawn(const std::vector<uint8_t>& source,
                            const std::vector<uint8_t>& rendered, double shown, double other) {
        const double right = region_difference(reference(source, shown), rendered, W, TEXT_X,
                                               TEXT_Y, TEXT_W, TEXT_H);
        const double wrong = region_difference(reference(source, other), rendered, W, TEXT_X,
                                               TEXT_Y, TEXT_W, TEXT_H);
        EXPECT_LT(right, 8);
        EXPECT_GT(wrong, right + 4);
    }

    user_skins skins_;
    media_test::temp_dir dir_;
    media_test::temp_dir out_;
};

// The velocity the overlay shows for the track's n-th fix (km/h).
double fix_kmh(const std::string& track, int n) {
    const std::string text = media_test::read_text(track);
    zgps_parser p;
    zgps_init(&p);
    int rmc = 0;
    for (char c : text)
        if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC && ++rmc == n)
            return p.rmc.speed * 1.852;
    return -1;
}

double second_fix_kmh(const std::string& track) {
    return fix_kmh(track, 2);
}

} // namespace

TEST(render_naming, output_and_track_paths) {
    struct {
        const char *folder, *name, *movie, *expected;
    } cases[] = {
        {"/f", "clip.trm", "/m/clip.trm", "/f/clip.mov"},
        {"/f/", "My ride", "/m/clip.trm", "/f/My ride.mov"},
        {"/f", "RIDE0001.MP4", "/m/clip.trm", "/f/RIDE0001.mov"},
        {"/f", "a.b.c", "/m/x.trm", "/f/a.b.mov"},
        // A title is all of it: "/" separates nothing, so titles that end
        // alike stay apart and none names a file elsewhere.
        {"/f", "Alps day 1/3", "/m/x.trm", "/f/Alps day 1-3.mov"},
        {"/f", "Alps day 2/3", "/m/x.trm", "/f/Alps day 2-3.mov"},
        {"/f", "../../etc/passwd", "/m/clip.trm", "/f/-.-..-etc-passwd.mov"},
        {"/f", "dir/", "/m/x.trm", "/f/dir-.mov"},
        // Characters other file systems cannot hold, and controls.
        {"/f", "a:b*c?d\"e<f>g|h\\i", "/m/x.trm", "/f/a-b-c-d-e-f-g-h-i.mov"},
        {"/f", "two\nlines\t", "/m/x.trm", "/f/two-lines-.mov"},
        // A dot in a title ends no extension.
        {"/f", "Ride 2.5 km", "/m/x.trm", "/f/Ride 2.5 km.mov"},
        {"/f", "v1.2", "/m/x.trm", "/f/v1.2.mov"},
        {"/f", ".hidden", "/m/x.trm", "/f/-hidden.mov"},
        {"/f", "", "/m/x.TRM", "/f/x.mov"},
        {"/f", ".", "/m/x.TRM", "/f/x.mov"},
        {"/f", "..", "/m/x.TRM", "/f/x.mov"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_output_path(c.folder, c.name, c.movie), c.expected) << c.name;
    // A long title (the field takes any length) is cut to 200 bytes, never
    // inside a character: the hidden file written first must have a name
    // that fits into a file system's 255 bytes too.
    struct {
        std::string name, expected;
    } long_cases[] = {
        {std::string(300, 'x'), "/f/" + std::string(200, 'x') + ".mov"},
        {std::string(200, 'x') + ".trm", "/f/" + std::string(200, 'x') + ".mov"},
        {std::string(199, 'x') + "\xc3\xa9" + std::string(50, 'y'),
         "/f/" + std::string(199, 'x') + ".mov"},
        {std::string(198, 'x') + "\xc3\xa9" + std::string(50, 'y'),
         "/f/" + std::string(198, 'x') + "\xc3\xa9.mov"},
        {std::string(250, '/'), "/f/" + std::string(200, '-') + ".mov"},
        // The cut leaves no space or dot at the end.
        {std::string(197, 'x') + " . " + std::string(50, 'y'),
         "/f/" + std::string(197, 'x') + ".mov"},
    };
    for (const auto& c : long_cases) {
        const std::string path = render_output_path("/f", c.name, "/m/x.trm");
        EXPECT_EQ(path, c.expected) << c.name.size();
        EXPECT_LE(path.size() - 3 + std::string(".partXXXXXX").size() + 1, 255u);
    }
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
    expect_speed_drawn(source, rendered, kmh, 0);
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
    expect_speed_drawn(source, rendered, kmh, 0);
}

TEST_F(engine_test, the_whole_track_reaches_the_widgets_that_draw_it) {
    // A profile filled white: its lowest rows are filled whatever the ride's
    // altitudes, once the widget has the recording's whole track, from the
    // track file beside a .trm or a movie's data track; without a track it
    // draws nothing.
    skins_.add(
        "profile",
        {{"layout.xml",
          render_test::layout("<trskin><skin width=\"160\" height=\"120\"><profile_widget x=\"8\" "
                              "y=\"8\" width=\"64\" height=\"40\" color=\"#FFFFFF00\" "
                              "marker_color=\"#FFFFFFFF\"/></skin></trskin>")}});
    const struct {
        const char* name;
        std::vector<std::string> more;
        bool drawn;
    } cases[] = {
        {"ride.trm", {}, true}, {"ride.mov", {}, true}, {"bare.trm", {"--no-track"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = movie(c.name, 2, c.more);
        video_processing_engine engine;
        const std::string out = render(engine, request(in, "profile"));
        engine.release();
        const std::vector<uint8_t> source = picture_at(in, 1500);
        const std::vector<uint8_t> rendered = picture_at(out, 1500);
        ASSERT_EQ(rendered.size(), size_t(W) * H);
        if (c.drawn) {
            EXPECT_GT(mean_luma(rendered, W, 8 + 6, 8 + 36, 52, 4), 200);
        } else {
            EXPECT_LT(region_difference(source, rendered, W, 8, 8, 64, 40), 6);
        }
        // Nothing outside the widget's box.
        EXPECT_LT(region_difference(source, rendered, W, 90, 60, 60, 50), 6);
    }
}

TEST_F(engine_test, skin_without_a_layout_of_the_size_draws_the_closest_one_scaled) {
    // "big" has a 1280 x 720 layout only: on 160 x 120 it is drawn at
    // min(160 / 1280, 120 / 720) = 1/8, its 40-pixel box at (2, 2) 5 pixels
    // wide.
    const std::string in = movie("plain.trm", 1);
    video_processing_engine engine;
    const std::string out = render(engine, request(in, "big"));
    EXPECT_TRUE(engine.overlay_loaded());
    EXPECT_TRUE(engine.output_complete());
    engine.release();
    const std::vector<uint8_t> source = picture_at(in, 500);
    const std::vector<uint8_t> rendered = picture_at(out, 500);
    ASSERT_EQ(rendered.size(), size_t(W) * H);
    EXPECT_GT(mean_luma(rendered, W, 3, 3, 3, 3), 200);
    // Nowhere near the unscaled box, nor right of the scaled text.
    EXPECT_LT(region_difference(source, rendered, W, 20, 24, 40, 40), 6);
    EXPECT_LT(region_difference(source, rendered, W, 40, 0, 120, 120), 6);
}

TEST_F(engine_test, without_a_track_shows_zeros) {
    const std::string in = movie("notrack.trm", 2, {"--no-track"});
    ASSERT_FALSE(std::filesystem::exists(render_track_path(in)));
    video_processing_engine engine;
    const std::string out = render(engine, request(in));
    engine.release();
    const std::vector<uint8_t> source = picture_at(in, 1500);
    const std::vector<uint8_t> rendered = picture_at(out, 1500);
    expect_speed_drawn(source, rendered, 0, 88);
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

TEST_F(engine_test, cancel_removes_only_a_render_still_running) {
    const std::string in = movie("long.trm", 3);
    video_processing_engine engine;
    ASSERT_TRUE(engine.start(request(in)));
    const std::string out = engine.output_path();
    // The render goes into a hidden file beside the output until it is done.
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_EQ(files_in(out_.path()).size(), 1u);
    EXPECT_EQ(files_in(out_.path())[0].rfind(".long.part", 0), 0u) << files_in(out_.path())[0];
    EXPECT_TRUE(engine.cancel());
    EXPECT_TRUE(files_in(out_.path()).empty());
    EXPECT_FALSE(engine.output_complete());

    // A finished movie stays whatever is cancelled after it: with the
    // pipeline released, still built, and twice.
    render(engine, request(in));
    EXPECT_TRUE(engine.output_complete());
    const std::string finished = media_test::read_text(out);
    ASSERT_FALSE(finished.empty());
    engine.release();
    EXPECT_TRUE(engine.cancel());
    EXPECT_EQ(media_test::read_text(out), finished);
    render(engine, request(in));
    EXPECT_TRUE(engine.cancel());
    EXPECT_TRUE(engine.cancel());
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(files_in(out_.path()), std::vector<std::string>{"long.mov"});

    // Cancelling a re-render leaves the earlier movie as it was.
    ASSERT_TRUE(engine.start(request(in)));
    EXPECT_TRUE(engine.cancel());
    EXPECT_EQ(media_test::read_text(out), finished);
    EXPECT_EQ(files_in(out_.path()), std::vector<std::string>{"long.mov"});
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
    EXPECT_EQ(engine.output_errno(), ENOENT);

    // A folder where the movie would go cannot be replaced by it.
    std::filesystem::create_directories(out_.file("self.mov"));
    EXPECT_FALSE(engine.start(request(in)));
    EXPECT_EQ(engine.last_start_result(), RENDER_OUTPUT_FAILED);
    EXPECT_EQ(engine.output_errno(), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(out_.file("self.mov")));
    std::filesystem::remove(out_.file("self.mov"));

    render_request past_the_end = request(in);
    past_the_end.start_ms = 1000; // the movie lasts one second
    EXPECT_FALSE(engine.start(past_the_end));
    EXPECT_EQ(engine.last_start_result(), RENDER_RANGE_EMPTY);
    EXPECT_TRUE(files_in(out_.path()).empty());
}

TEST_F(engine_test, a_write_that_fails_is_not_a_finished_render) {
    const std::string in = movie("full.trm", 2);
    // Files of this process may grow to 16 KiB only: the output's writes
    // fail part-way as on a full disk.
    video_processing_engine engine;
    status_log log;
    engine.status_events().add_handler(&log);
    bool started = false;
    bool ended = false;
    {
        scoped_file_size_limit limit(16 * 1024);
        ASSERT_TRUE(limit.ok());
        started = engine.start(request(in));
        ended = started && log.wait_for_end();
    }
    engine.status_events().remove_handler(&log);
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(engine.output_complete());
    EXPECT_EQ(engine.last_result(), OUTPUT_WRITE_FAILED);
    // The system's reason, for the message.
    EXPECT_EQ(engine.output_errno(), EFBIG);
    EXPECT_FALSE(std::filesystem::exists(engine.output_path()));
    EXPECT_TRUE(files_in(out_.path()).empty());

    // A render that wrote its file whole has no such reason left over.
    const std::string out = render(engine, request(in));
    EXPECT_TRUE(engine.output_complete());
    EXPECT_EQ(engine.output_errno(), 0);
}

TEST_F(engine_test, a_read_error_half_way_fails_and_keeps_the_earlier_movie) {
    const std::string in = movie("ride.trm", 4);
    video_processing_engine engine;
    const std::string out = render(engine, request(in));
    ASSERT_TRUE(engine.output_complete());
    engine.release();
    const std::string earlier = media_test::read_text(out);

    // A bad stretch half-way through the recording's data, as a bad sector
    // leaves it: the render stops there and says so; the movie rendered
    // before stays as it was and nothing else is left.
    const auto size = static_cast<int64_t>(std::filesystem::file_size(in));
    ufile_set_read_fault(in, size / 2, 4096);
    render(engine, request(in));
    EXPECT_EQ(engine.last_result(), OUTPUT_READ_FAILED);
    EXPECT_FALSE(engine.output_complete());
    EXPECT_GT(engine.covered_ms(), 500);
    EXPECT_LT(engine.covered_ms(), 3500);
    engine.release();
    EXPECT_EQ(media_test::read_text(out), earlier);
    EXPECT_EQ(files_in(out_.path()), std::vector<std::string>{"ride.mov"});

    // Without an earlier movie: no file at all.
    std::filesystem::remove(out);
    render(engine, request(in));
    EXPECT_EQ(engine.last_result(), OUTPUT_READ_FAILED);
    engine.release();
    ufile_clear_read_fault();
    EXPECT_TRUE(files_in(out_.path()).empty());
}

TEST_F(engine_test, a_movie_without_pictures_for_the_range_is_not_a_finished_render) {
    // With the index first, a recording cut half-way (a download broken
    // off) opens with its whole length but holds pictures for half of it.
    const std::string in = movie("ride.trm", 4);
    const std::string fast = dir_.file("fast.mov");
    ASSERT_TRUE(media_test::ffmpeg({"-i", in, "-c", "copy", "-movflags", "+faststart", fast}));
    const std::string whole = media_test::read_text(fast);
    const std::string cut = dir_.file("cut.mov");
    { std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2); }
    video_processing_engine engine;
    render(engine, request(cut));
    EXPECT_FALSE(engine.output_complete());
    // The file ends where the data ends: no read error, too few pictures.
    EXPECT_EQ(engine.last_result(), OUTPUT_SHORT);
    EXPECT_GT(engine.covered_ms(), 1000);
    EXPECT_LT(engine.covered_ms(), 3000);
    engine.release();
    EXPECT_TRUE(files_in(out_.path()).empty());
}

TEST_F(engine_test, a_range_within_one_picture_is_a_finished_render) {
    // A recording of one picture (stopped at once), and a range of 10 ms of
    // a longer one: the one picture covers the range, and lasts a picture's
    // time in the movie.
    const std::string ride = movie("ride.trm", 2);
    const std::string one = dir_.file("one.trm");
    ASSERT_TRUE(media_test::ffmpeg({"-i", ride, "-frames:v", "1", "-c", "copy", "-f", "mov", one}));
    struct {
        std::string movie;
        int64_t end_ms;
    } cases[] = {{one, 0}, {ride, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie + " to " + std::to_string(c.end_ms));
        video_processing_engine engine;
        render_request r = request(c.movie);
        r.end_ms = c.end_ms;
        const std::string out = render(engine, r);
        EXPECT_TRUE(engine.output_complete());
        EXPECT_EQ(engine.last_result(), OUTPUT_COMPLETE);
        engine.release();
        const media_test::probed_movie m = media_test::probe(out);
        ASSERT_TRUE(m.ok);
        const media_test::probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->packets.size(), 1u);
        EXPECT_NEAR(v->span_s(), 1.0 / 30, 0.002);
    }
}

TEST_F(engine_test, movies_whose_clock_does_not_start_at_0_render_whole) {
    // An MP4 remuxed with an offset (AAC, whose sound starts a little before
    // the picture), a QuickTime movie starting at 10 s and an MPEG-TS
    // stream (which starts 1.4 s into its clock, here 2.4 s).
    struct offset_movie {
        const char* name;
        std::vector<std::string> codecs;
        const char* offset;
    };
    const offset_movie cases[] = {
        {"offset.mp4", {"-c:a", "aac"}, "1"},
        {"offset.mov", {"-c:a", "pcm_mulaw"}, "10"},
        {"offset.ts", {"-c:a", "mp2"}, "1"},
    };
    video_processing_engine engine;
    for (const offset_movie& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir_.file(c.name);
        std::vector<std::string> args = {
            "-f",   "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=4",
            "-f",   "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=4",
            "-c:v", "mpeg4", "-g", "10"};
        args.insert(args.end(), c.codecs.begin(), c.codecs.end());
        args.insert(args.end(), {"-output_ts_offset", c.offset, in});
        ASSERT_TRUE(media_test::ffmpeg(args));
        const media_test::probed_movie source = media_test::probe(in);
        ASSERT_TRUE(source.ok);
        const double origin_ms = source.of_type(AVMEDIA_TYPE_VIDEO)->first_pts_s() * 1000;
        ASSERT_GE(origin_ms, 999);

        // The whole movie, then a range of it: picture and sound for all of
        // it, from the movie's own start.
        const std::pair<int64_t, int64_t> ranges[] = {{0, 0}, {1000, 2500}};
        for (const auto& [start, end] : ranges) {
            SCOPED_TRACE(start);
            render_request r = request(in, "big"); // no overlay: pictures as they are
            r.start_ms = start;
            r.end_ms = end;
            const std::string out = render(engine, r);
            EXPECT_EQ(engine.last_result(), OUTPUT_COMPLETE);
            engine.release();
            const double seconds = end == 0 ? 4.0 : (end - start) / 1000.0;
            const media_test::probed_movie m = media_test::probe(out);
            ASSERT_TRUE(m.ok);
            const media_test::probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
            const media_test::probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
            ASSERT_NE(v, nullptr);
            ASSERT_NE(a, nullptr);
            // Ten pictures a second, both ends of a range included.
            EXPECT_NEAR(double(v->packets.size()), seconds * 10 + (end == 0 ? 0 : 1), 1);
            EXPECT_NEAR(v->span_s(), seconds, 0.15);
            EXPECT_NEAR(a->span_s(), seconds, 0.15);
            EXPECT_EQ(v->first_pts_s(), 0);
            // It starts with the movie's picture at the range's start.
            const std::vector<uint8_t> first = picture_at(out, 0);
            const double same =
                media_test::picture_difference(first, picture_at(in, origin_ms + start));
            EXPECT_LT(same, 3);
            EXPECT_GT(
                media_test::picture_difference(first, picture_at(in, origin_ms + start + 300)),
                same + 1)
                << same;
            std::filesystem::remove(out);
        }
    }
}

// The sentences of each second of a track file, in order (each from its RMC
// up to the next).
std::vector<std::string> track_groups(const std::string& track) {
    const std::string text = media_test::read_text(track);
    std::vector<std::string> groups;
    for (size_t at = text.find("$GPRMC"); at != std::string::npos;) {
        const size_t next = text.find("$GPRMC", at + 1);
        groups.push_back(text.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return groups;
}

// The GPS text samples of a movie's text track: their start (seconds) and
// text, each checked for the layout 0, 0, text, NUL.
std::vector<std::pair<double, std::string>> text_samples(const std::string& movie) {
    std::vector<std::pair<double, std::string>> samples;
    const media_test::probed_movie m = media_test::probe(movie);
    EXPECT_TRUE(m.ok);
    const media_test::probed_stream* t = m.of_type(AVMEDIA_TYPE_SUBTITLE);
    EXPECT_NE(t, nullptr);
    if (!t)
        return samples;
    for (const media_test::probed_packet& p : t->packets) {
        if (p.data.size() <= 2)
            continue; // the muxer's empty filler sample
        EXPECT_EQ(p.data[0], 0);
        EXPECT_EQ(p.data[1], 0);
        EXPECT_EQ(p.data.back(), 0);
        samples.emplace_back(p.pts * av_q2d(t->time_base),
                             std::string(p.data.begin() + 2, p.data.end() - 1));
    }
    return samples;
}

TEST_F(engine_test, rendered_movie_carries_the_ranges_gps_text) {
    // A recording with a track file: one sample a second, sample k at k s
    // holding the track second of that moment on the GPS clock (60 of it
    // for 58.8 of the recording's, so that second 49 of this range is
    // passed over, as the overlay passes over it).
    video_processing_engine engine;
    const std::string trm = movie("ride.trm", 52);
    const std::vector<std::string> seconds = track_groups(render_track_path(trm));
    ASSERT_EQ(seconds.size(), 52u);
    render_request r = request(trm);
    r.start_ms = 47000;
    r.end_ms = 51000;
    const std::string trm_render = render(engine, r);
    const auto trm_samples = text_samples(trm_render);
    const media_test::probed_movie trm_probe = media_test::probe(trm_render);
    engine.release();
    const std::vector<std::pair<double, std::string>> expected_trm = {
        {0, seconds[47]}, {1, seconds[48]}, {2, seconds[50]}, {3, seconds[51]}};
    EXPECT_EQ(trm_samples, expected_trm);
    EXPECT_EQ(track_second_at(49000), 50);

    // A QuickTime recording: its own samples of the range at their times,
    // the one in effect at the start of the range first.
    const std::string mov = movie("ride.mov", 6);
    const auto source = text_samples(mov);
    ASSERT_EQ(source.size(), 6u);
    r = request(mov);
    r.start_ms = 1500;
    r.end_ms = 4000;
    const auto mov_samples = text_samples(render(engine, r));
    const media_test::probed_movie mov_probe = media_test::probe(engine.output_path());
    engine.release();
    const std::vector<std::pair<double, std::string>> expected_mov = {{0, source[1].second},
                                                                      {0.5, source[2].second},
                                                                      {1.5, source[3].second},
                                                                      {2.5, source[4].second}};
    EXPECT_EQ(mov_samples, expected_mov);

    // The text ends with the range: a sample lasting past it would make the
    // movie longer than what it shows. The sound lasts as long as the
    // picture, whose last picture lasts a picture's time past the range.
    const struct {
        const char* what;
        const media_test::probed_movie& m;
        double range_s;
    } renders[] = {{"trm", trm_probe, 4.0}, {"mov", mov_probe, 2.5}};
    for (const auto& c : renders) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.m.ok);
        EXPECT_LE(c.m.of_type(AVMEDIA_TYPE_SUBTITLE)->span_s(), c.range_s + 0.002);
        EXPECT_NEAR(c.m.of_type(AVMEDIA_TYPE_AUDIO)->span_s(),
                    c.m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), 0.002);
        EXPECT_NEAR(c.m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), c.range_s + 0.033, 0.002);
    }
}

// With the track moved against the video, the output's text track carries
// the fixes its pictures show: sample k (at k s) holds the text of the
// range's start + k s - offset, for a track file and a QuickTime data track,
// either way; nothing where that lies outside the track.
TEST_F(engine_test, rendered_text_track_follows_the_offset) {
    video_processing_engine engine;
    const std::string trm = movie("offset.trm", 52);
    const std::vector<std::string> seconds = track_groups(render_track_path(trm));
    ASSERT_EQ(seconds.size(), 52u);
    for (int32_t tenths : {20, -30}) {
        SCOPED_TRACE(tenths);
        render_request r = request(trm);
        r.start_ms = 47000;
        r.end_ms = 51000;
        r.overlay.offset_tenths = tenths;
        const auto samples = text_samples(render(engine, r));
        engine.release();
        std::vector<std::pair<double, std::string>> expected;
        for (int k = 0; k < 4; ++k) {
            const int64_t second = track_second_at(47000.0 + 1000 * k - tenths * 100.0);
            if (second >= 0 && second < int64_t(seconds.size()))
                expected.emplace_back(k, seconds[size_t(second)]);
        }
        EXPECT_EQ(samples, expected);
        EXPECT_EQ(expected.size(), tenths > 0 ? 4u : 1u); // -3 s runs past the track's end
    }

    const std::string mov = movie("offset.mov", 6);
    const auto source = text_samples(mov);
    ASSERT_EQ(source.size(), 6u);
    for (int32_t tenths : {10, -25}) {
        SCOPED_TRACE(tenths);
        render_request r = request(mov);
        r.start_ms = 1500;
        r.end_ms = 4000;
        r.overlay.offset_tenths = tenths;
        const auto samples = text_samples(render(engine, r));
        engine.release();
        std::vector<std::pair<double, std::string>> expected;
        for (int k = 0; k < 3; ++k) {
            const double t = 1.5 + k - tenths / 10.0;
            const std::string* text = nullptr;
            for (const auto& s : source)
                if (s.first <= t + 1e-9)
                    text = &s.second;
            if (text && t < source.back().first + 1)
                expected.emplace_back(k, *text);
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(samples, expected);
    }
}

TEST_F(engine_test, the_file_name_alone_tells_where_the_telemetry_is) {
    // A .trm in a folder whose name holds ".mov" still takes its .gps; a
    // QuickTime recording named in mixed case still takes its data track.
    const double kmh = second_fix_kmh(render_track_path(movie("same.trm", 2)));
    ASSERT_GT(kmh, 10);
    std::filesystem::create_directory(dir_.file("Alps.movies"));
    const std::string mixed = dir_.file("ride.Mov");
    std::filesystem::rename(movie("ride.mov", 2), mixed);
    for (const std::string& in : {movie("Alps.movies/clip.trm", 2), mixed}) {
        SCOPED_TRACE(in);
        video_processing_engine engine;
        const std::string out = render(engine, request(in));
        ASSERT_TRUE(engine.output_complete());
        engine.release();
        const std::vector<uint8_t> source = picture_at(in, 1500);
        const std::vector<uint8_t> rendered = picture_at(out, 1500);
        expect_speed_drawn(source, rendered, kmh, 0);
        // The output's text track carries the ride's seconds too.
        EXPECT_FALSE(text_samples(out).empty());
    }
}

TEST_F(engine_test, sound_that_starts_after_the_picture_keeps_its_place) {
    // The sound of this movie begins 1.5 s after its picture: it must begin
    // 1.5 s into the render too (less the range's start), not at its start.
    const std::string in = dir_.file("late.mkv");
    ASSERT_TRUE(media_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=4",
                                    "-itsoffset", "1.5", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=16000:duration=2.5", "-c:v",
                                    "mpeg4", "-g", "10", "-c:a", "pcm_s16le", in}));
    // Where the sound starts in the render (seconds). A range that starts
    // within the sound starts with it, give or take the part of a sound
    // packet (64 ms) that lies before the key frame the seek lands on.
    struct {
        int64_t start_ms, end_ms;
        double sound_starts_s;
    } cases[] = {
        {0, 3500, 1.5},
        {1000, 3000, 0.5},
        {2000, 3000, 0},
    };
    video_processing_engine engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start_ms);
        render_request r = request(in, "big");
        r.start_ms = c.start_ms;
        r.end_ms = c.end_ms;
        const std::string out = render(engine, r);
        ASSERT_EQ(engine.last_result(), OUTPUT_COMPLETE);
        engine.release();
        const media_test::probed_movie m = media_test::probe(out);
        ASSERT_TRUE(m.ok);
        const media_test::probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
        const media_test::probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(v->first_pts_s(), 0);
        EXPECT_NEAR(a->first_pts_s(), c.sound_starts_s, 0.02);
        // ... and ends with the picture, the range's last picture lasting
        // its 100 ms past the range (as FFmpeg reads it back: its reader
        // shortens sound whose edit list starts with a gap a little).
        EXPECT_NEAR(v->span_s(), (c.end_ms - c.start_ms) / 1000.0 + 0.1, 0.002);
        EXPECT_NEAR(a->first_pts_s() + a->span_s(), v->span_s(), 0.03);
        std::filesystem::remove(out);
    }
}

TEST_F(engine_test, quicktime_text_is_drawn_from_the_picture_of_its_time) {
    // The data track's sample of second k starts at k s. The pictures just
    // before it (decoded after the sample was read: the decoder and its
    // threads hold pictures back) still show second k - 1, also in a range
    // that starts between samples; the picture after the one at k s shows
    // second k. (The picture at k s itself is stored before the sample:
    // decoded on one thread, it comes out before the sample is read.)
    const std::string trm = movie("same.trm", 4);
    const std::string in = movie("ride.mov", 4);
    struct {
        int64_t start_ms;
        double at_ms; // in the render
        int fix;      // shown there (1: the first)
    } cases[] = {
        {0, 966, 1},  {0, 1033, 2},   {0, 1966, 2},   {0, 2033, 3},    {0, 2966, 3},
        {1500, 0, 2}, {1500, 466, 2}, {1500, 533, 3}, {1500, 1466, 3},
    };
    video_processing_engine engine;
    int64_t rendered_start = -1;
    std::string out;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start_ms) + " " + std::to_string(c.at_ms));
        if (c.start_ms != rendered_start) {
            render_request r = request(in);
            r.start_ms = c.start_ms;
            out = render(engine, r);
            ASSERT_TRUE(engine.output_complete());
            engine.release();
            rendered_start = c.start_ms;
        }
        const std::vector<uint8_t> source = picture_at(in, c.start_ms + c.at_ms);
        const std::vector<uint8_t> rendered = picture_at(out, c.at_ms);
        const double kmh = fix_kmh(render_track_path(trm), c.fix);
        const double other = fix_kmh(render_track_path(trm), c.fix + 1);
        ASSERT_GT(kmh, 10);
        ASSERT_GE(std::abs(std::lround(other) - std::lround(kmh)), 1);
        expect_speed_drawn(source, rendered, kmh, other);
    }
}

TEST_F(engine_test, offset_draws_the_fix_of_the_shifted_time) {
    // A track of clearly different speeds, one a second: the picture at t
    // shows the fix of t - offset, the first before the track's start and
    // the last past its end.
    const std::string in = movie("offset.trm", 6);
    const double knots[] = {11, 27, 43, 59, 76, 92};
    std::string track;
    for (int i = 0; i < 6; ++i) {
        nmea_test::fix f;
        f.seconds += i;
        f.knots = knots[i];
        track += nmea_test::rmc(f) + nmea_test::gga(f);
    }
    { std::ofstream(render_track_path(in), std::ios::binary) << track; }
    struct {
        int32_t offset_tenths;
        double picture_ms;
        int fix, unshifted;
    } cases[] = {
        {20, 4500, 2, 4},   // 2500 ms of track: second 2
        {-15, 1500, 3, 1},  // 3000 ms: second 3
        {100, 4500, 0, 4},  // before the start
        {-100, 4500, 5, 4}, // past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_tenths << " at " << c.picture_ms);
        render_request r = request(in);
        r.overlay.offset_tenths = c.offset_tenths;
        video_processing_engine engine;
        const std::string out = render(engine, r);
        engine.release();
        const std::vector<uint8_t> source = picture_at(in, c.picture_ms);
        const std::vector<uint8_t> rendered = picture_at(out, c.picture_ms);
        expect_speed_drawn(source, rendered, knots[c.fix] * 1.852, knots[c.unshifted] * 1.852);
    }
}

TEST_F(engine_test, offset_moves_a_quicktime_recordings_data_track) {
    // The .mov carries the ride in its data track, a sample a second of the
    // movie; the same ride as a .trm's track gives the speeds.
    const std::string trm = movie("same.trm", 6);
    const std::string in = movie("ride.mov", 6);
    struct {
        int32_t offset_tenths;
        double picture_ms;
        int fix, unshifted; // 1-based fixes of the track
    } cases[] = {
        {20, 4500, 3, 5},  // 2500 ms: the third sample
        {-15, 1500, 4, 2}, // 3000 ms: the fourth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_tenths << " at " << c.picture_ms);
        render_request r = request(in);
        r.overlay.offset_tenths = c.offset_tenths;
        video_processing_engine engine;
        const std::string out = render(engine, r);
        engine.release();
        const double shown = fix_kmh(render_track_path(trm), c.fix);
        const double other = fix_kmh(render_track_path(trm), c.unshifted);
        ASSERT_GT(shown, 10);
        ASSERT_NE(std::lround(shown), std::lround(other));
        expect_speed_drawn(picture_at(in, c.picture_ms), picture_at(out, c.picture_ms), shown,
                           other);
    }
}
