// A skin anybody could have written, rendered by the real engine: widgets
// placed at the ends of the 32-bit range or before the frame, and pictures
// too large to decode, are left out of the render; the rest of the skin is
// drawn and the movie comes out whole. (Run under AddressSanitizer in CI: a
// write outside a frame fails there even where it would not crash.)
#include "movie_probe.h"
#include "render_media.h"
#include "video_processing_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace render_media_test;

namespace {

constexpr int W = 160, H = 120;
// The one widget that fits: a white box.
constexpr int BOX_X = 16, BOX_Y = 16, BOX = 40;

// A PNG whose header claims 30000 x 30000, and nothing after it.
std::string png_claiming_30000() {
    std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29);
    return huge + std::string(4, '\0');
}

std::string hostile_layout() {
    const std::string far = std::to_string(INT32_MAX - 10);
    const std::string widest = std::to_string(INT32_MAX);
    std::string widgets = "<image_widget x=\"16\" y=\"16\" bitmap=\"box.png\"/>";
    const std::vector<std::string> places = {
        "x=\"" + far + "\" y=\"0\"", "x=\"0\" y=\"" + far + "\"", "x=\"-5\" y=\"70\"",
        "x=\"70\" y=\"-5\"", "x=\"-2147483648\" y=\"-2147483648\""};
    for (const std::string& place : places)
        widgets += "<image_widget " + place + " bitmap=\"strip.png\"/>";
    widgets += "<image_widget x=\"70\" y=\"70\" bitmap=\"huge.png\"/>";
    widgets += "<text_widget x=\"" + far + "\" y=\"70\" size=\"20\" font=\"sans.ttf\">" +
               "{VELOCITY:.0} km/h</text_widget>";
    widgets += "<text_widget x=\"" + far + "\" y=\"70\" width=\"" + widest +
               "\" halign=\"right\" size=\"20\" font=\"sans.ttf\">{VELOCITY:.0}</text_widget>";
    widgets += "<text_widget x=\"70\" y=\"" + far + "\" height=\"" + widest +
               "\" size=\"20\" font=\"sans.ttf\">{ALTITUDE:.0}</text_widget>";
    return render_test::layout("<trskin><skin width=\"" + std::to_string(W) + "\" height=\"" +
                               std::to_string(H) + "\">" + widgets + "</skin></trskin>");
}

} // namespace

TEST(hostile_skin, renders_without_the_widgets_that_do_not_fit) {
    media_test::open_run_gate();
    user_skins skins;
    skins.add("hostile", {{"layout.xml", hostile_layout()},
                          {"box.png", solid_png(BOX, BOX, 255, 255, 255)},
                          // Wider than the distance to the end of the range.
                          {"strip.png", solid_png(48, 8, 255, 255, 255)},
                          {"huge.png", png_claiming_30000()},
                          {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
    media_test::temp_dir dir;
    media_test::temp_dir out;
    const std::string in = dir.file("ride.trm");
    ASSERT_TRUE(media_test::make_recording(in, 2));

    render_request r;
    r.movie_path = in;
    r.output_name = "ride";
    r.skin_name = "hostile";
    r.user_skin = 1;
    r.output_folder = out.path();
    video_processing_engine engine;
    status_log log;
    engine.status_events().add_handler(&log);
    ASSERT_TRUE(engine.start(r));
    ASSERT_TRUE(log.wait_for_end());
    engine.status_events().remove_handler(&log);
    EXPECT_TRUE(engine.overlay_loaded());
    EXPECT_TRUE(engine.output_complete());
    const std::string rendered_path = engine.output_path();
    engine.release();

    const media_test::probed_movie m = media_test::probe(rendered_path);
    ASSERT_TRUE(m.ok);
    ASSERT_NE(m.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
    const std::vector<uint8_t> source = media_test::picture_at(in, 1500);
    const std::vector<uint8_t> rendered = media_test::picture_at(rendered_path, 1500);
    ASSERT_EQ(rendered.size(), size_t(W) * H);
    // The box is drawn; everywhere else the picture is the recording's.
    EXPECT_GT(mean_luma(rendered, W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 230);
    EXPECT_LT(region_difference(source, rendered, W, 0, 60, W, H - 60), 6);
    EXPECT_LT(region_difference(source, rendered, W, 60, 0, W - 60, 60), 6);
}
