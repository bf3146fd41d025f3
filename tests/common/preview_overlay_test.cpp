// The preview's overlay: the player engine with the render's widgets drawn
// onto its pictures, against renders of the same recordings through
// video_processing_engine (recordings from make-recording, sound to SDL's
// dummy driver). The paused picture must show what the render saves at
// that time; a recording without a track shows zeros and says it has none;
// a movie size without a layout gets the closest one scaled; changing the skin or the
// options draws the paused picture again; and changes while playing keep
// to the combiner's lock (the suite also runs under the thread sanitizer).
#include "media_fixtures.h"
#include "movie_probe.h"
#include "player_engine.h"
#include "render_media.h"
#include "video_frame.h"
#include "video_processing_engine.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace render_media_test;
using media_test::wait_until;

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

// The luma the encoder would have made of the engine's RGB picture
// (BT.601, limited range, as swscale converts).
std::vector<uint8_t> luma_of(player_engine& engine) {
    std::vector<uint8_t> luma;
    engine.with_picture([&](const uint8_t* rgb, int32_t w, int32_t h) {
        luma.resize(size_t(w) * h);
        for (size_t i = 0; i < luma.size(); ++i) {
            const double y =
                16 +
                (65.481 * rgb[3 * i] + 128.553 * rgb[3 * i + 1] + 24.966 * rgb[3 * i + 2]) / 255.0;
            luma[i] = uint8_t(std::lround(std::clamp(y, 0.0, 255.0)));
        }
    });
    return luma;
}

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

class PreviewOverlay : public testing::Test {
protected:
    static void SetUpTestSuite() {
        media_test::open_run_gate();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void SetUp() override {
        const std::string png = solid_png(BOX, BOX, 255, 255, 255);
        const std::string font = render_test::read_file(render_test::k_sans_bold);
        skins_.add("box", {{"layout.xml", box_layout(W, H)}, {"box.png", png}, {"sans.ttf", font}});
        // The same with the whole ride drawn (route and profile) under it.
        std::string whole = box_layout(W, H);
        whole.insert(whole.find("<image_widget"),
                     "<route_widget x=\"4\" y=\"60\" width=\"70\" height=\"56\" "
                     "line_width=\"2\"/><profile_widget x=\"80\" y=\"4\" width=\"76\" "
                     "height=\"50\"/>");
        skins_.add("whole", {{"layout.xml", whole}, {"box.png", png}, {"sans.ttf", font}});
        skins_.add("big",
                   {{"layout.xml", box_layout(1280, 720)}, {"box.png", png}, {"sans.ttf", font}});
    }

    std::string movie(const std::string& name, int seconds,
                      const std::vector<std::string>& more = {}) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(media_test::make_recording(path, seconds, more)) << path;
        return path;
    }

    // The luma of the rendered movie's picture at ms, rendered with the skin
    // and options.
    std::string render(const std::string& in, const std::string& skin,
                       const overlay_options& options) {
        render_request r;
        r.movie_path = in;
        r.output_name = "rendered-" + std::filesystem::path(in).stem().string();
        r.skin_name = skin;
        r.user_skin = 1;
        r.output_folder = out_.path();
        r.overlay = options;
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        EXPECT_TRUE(engine.start(r));
        EXPECT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        EXPECT_TRUE(engine.output_complete());
        engine.release();
        return engine.output_path();
    }

    // Shows the picture at ms paused and waits for it.
    static void show_at(player_engine& engine, double ms) {
        const int64_t before = engine.pictures_shown();
        engine.seek(ms);
        ASSERT_TRUE(wait_until([&] {
            return engine.pictures_shown() > before && std::fabs(engine.shown_ms() - ms) < 1;
        })) << "shown "
            << engine.shown_ms() << " pictures " << engine.pictures_shown() << " before " << before
            << " paused " << engine.paused() << " queued " << engine.video_queued() << " range "
            << engine.range_start() << "-" << engine.range_end();
    }

    // Draws the paused picture again and waits for it.
    static void reshow(player_engine& engine) {
        const int64_t before = engine.pictures_shown();
        engine.reshow();
        ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() > before; }));
    }

    std::vector<uint8_t> reference(const std::vector<uint8_t>& source, double velocity) {
        metadata_event m;
        m.slot = OVERLAY_VELOCITY;
        m.value.number = velocity;
        return drawn_luma(skins_.folder("box"), W, H, source, {m});
    }

    user_skins skins_;
    media_test::temp_dir dir_;
    media_test::temp_dir out_;
};

TEST_F(PreviewOverlay, ThePausedPictureShowsWhatTheRenderSavesThere) {
    overlay_options imperial_local;
    parse_unit_system("imperial", &imperial_local);
    imperial_local.clock = clock_zone::local;
    overlay_options later;
    later.offset_tenths = 15;
    overlay_options earlier;
    earlier.offset_tenths = -10;
    const struct {
        const char* name;
        overlay_options options;
        const char* skin;
    } cases[] = {
        {"ride.trm", overlay_options(), "box"}, // the track beside the movie
        {"ride.mov", overlay_options(), "box"}, // the track in its data track
        {"units.trm", imperial_local, "box"},   // other units and clock
        {"later.trm", later, "box"},            // the track moved against the video
        {"earlier.mov", earlier, "box"},
        {"whole.trm", overlay_options(), "whole"}, // route and profile of the whole ride
        {"whole.mov", later, "whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = movie(c.name, 3);
        const std::string rendered_movie = render(in, c.skin, c.options);
        player_engine engine;
        preview_overlay& overlay = engine.enable_overlay();
        overlay.set_options(c.options);
        overlay.set_skin(skins_.folder(c.skin));
        ASSERT_TRUE(engine.open(in));
        EXPECT_TRUE(overlay.drawing());
        EXPECT_TRUE(overlay.has_track());
        // The picture at 1.5 s and one of the third second, after a jump
        // back: the values follow the pictures, not the order they came.
        for (double at : {2500.0, 1500.0}) {
            SCOPED_TRACE(at);
            show_at(engine, at);
            const std::vector<uint8_t> preview = luma_of(engine);
            const std::vector<uint8_t> rendered = media_test::picture_at(rendered_movie, at);
            ASSERT_EQ(preview.size(), size_t(W) * H);
            ASSERT_EQ(rendered.size(), preview.size());
            // Within the render's codec error (the render encodes again; the
            // overlay alone makes about 13 of difference here).
            EXPECT_LT(media_test::picture_difference(preview, rendered), 7);
            EXPECT_LT(region_difference(preview, rendered, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H), 8);
            EXPECT_GT(mean_luma(preview, W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);
        }
        // And the recording's own speed of that second, not a zero.
        const std::vector<uint8_t> source = media_test::picture_at(in, 1500);
        const std::vector<uint8_t> preview = luma_of(engine);
        if (c.options == overlay_options() && std::string(c.skin) == "box") {
            const double kmh = fix_kmh(render_track_path(movie("same.trm", 3)), 2);
            ASSERT_GT(kmh, 10);
            const double right = region_difference(reference(source, kmh), preview, W, TEXT_X,
                                                   TEXT_Y, TEXT_W, TEXT_H);
            const double zero =
                region_difference(reference(source, 0), preview, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
            EXPECT_LT(right, 8);
            EXPECT_GT(zero, right + 4);
        }
    }
}

TEST_F(PreviewOverlay, WithoutATrackTheSkinShowsZerosAndSaysSo) {
    const std::string in = movie("notrack.trm", 2, {"--no-track"});
    ASSERT_FALSE(std::filesystem::exists(render_track_path(in)));
    player_engine engine;
    preview_overlay& overlay = engine.enable_overlay();
    overlay.set_skin(skins_.folder("box"));
    ASSERT_TRUE(engine.open(in));
    EXPECT_FALSE(overlay.has_track());
    EXPECT_TRUE(overlay.drawing());
    show_at(engine, 1500);
    const std::vector<uint8_t> source = media_test::picture_at(in, 1500);
    const std::vector<uint8_t> preview = luma_of(engine);
    EXPECT_LT(region_difference(reference(source, 0), preview, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H),
              8);
    // A recording with a track after it: its values, and it has one.
    const std::string with = movie("with.trm", 2);
    ASSERT_TRUE(engine.open(with));
    EXPECT_TRUE(overlay.has_track());
    const std::string mov = movie("notrack.mov", 2, {"--no-track"});
    ASSERT_TRUE(engine.open(mov));
    EXPECT_FALSE(overlay.has_track()) << "a QuickTime movie without a data track";
}

TEST_F(PreviewOverlay, AMovieSizeWithoutALayoutGetsTheClosestOneScaled) {
    // As a render draws it: the 1280 x 720 layout at 1/8, its box at (2, 2)
    // 5 pixels wide.
    const std::string in = movie("plain.trm", 2);
    player_engine engine;
    preview_overlay& overlay = engine.enable_overlay();
    overlay.set_skin(skins_.folder("big"));
    ASSERT_TRUE(engine.open(in));
    EXPECT_TRUE(overlay.drawing());
    show_at(engine, 1000);
    const std::vector<uint8_t> shown = luma_of(engine);
    const std::vector<uint8_t> source = media_test::picture_at(in, 1000);
    ASSERT_EQ(shown.size(), size_t(W) * H);
    EXPECT_GT(mean_luma(shown, W, 3, 3, 3, 3), 200);
    EXPECT_LT(region_difference(source, shown, W, 40, 0, 120, 120), 6);
}

TEST_F(PreviewOverlay, ChangingTheSkinRedrawsThePausedPicture) {
    const std::string in = movie("skin.trm", 2);
    player_engine engine;
    preview_overlay& overlay = engine.enable_overlay();
    ASSERT_TRUE(engine.open(in));
    show_at(engine, 1500);
    const std::vector<uint8_t> source = media_test::picture_at(in, 1500);
    EXPECT_LT(media_test::picture_difference(luma_of(engine), source), 4) << "no skin yet";

    overlay.set_skin(skins_.folder("box"));
    reshow(engine);
    EXPECT_NEAR(engine.shown_ms(), 1500, 1);
    EXPECT_GT(mean_luma(luma_of(engine), W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);
    // The speed of that second, not zero: the values stay with the new
    // widgets.
    const double kmh = fix_kmh(render_track_path(in), 2);
    ASSERT_GT(kmh, 10);
    EXPECT_LT(region_difference(reference(source, kmh), luma_of(engine), W, TEXT_X, TEXT_Y, TEXT_W,
                                TEXT_H),
              8);

    overlay.set_skin(std::string());
    reshow(engine);
    EXPECT_LT(media_test::picture_difference(luma_of(engine), source), 4) << "no skin again";
}

TEST_F(PreviewOverlay, ChangingTheUnitsRedrawsThePausedPictureInThem) {
    const std::string in = movie("change.trm", 2);
    player_engine engine;
    preview_overlay& overlay = engine.enable_overlay();
    overlay.set_skin(skins_.folder("box"));
    ASSERT_TRUE(engine.open(in));
    show_at(engine, 1500);
    const std::vector<uint8_t> metric = luma_of(engine);
    EXPECT_GT(mean_luma(metric, W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);

    // Other units: the picture is drawn again, as the widgets draw those
    // units.
    overlay_options imperial;
    parse_unit_system("imperial", &imperial);
    overlay.set_options(imperial);
    reshow(engine);
    const std::vector<uint8_t> after = luma_of(engine);
    EXPECT_GT(mean_luma(after, W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);
    // Whether the widgets draw those units differently at all: a combiner
    // built with each, over the same value.
    const double kmh = fix_kmh(render_track_path(in), 2);
    auto frame_of = [&](const overlay_options& options) {
        video_combiner c;
        c.set_context(skin_context{options, nullptr});
        EXPECT_TRUE(c.load_skin(skins_.folder("box"), W, H));
        metadata_event m;
        m.slot = OVERLAY_VELOCITY;
        m.value.number = kmh;
        c.on_metadata(&m);
        auto frame = render_test::make_frame(W, H, 60, 128, 128);
        struct keeper : video_frame_event_handler {
            void on_video_frame(const video_frame_event*) override {}
        } k;
        c.video_events().add_handler(&k);
        video_frame_event e;
        e.frame = frame.get();
        c.on_video_frame(&e);
        c.video_events().remove_handler(&k);
        return frame;
    };
    const bool units_drawn =
        !render_test::frame_difference(*frame_of(overlay_options()), *frame_of(imperial)).empty();
    if (!units_drawn)
        GTEST_SKIP() << "the text widget draws the same for metric and imperial";
    EXPECT_GT(region_difference(metric, after, W, TEXT_X, TEXT_Y, TEXT_W, TEXT_H), 4)
        << "the speed is drawn in the new unit";
}

TEST_F(PreviewOverlay, ChangesWhilePlayingKeepToTheCombinersLock) {
    const std::string in = movie("busy.mov", 3);
    player_engine engine;
    preview_overlay& overlay = engine.enable_overlay();
    overlay.set_skin(skins_.folder("box"));
    ASSERT_TRUE(engine.open(in));
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    engine.play();
    overlay_options options;
    for (int i = 0; i < 30 && !engine.paused(); ++i) {
        parse_unit_system(i % 2 ? "imperial" : "nautical", &options);
        options.offset_tenths = (i % 5) * 10;
        overlay.set_options(options);
        if (i % 7 == 0)
            overlay.set_skin(i % 2 ? std::string() : skins_.folder("box"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    overlay.set_skin(skins_.folder("box"));
    engine.pause();
    show_at(engine, 1000);
    EXPECT_TRUE(overlay.drawing());
    EXPECT_GT(mean_luma(luma_of(engine), W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);
    EXPECT_GT(engine.pictures_shown(), 2);
}

} // namespace
