// The overlay in real renders: the telemetry drawn with a picture is that of
// the picture's own second of the recording, whatever the render's start,
// and the first second shows its own altitude. Renders through the
// processing engine, checked on the decoded output pictures.
#include "gps_overlay_provider.h"
#include "movie_probe.h"
#include "render_media.h"
#include "video_processing_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace render_media_test;
using media_test::picture_at;

namespace {

constexpr int W = 160, H = 120;
// An opaque black band with the fix time and altitude on it: what the band
// shows depends on the telemetry alone, not on the picture below.
constexpr int BAND_H = 40;

std::string band_layout() {
    return render_test::layout(
        "<trskin><skin width=\"160\" height=\"120\"><image_widget x=\"0\" y=\"0\" "
        "bitmap=\"band.png\"/><text_widget x=\"0\" y=\"0\" width=\"160\" height=\"40\" "
        "halign=\"center\" valign=\"center\" size=\"22\" font=\"sans.ttf\">"
        "{DATETIME:mm:ss} {ALTITUDE:.0}</text_widget></skin></trskin>");
}

class overlay_render : public testing::Test {
protected:
    void SetUp() override {
        media_test::open_run_gate();
        skins_.add("band", {{"layout.xml", band_layout()},
                            {"band.png", solid_png(W, BAND_H, 0, 0, 0)},
                            {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
        movie_ = dir_.file("ride.trm");
        ASSERT_TRUE(media_test::make_recording(movie_, 10));
    }

    // Renders [start_ms, end_ms) of the recording into a movie of that name.
    std::string render(const std::string& name, int64_t start_ms, int64_t end_ms) {
        render_request r;
        r.movie_path = movie_;
        r.output_name = name;
        r.skin_name = "band";
        r.user_skin = 1;
        r.start_ms = start_ms;
        r.end_ms = end_ms;
        r.output_folder = out_.path();
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        EXPECT_TRUE(engine.start(r));
        EXPECT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        EXPECT_TRUE(engine.output_complete());
        const std::string out = engine.output_path();
        engine.release();
        return out;
    }

    // The band as the skin draws it for a fix time and an altitude.
    std::vector<uint8_t> band(int64_t fix_seconds, double altitude) {
        metadata_event a;
        a.slot = OVERLAY_ALTITUDE;
        a.value.number = altitude;
        metadata_event t;
        t.slot = OVERLAY_DATETIME;
        t.value.seconds = fix_seconds;
        return drawn_luma(skins_.folder("band"), W, H, std::vector<uint8_t>(size_t(W) * H, 100),
                          {a, t});
    }

    // Pixels of the band that differ clearly (text against background, not
    // the encoder's noise).
    static int band_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != size_t(W) * H || b.size() != a.size())
            return W * BAND_H;
        int n = 0;
        for (size_t i = 0; i < size_t(W) * BAND_H; ++i)
            n += std::abs(int(a[i]) - int(b[i])) > 64;
        return n;
    }

    user_skins skins_;
    media_test::temp_dir dir_;
    media_test::temp_dir out_;
    std::string movie_;
};

// The ride of make-recording starts at 09:30:00 on 18 May 2024, one fix a
// second.
int64_t ride_time(int second) {
    zgps_time t = {9, 30, second, 0, 18, 5, 24};
    return gps_fix_seconds(t);
}

} // namespace

TEST_F(overlay_render, trimmed_render_shows_the_fix_of_its_first_pictures_second) {
    const std::string whole = render("whole", 0, 0);
    const std::string trimmed = render("trimmed", 5000, 8000);
    const std::vector<uint8_t> whole_at_5 = picture_at(whole, 5000);
    const std::vector<uint8_t> whole_at_0 = picture_at(whole, 0);
    const std::vector<uint8_t> trimmed_first = picture_at(trimmed, 0);
    ASSERT_EQ(trimmed_first.size(), size_t(W) * H);
    ASSERT_EQ(whole_at_5.size(), size_t(W) * H);

    // The trimmed render's first picture carries the band the untrimmed one
    // shows at 5 s: the fix of second 5 (5 s x 60 / 58.8 = 5.1 s of track),
    // not the track's first fix.
    const int same = band_difference(trimmed_first, whole_at_5);
    const int first_fix = band_difference(trimmed_first, whole_at_0);
    EXPECT_LE(same, 4);
    EXPECT_GT(first_fix, 40);
    // And it is the band of 09:30:05 as the skin draws it.
    EXPECT_LE(band_difference(trimmed_first, band(ride_time(5), 410)), 4);
    EXPECT_GT(band_difference(trimmed_first, band(ride_time(0), 410)), 40);
}

TEST_F(overlay_render, first_second_shows_its_own_altitude) {
    const std::string whole = render("first", 0, 2000);
    const std::vector<uint8_t> first = picture_at(whole, 0);
    ASSERT_EQ(first.size(), size_t(W) * H);
    // The ride's first GGA says 410.0 m; the RMC before it carries none.
    EXPECT_LE(band_difference(first, band(ride_time(0), 410)), 4);
    EXPECT_GT(band_difference(first, band(ride_time(0), 0)), 40);
}
