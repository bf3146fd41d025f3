// Gauge and bar widgets: the needle or arc at the angle of the value, over
// the dial picture, and the bar filled in proportion, checked on the pixels;
// colours with their transparency; bad boxes, ranges and attributes.
#include "bar_widget.h"
#include "drawn_widget_fixtures.h"
#include "gauge_widget.h"
#include "widget_raster.h"

#include <gtest/gtest.h>

#include <SDL_image.h>
#include <cmath>

using namespace drawn_test;
using render_test::temp_dir;

namespace {

// Builds gauges and bars from short XML elements, has them drawn at known speeds and compares the
// pixels with colours worked out from the geometry. layer_copy gives the picture of a widget
// alone, in the coordinates of its box; composed puts it on a larger canvas at its x and y. Where
// a test goes through several values it keeps one widget, so each picture also has to replace the
// one before it. The gauge tests pass a temporary folder in which the names of dial pictures are
// looked up.
constexpr double k_pi = 3.14159265358979323846;
// k_clear is zero in the colour bytes too, so a pixel that kept a colour at zero opacity would not
// equal it.
const rgba k_red = {255, 0, 0, 255}, k_blue = {0, 0, 255, 255}, k_clear = {0, 0, 0, 0};

skin_context with_units(speed_unit s = speed_unit::kmh) {
    skin_context c;
    c.options.speed = s;
    return c;
}

// The pixel r from the middle of a 101 x 101 box at the angle (degrees
// clockwise from 12 o'clock).
rgba at_angle(const SDL_Surface* s, double angle, double r) {
    // 50.5 is the centre of pixel 50, and rows grow downwards, hence the minus for y: angle 0 with
    // r 40 gives (50, 10), angle 90 gives (90, 50).
    const double a = angle * k_pi / 180;
    return pixel_of(s, int(std::floor(50.5 + r * std::sin(a))),
                    int(std::floor(50.5 - r * std::cos(a))));
}

// 270 degrees over 100 units make 2.7 degrees a unit. The last colour byte is transparency, so 00
// is opaque red.
const char* const k_needle =
    "<gauge_widget x=\"3\" y=\"4\" width=\"101\" height=\"101\" min=\"0\" max=\"100\" "
    "start_angle=\"-135\" end_angle=\"135\" color=\"#FF000000\" line_width=\"3\" radius=\"40\"/>";

} // namespace

TEST(GaugeWidget, NeedleAtMinimumMiddleAndMaximum) {
    temp_dir dir;
    element e(k_needle);
    gauge_widget w(e.doc, dir.path(), with_units());
    EXPECT_EQ(w.style(), gauge_style::needle);
    EXPECT_EQ(w.radius(), 40);
    const struct {
        double value;
        // -20 and 150 lie outside the scale and stop at its ends. 25 gives -135 + 270 * 0.25 =
        // -67.5.
        double angle;
    } cases[] = {{0, -135}, {50, 0}, {100, 135}, {-20, -135}, {150, 135}, {25, -67.5}};
    const double all_angles[] = {-135, 0, 135, -67.5, 90, -90};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(w.angle_for(c.value), c.angle);
        auto shot = layer_copy(w, at_time(0, c.value));
        ASSERT_NE(shot, nullptr);
        EXPECT_DOUBLE_EQ(w.shown_angle(), c.angle);
        for (double r : {10.0, 25.0, 38.0})
            EXPECT_EQ(at_angle(shot.get(), c.angle, r), k_red) << r;
        // Past the needle's end and at every other angle: nothing.
        EXPECT_EQ(at_angle(shot.get(), c.angle, 44), k_clear);
        // The two closest angles, -67.5 and -90, are 22.5 degrees apart, about 11 pixels at r 30
        // and far outside a needle 3 wide. The limit of 20 therefore skips only the needle's own
        // angle.
        for (double other : all_angles)
            if (std::fabs(other - c.angle) > 20) {
                EXPECT_EQ(at_angle(shot.get(), other, 30), k_clear) << other;
            }
        // The picture after the change is the one a new widget draws.
        gauge_widget fresh(e.doc, dir.path(), with_units());
        auto drawn = layer_copy(fresh, at_time(0, c.value));
        // An empty string means no difference; what w left of an earlier needle would show up
        // here.
        EXPECT_EQ(picture_difference(shot.get(), drawn.get()), "");
    }
    auto canvas = composed(w, at_time(0, 50), 110, 110);
    ASSERT_NE(canvas, nullptr);
    // At 50 the needle points straight up: column 50 is the middle of the box and row 20 lies 30
    // pixels above its centre, both shifted by the element's x and y.
    EXPECT_EQ(pixel_of(canvas.get(), 3 + 50, 4 + 20), k_red);
}

TEST(GaugeWidget, SpeedInTheChosenUnit) {
    temp_dir dir;
    element e(k_needle);
    gauge_widget w(e.doc, dir.path(), with_units(speed_unit::mph));
    // 100 km/h are 62.1 mph on a scale of 0 to 100.
    layer_copy(w, at_time(0, 100));
    // About -135 + 167.77 = 32.77 degrees; without the conversion the needle would stand at 135.
    EXPECT_NEAR(w.shown_angle(), -135 + 270 * (100 / 1.609344) / 100, 1e-9);
}

TEST(GaugeWidget, ArcFromTheStartToTheValueOverItsTrack) {
    temp_dir dir;
    element e("<gauge_widget width=\"101\" height=\"101\" style=\"arc\" radius=\"40\" "
              "line_width=\"6\" color=\"#FF000000\" track_color=\"#0000FF00\"/>");
    gauge_widget w(e.doc, dir.path(), with_units());
    EXPECT_EQ(w.style(), gauge_style::arc);
    // The arc has to shrink, grow to the full scale and shrink again on the same widget. The
    // element names no range or angles, so the defaults of 0 to 100 and -135 to 135 are checked as
    // well.
    for (double value : {50.0, 0.0, 100.0, 50.0}) {
        SCOPED_TRACE(value);
        auto shot = layer_copy(w, at_time(0, value));
        const double end = -135 + 2.7 * value;
        for (double a = -130; a <= 130; a += 10) {
            // Within 3 degrees of the arc's end, about 2 pixels at r 40, a pixel may be mixed. The
            // red of -2, which no colour byte can have, marks it as not compared: here only a = 0
            // at the value 50.
            const rgba want = a < end - 3 ? k_red : (a > end + 3 ? k_blue : rgba{-2, 0, 0, 0});
            if (want.r != -2) {
                EXPECT_EQ(at_angle(shot.get(), a, 40), want) << a;
            }
        }
        // The open part at the bottom, the middle and outside the ring.
        EXPECT_EQ(at_angle(shot.get(), 180, 40), k_clear);
        EXPECT_EQ(pixel_of(shot.get(), 50, 50), k_clear);
        // 46 is beyond the radius plus half the line width, 40 + 3.
        EXPECT_EQ(at_angle(shot.get(), -90, 46), k_clear);
        gauge_widget fresh(e.doc, dir.path(), with_units());
        EXPECT_EQ(picture_difference(shot.get(), layer_copy(fresh, at_time(0, value)).get()), "");
    }
}

TEST(GaugeWidget, NeedleOverTheDialPicture) {
    temp_dir dir;
    // A 61 x 41 dial of opaque and half-transparent pixels.
    render_test::surface_ptr dial = render_test::make_rgba(61, 41);
    // Red follows the column and green the row, both up to 240 and so within a byte; a shifted or
    // scaled dial would not match. Columns from 30 on are half-transparent.
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 61; ++x)
            render_test::put_pixel(dial.get(), x, y, uint8_t(4 * x), uint8_t(6 * y), 90,
                                   x < 30 ? 255 : 128);
    ASSERT_EQ(IMG_SavePNG(dial.get(), dir.file("dial.png").c_str()), 0);
    element e("<gauge_widget x=\"5\" y=\"5\" bitmap=\"dial.png\" color=\"#FF000000\" "
              "line_width=\"2\"/>");
    gauge_widget w(e.doc, dir.path(), with_units());
    EXPECT_EQ(w.file(), dir.file("dial.png"));
    ASSERT_NE(w.dial(), nullptr);
    // The element gives no size, so the box takes that of the picture.
    EXPECT_EQ(w.box_width(), 61);
    EXPECT_EQ(w.box_height(), 41);
    auto shot = layer_copy(w, at_time(0, 50));
    ASSERT_NE(shot, nullptr);
    // Straight up from the middle (30.5, 20.5): the needle; elsewhere the
    // dial as it is, half-transparent pixels included.
    EXPECT_EQ(pixel_of(shot.get(), 30, 10), k_red);
    int same = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 61; ++x)
            same += pixel_of(shot.get(), x, y) == pixel_of(dial.get(), x, y);
    // At most 79 of the 2501 pixels may differ, room for the needle and its soft edges. Changing
    // the 31 half-transparent columns, 1271 pixels, would fail.
    EXPECT_GT(same, 61 * 41 - 80);
    EXPECT_EQ(pixel_of(shot.get(), 50, 35), pixel_of(dial.get(), 50, 35));
    EXPECT_EQ(pixel_of(shot.get(), 5, 5), pixel_of(dial.get(), 5, 5));
}

TEST(GaugeWidget, BadBoxesRangesAndAttributes) {
    temp_dir dir;
    // This file exists but cannot be decoded, unlike missing.png, which is not there at all.
    dir.write("broken.png", "not a picture");
    struct {
        const char* name;
        const char* xml;
        bool drawn;
        // Looked at only when drawn is true. An empty or upside-down range puts the needle at its
        // start, -135; the wild angles mirror each other, so 50 stays at 0.
        double angle_at_50;
    } cases[] = {
        {"no size, no dial", "<gauge_widget/>", false, 0},
        {"missing dial", "<gauge_widget bitmap=\"missing.png\"/>", false, 0},
        {"damaged dial", "<gauge_widget bitmap=\"broken.png\"/>", false, 0},
        {"missing dial with a size",
         "<gauge_widget bitmap=\"missing.png\" width=\"20\" height=\"20\"/>", true, 0},
        {"zero box", "<gauge_widget width=\"0\" height=\"50\"/>", false, 0},
        {"huge box", "<gauge_widget width=\"90000\" height=\"90000\"/>", false, 0},
        {"empty range", "<gauge_widget width=\"20\" height=\"20\" min=\"50\" max=\"50\"/>", true,
         -135},
        {"upside-down range", "<gauge_widget width=\"20\" height=\"20\" min=\"90\" max=\"10\"/>",
         true, -135},
        {"unknown style and value",
         "<gauge_widget width=\"20\" height=\"20\" style=\"dial\" value=\"POWER\"/>", true, 0},
        {"wild angles and widths",
         "<gauge_widget width=\"20\" height=\"20\" start_angle=\"-99999\" end_angle=\"99999\" "
         "line_width=\"-3\" radius=\"99999\" inner=\"-5\" hub_size=\"77777\"/>",
         true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element e(c.xml);
        gauge_widget w(e.doc, dir.path(), with_units());
        widget_layer l;
        EXPECT_EQ(w.layer(at_time(0, 50), &l), c.drawn);
        if (c.drawn) {
            EXPECT_DOUBLE_EQ(w.angle_for(50), c.angle_at_50);
            // In the 20 x 20 boxes the radius may be 10 at most, even where 99999 is asked for.
            EXPECT_LE(w.radius(), std::min(w.box_width(), w.box_height()) / 2.0);
            EXPECT_EQ(w.style(), gauge_style::needle);
        }
    }
}

TEST(BarWidget, FilledInProportionAcrossAndUpright) {
    element across("<bar_widget x=\"2\" y=\"3\" width=\"100\" height=\"10\" color=\"#FF000000\" "
                   "background=\"#0000FF00\"/>");
    element upright("<bar_widget width=\"10\" height=\"100\" min=\"0\" max=\"200\" "
                    "orientation=\"vertical\" color=\"#FF000000\" background=\"#0000FF00\"/>");
    bar_widget h(across.doc, with_units());
    bar_widget v(upright.doc, with_units());
    EXPECT_FALSE(h.vertical());
    EXPECT_TRUE(v.vertical());
    // Value, then the filled columns of the bar across and rows (from the
    // bottom) of the upright one.
    const struct {
        double value;
        // Across, 100 pixels show 100 units; upright, 100 pixels show 200, so 50 fills 25 rows.
        // Values outside a range stop at its ends, and the closing 50 makes both full bars shrink
        // again.
        int across, up;
    } cases[] = {{0, 0, 0},       {50, 50, 25}, {100, 100, 50},
                 {200, 100, 100}, {-7, 0, 0},   {50, 50, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto a = layer_copy(h, at_time(0, c.value));
        auto u = layer_copy(v, at_time(0, c.value));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(u, nullptr);
        for (int x = 0; x < 100; ++x)
            for (int y : {0, 5, 9})
                ASSERT_EQ(pixel_of(a.get(), x, y), x < c.across ? k_red : k_blue) << x;
        // Row 0 is the top, so the filled rows are the last ones: with 25 filled, red starts at
        // row 75.
        for (int y = 0; y < 100; ++y)
            ASSERT_EQ(pixel_of(u.get(), 4, y), y >= 100 - c.up ? k_red : k_blue) << y;
    }
    // A part of a pixel: the edge's pixel half red over the blue.
    auto half = layer_copy(h, at_time(0, 50.5));
    // 50.5 fills columns 0 to 49 and half of column 50: 255 / 2 in red and in blue, give or take
    // rounding, and opaque because both colours are.
    const rgba edge = pixel_of(half.get(), 50, 4);
    EXPECT_NEAR(edge.r, 128, 2);
    EXPECT_NEAR(edge.b, 128, 2);
    EXPECT_EQ(edge.a, 255);
    auto canvas = composed(h, at_time(0, 100), 110, 20);
    EXPECT_EQ(pixel_of(canvas.get(), 2, 3), k_red);
    // The box starts at x = 2, so column 1 is just outside it.
    EXPECT_EQ(pixel_of(canvas.get(), 1, 3), k_clear);
}

TEST(BarWidget, TransparencyBadBoxesAndRanges) {
    // The fourth byte of a colour is its transparency: 80 about half.
    element e("<bar_widget width=\"10\" height=\"4\" color=\"#FF000080\"/>");
    bar_widget w(e.doc, with_units());
    auto shot = layer_copy(w, at_time(0, 100));
    // Opacity is 255 - 0x80 = 127, and red stays 255: the colour is not multiplied by it.
    EXPECT_EQ(pixel_of(shot.get(), 3, 2), (rgba{255, 0, 0, 127}));
    EXPECT_EQ(widget_colour(0xE76B0700u), (raster_colour{231, 107, 7, 255}));
    EXPECT_EQ(widget_colour(0x123456FFu).a, 0);

    struct {
        const char* xml;
        bool drawn;
        // In pixels. The range from 60 to 40 gives 0, although 50 lies between its ends. The
        // unknown orientation counts as across: half the width is 5, where half the height would
        // be 2.
        double length_at_50;
    } cases[] = {
        {"<bar_widget/>", false, 0},
        {"<bar_widget width=\"10\" height=\"-1\"/>", false, 0},
        {"<bar_widget width=\"100000\" height=\"100000\"/>", false, 0},
        {"<bar_widget width=\"10\" height=\"4\" min=\"5\" max=\"5\"/>", true, 0},
        {"<bar_widget width=\"10\" height=\"4\" min=\"60\" max=\"40\"/>", true, 0},
        {"<bar_widget width=\"10\" height=\"4\" value=\"ALT\" orientation=\"sideways\"/>", true,
         0.5 * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        element el(c.xml);
        bar_widget b(el.doc, with_units());
        widget_layer l;
        // Both readings are 50, so the ALT row expects 5 pixels whichever of them the bar shows.
        EXPECT_EQ(b.layer(at_time(0, 50, 50), &l), c.drawn);
        if (c.drawn) {
            EXPECT_DOUBLE_EQ(b.shown_length(), c.length_at_50);
        }
    }
}
