// Image widgets and the combiner: pictures drawn as loaded, the frame handed
// on, the telemetry slots, and layers composed like frames.
#include "image_widget.h"
#include "picture_header.h"
#include "render_fixtures.h"
#include "video_combiner.h"
#include "zxml/zxml.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace render_test;

namespace {

// A 6 x 4 picture with opaque, half-transparent and invisible pixels.
surface_ptr test_picture() {
    surface_ptr p = make_rgba(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            put_pixel(p.get(), x, y, static_cast<uint8_t>(40 * x), static_cast<uint8_t>(60 * y),
                      200, x == 5 ? 0 : (y == 3 ? 128 : 255));
    return p;
}

struct keeper : video_frame_event_handler {
    std::vector<video_frame*> got;
    void on_video_frame(const video_frame_event* e) override { got.push_back(e->frame); }
};

std::unique_ptr<video_frame> draw(video_combiner* c, int w, int h) {
    auto frame = make_frame(w, h);
    keeper k;
    c->video_events().add_handler(&k);
    video_frame_event e;
    e.frame = frame.get();
    c->on_video_frame(&e);
    c->video_events().remove_handler(&k);
    EXPECT_EQ(k.got.size(), 1u);
    return frame;
}

std::string image_layout(const std::string& widgets) {
    return layout("<trskin><skin width=\"64\" height=\"32\">" + widgets + "</skin></trskin>");
}

} // namespace

TEST(ImageWidget, PngAndBmpDrawnAsLoaded) {
    temp_dir dir;
    surface_ptr picture = test_picture();
    ASSERT_EQ(IMG_SavePNG(picture.get(), dir.file("p.png").c_str()), 0);
    // BMP has no alpha: its pixels are drawn opaque.
    surface_ptr opaque(SDL_ConvertSurfaceFormat(picture.get(), SDL_PIXELFORMAT_RGB24, 0));
    ASSERT_EQ(SDL_SaveBMP(opaque.get(), dir.file("p.bmp").c_str()), 0);
    dir.write("layout.xml", image_layout("<image_widget x=\"10\" y=\"3\" bitmap=\"p.png\"/>"
                                         "<image_widget x=\"21\" y=\"30\" bitmap=\"p.bmp\" "
                                         "ablend=\"10\" transparent=\"#C8C8C8FF\"/>"));
    video_combiner combiner;
    ASSERT_TRUE(combiner.load_skin(dir.path(), 64, 32));
    ASSERT_EQ(combiner.widget_count(), 2u);
    auto drawn = draw(&combiner, 64, 32);

    auto expected = make_frame(64, 32);
    expected->blend_surface(picture.get(), 10, 3);
    surface_ptr opaque_rgba(SDL_ConvertSurfaceFormat(opaque.get(), SDL_PIXELFORMAT_RGBA32, 0));
    // ablend and transparent leave the pixels alone; rows below the frame
    // are clipped.
    expected->blend_surface(opaque_rgba.get(), 21, 30);
    EXPECT_EQ(frame_difference(*drawn, *expected), "");
    EXPECT_GT(changed_luma(*drawn, 60, 10, 3, 16, 7), 10);
}

TEST(ImageWidget, MissingOrUnreadablePictureDrawsNothing) {
    temp_dir dir;
    dir.write("broken.png", "not a picture");
    dir.write("layout.xml",
              image_layout("<image_widget bitmap=\"missing.png\"/><image_widget "
                           "bitmap=\"broken.png\"/><image_widget x=\"62\" bitmap=\"p.png\"/>"));
    surface_ptr picture = test_picture();
    ASSERT_EQ(IMG_SavePNG(picture.get(), dir.file("p.png").c_str()), 0);
    video_combiner combiner;
    ASSERT_TRUE(combiner.load_skin(dir.path(), 64, 32));
    EXPECT_EQ(combiner.widget_count(), 3u);
    // The third passes the right edge and is not drawn either.
    auto drawn = draw(&combiner, 64, 32);
    EXPECT_EQ(frame_difference(*drawn, *make_frame(64, 32)), "");
}

TEST(ImageWidget, PicturesTooLargeToDecodeAreLeftOut) {
    temp_dir dir;
    // A PNG whose header claims 30000 x 30000 (3.6 GB once decoded): refused
    // before decoding.
    std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29);
    huge += std::string(4, '\0');
    dir.write("huge.png", huge);
    // A whole, valid picture with a side longer than any picture decoded.
    surface_ptr long_side = make_rgba(PICTURE_MAX_SIDE + 1, 1);
    ASSERT_EQ(IMG_SavePNG(long_side.get(), dir.file("long.png").c_str()), 0);
    surface_ptr odd = make_rgba(3, 7);
    ASSERT_EQ(IMG_SavePNG(odd.get(), dir.file("odd.png").c_str()), 0);
    const std::string text =
        layout("<trskin><skin width=\"4\" height=\"2\"><image_widget bitmap=\"huge.png\"/>"
               "<image_widget bitmap=\"long.png\"/><image_widget bitmap=\"odd.png\"/>"
               "</skin></trskin>");
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.c_str()), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    image_widget refused_header(doc, dir.path());
    EXPECT_EQ(refused_header.picture(), nullptr);
    ASSERT_EQ(zxml_next(&doc), 1);
    image_widget refused_side(doc, dir.path());
    EXPECT_EQ(refused_side.picture(), nullptr);
    ASSERT_EQ(zxml_next(&doc), 1);
    image_widget loaded(doc, dir.path());
    ASSERT_NE(loaded.picture(), nullptr);
    EXPECT_EQ(loaded.picture()->w, 3);
    EXPECT_EQ(loaded.picture()->h, 7);
    EXPECT_EQ(loaded.picture()->format->format, SDL_PIXELFORMAT_RGBA32);
}

TEST(ImageWidget, PicturesOffTheFrameDrawNothing) {
    temp_dir dir;
    // Wider than the distance from INT32_MAX - 10 to the end of the range.
    surface_ptr wide = make_rgba(40, 6);
    SDL_FillRect(wide.get(), nullptr, 0xFFFFFFFFu);
    ASSERT_EQ(IMG_SavePNG(wide.get(), dir.file("wide.png").c_str()), 0);
    const std::string far = std::to_string(INT32_MAX - 10);
    std::string widgets;
    for (const std::string& place :
         {"x=\"" + far + "\"", "y=\"" + far + "\"", "x=\"" + far + "\" y=\"" + far + "\"",
          std::string("x=\"-5\" y=\"3\""), std::string("x=\"3\" y=\"-5\""),
          std::string("x=\"-2147483648\"")})
        widgets += "<image_widget " + place + " bitmap=\"wide.png\"/>";
    dir.write("layout.xml", image_layout(widgets));
    video_combiner combiner;
    ASSERT_TRUE(combiner.load_skin(dir.path(), 64, 32));
    EXPECT_EQ(combiner.widget_count(), 6u);
    auto drawn = draw(&combiner, 64, 32);
    EXPECT_EQ(frame_difference(*drawn, *make_frame(64, 32)), "");
    EXPECT_EQ(drawn->overlay_drawn(), 0);
    // Nor on the screenshot's canvas.
    surface_ptr canvas = make_rgba(64, 32);
    SDL_FillRect(canvas.get(), nullptr, 0);
    combiner.compose(canvas.get());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(static_cast<uint8_t*>(canvas->pixels)[y * canvas->pitch + x * 4 + 3], 0)
                << x << "," << y;
}

TEST(ImageWidget, DefaultPictureFromTheWorkingFolder) {
    temp_dir dir;
    surface_ptr picture = test_picture();
    surface_ptr opaque(SDL_ConvertSurfaceFormat(picture.get(), SDL_PIXELFORMAT_RGB24, 0));
    ASSERT_EQ(SDL_SaveBMP(opaque.get(), dir.file("trevalon_logo.bmp").c_str()), 0);
    temp_dir skin;
    skin.write("layout.xml", image_layout("<image_widget x=\"2\" y=\"2\"/>"));
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    video_combiner combiner;
    const bool loaded = combiner.load_skin(skin.path(), 64, 32);
    ASSERT_EQ(chdir(old), 0);
    ASSERT_TRUE(loaded);
    auto drawn = draw(&combiner, 64, 32);
    EXPECT_GT(changed_luma(*drawn, 60, 2, 2, 8, 6), 20);
}

TEST(VideoCombiner, StoresSlotsAndHandsFramesOn) {
    video_combiner combiner;
    metadata_event m;
    m.slot = OVERLAY_VELOCITY;
    m.value.number = 33.5;
    combiner.on_metadata(&m);
    m.slot = OVERLAY_DATETIME;
    m.value.seconds = 1300000000;
    combiner.on_metadata(&m);
    m.slot = 0; // not a telemetry slot
    m.value.number = 9;
    combiner.on_metadata(&m);
    m.slot = 6;
    combiner.on_metadata(&m);
    const overlay_values v = combiner.values();
    EXPECT_EQ(v.slot[0].seconds, 0);
    EXPECT_DOUBLE_EQ(v.number(OVERLAY_VELOCITY), 33.5);
    EXPECT_EQ(v.seconds(), 1300000000);
    EXPECT_DOUBLE_EQ(v.number(OVERLAY_ALTITUDE), 0);

    // Without a skin the frame goes on untouched; the end-of-movie null frame
    // goes on as well.
    keeper k;
    combiner.video_events().add_handler(&k);
    auto frame = make_frame(16, 16);
    video_frame_event e;
    e.frame = frame.get();
    combiner.on_video_frame(&e);
    e.frame = nullptr;
    combiner.on_video_frame(&e);
    ASSERT_EQ(k.got.size(), 2u);
    EXPECT_EQ(k.got[0], frame.get());
    EXPECT_EQ(k.got[1], nullptr);
    EXPECT_EQ(frame_difference(*frame, *make_frame(16, 16)), "");
    combiner.video_events().remove_handler(&k);

    // With nobody listening the combiner deletes the frame it was given (the
    // leak checker of the sanitizer build watches this).
    e.frame = new video_frame(16, 16, 0, 0);
    combiner.on_video_frame(&e);
}

TEST(VideoCombiner, ComposedLayersMatchTheDrawnFrame) {
    // The same picture drawn onto a frame and composed onto a transparent
    // canvas that is then blended onto a frame give the same frame: the
    // screenshot of a skin shows what a render draws.
    temp_dir dir;
    surface_ptr picture = test_picture();
    ASSERT_EQ(IMG_SavePNG(picture.get(), dir.file("p.png").c_str()), 0);
    dir.write("layout.xml", image_layout("<image_widget x=\"10\" y=\"3\" bitmap=\"p.png\"/>"
                                         "<image_widget x=\"30\" y=\"20\" bitmap=\"p.png\"/>"));
    video_combiner combiner;
    ASSERT_TRUE(combiner.load_skin(dir.path(), 64, 32));
    auto drawn = draw(&combiner, 64, 32);
    surface_ptr canvas = make_rgba(64, 32);
    SDL_FillRect(canvas.get(), nullptr, 0);
    combiner.compose(canvas.get());
    auto via_canvas = make_frame(64, 32);
    via_canvas->blend_surface(canvas.get(), 0, 0);
    EXPECT_EQ(frame_difference(*drawn, *via_canvas), "");
}
