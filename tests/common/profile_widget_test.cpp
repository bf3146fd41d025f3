// Profile widgets: the filled curve of altitude or speed over the ride and
// the marker at the present second, checked on the pixels against the
// curve the test works out; bad tracks, boxes and attributes.
#include "drawn_widget_fixtures.h"
#include "profile_widget.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace drawn_test;

namespace {

constexpr int64_t k_t0 = 1300000000;
const rgba k_blue = {0, 0, 255, 255}, k_red = {255, 0, 0, 255};
const rgba k_clear = {0, 0, 0, 0};

// Eleven seconds climbing steadily from 100 to 200 m, riding faster too.
std::vector<ride_point> climb() {
    std::vector<ride_point> points;
    for (int k = 0; k <= 10; ++k)
        points.push_back(point(k_t0 + k, 48 + k * 1e-4, 11, 100 + 10 * k, 10 + 2 * k));
    return points;
}

skin_context context_of(std::shared_ptr<const ride_track> track, overlay_options o = {}) {
    skin_context c;
    c.options = o;
    c.track = std::move(track);
    return c;
}

// A 110 x 60 box; the line 2 wide, the dot 8: the curve keeps 5 pixels from
// the edges, so point k is at x = 5 + 10 k, and the values run from y = 55
// (lowest) to 5 (highest).
const char* const k_profile =
    "<profile_widget x=\"4\" y=\"6\" width=\"110\" height=\"60\" color=\"#0000FF00\" "
    "line_color=\"#FFFFFF00\" line_width=\"2\" marker_color=\"#FF000000\" marker_width=\"2\" "
    "dot_size=\"8\"/>";

double curve_y(double x) {
    return 5 + (1 - (x - 5) / 100) * 50;
}

} // namespace

TEST(ProfileWidget, ClimbFilledBelowARisingEdgeWithTheMarker) {
    element e(k_profile);
    profile_widget w(e.doc, "", context_of(track_of(climb())));
    ASSERT_EQ(w.point_x().size(), 11u);
    for (size_t k = 0; k <= 10; ++k) {
        EXPECT_NEAR(w.point_x()[k], 5 + 10.0 * double(k), 1e-9);
        EXPECT_NEAR(w.point_y()[k], curve_y(5 + 10.0 * double(k)), 1e-9);
    }
    auto shot = layer_copy(w, at_time(k_t0 + 3));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(w.marked(), 3);
    // Away from the marker (x = 35): filled below the curve, clear above it,
    // 3 pixels off the line either way; the highest filled row climbs.
    int last_top = 1000;
    for (int x = 6; x < 105; ++x) {
        if (std::abs(x - 35) <= 6)
            continue;
        const double y = curve_y(x + 0.5);
        for (int r = 0; r < 60; ++r) {
            if (r + 0.5 > y + 3) {
                ASSERT_EQ(pixel_of(shot.get(), x, r), k_blue) << x << ", " << r;
            } else if (r + 0.5 < y - 3) {
                ASSERT_EQ(pixel_of(shot.get(), x, r), k_clear) << x << ", " << r;
            }
        }
        int top = 0;
        while (top < 60 && pixel_of(shot.get(), x, top).a == 0)
            ++top;
        EXPECT_LE(top, last_top) << x;
        last_top = top;
    }
    // Left and right of the first and last point nothing is filled.
    EXPECT_EQ(pixel_of(shot.get(), 1, 58), k_clear);
    EXPECT_EQ(pixel_of(shot.get(), 108, 58), k_clear);
    // The marker: a red line the box's height at x = 35, the dot on the curve.
    for (int r : {0, 10, 30, 59})
        EXPECT_EQ(pixel_of(shot.get(), 35, r), k_red) << r;
    EXPECT_EQ(pixel_of(shot.get(), 37, 40), k_red); // the dot, off the line
    EXPECT_EQ(pixel_of(shot.get(), 37, 20), k_clear);

    auto canvas = composed(w, at_time(k_t0 + 3), 120, 70);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(pixel_of(canvas.get(), 4 + 35, 6 + 2), k_red);
    EXPECT_EQ(pixel_of(canvas.get(), 4 + 80, 6 + 55), k_blue);
}

TEST(ProfileWidget, MarkerFollowsThePresentSecond) {
    const auto track = track_of(climb());
    element e(k_profile);
    profile_widget w(e.doc, "", context_of(track));
    const struct {
        int64_t dt;
        int64_t marked;
    } steps[] = {{-5, -1}, {3, 3}, {7, 7}, {7, 7}, {2, 2}, {50, 10}, {-1, -1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dt);
        auto updated = layer_copy(w, at_time(k_t0 + s.dt));
        EXPECT_EQ(w.marked(), s.marked);
        profile_widget fresh(e.doc, "", context_of(track));
        auto drawn = layer_copy(fresh, at_time(k_t0 + s.dt));
        EXPECT_EQ(picture_difference(updated.get(), drawn.get()), "");
        const int red = count_colour(updated.get(), k_red);
        if (s.marked < 0) {
            EXPECT_EQ(red, 0);
        } else {
            EXPECT_EQ(pixel_of(updated.get(), 5 + 10 * int(s.marked), 1), k_red);
        }
    }
}

TEST(ProfileWidget, SpeedInTheChosenUnitAndAGivenRange) {
    // Speeds 10 to 30 km/h; in mph against a range of 0 to 40 mph.
    overlay_options mph;
    mph.speed = speed_unit::mph;
    element e("<profile_widget width=\"110\" height=\"60\" value=\"VELOCITY\" min=\"0\" "
              "max=\"40\" line_width=\"2\" dot_size=\"8\"/>");
    profile_widget w(e.doc, "", context_of(track_of(climb()), mph));
    EXPECT_EQ(w.value(), widget_value::velocity);
    ASSERT_EQ(w.point_y().size(), 11u);
    for (size_t k = 0; k <= 10; ++k) {
        const double shown = (10 + 2.0 * double(k)) / 1.609344;
        EXPECT_NEAR(w.point_y()[k], 5 + (1 - shown / 40) * 50, 1e-6) << k;
    }
    // Values beyond the range are held at its edges; an unknown value word
    // is the altitude.
    element clamped("<profile_widget width=\"110\" height=\"60\" min=\"120\" max=\"170\" "
                    "value=\"HEARTBEAT\" line_width=\"2\" dot_size=\"8\"/>");
    profile_widget c(clamped.doc, "", context_of(track_of(climb())));
    EXPECT_EQ(c.value(), widget_value::altitude);
    EXPECT_NEAR(c.point_y()[0], 55, 1e-9);
    EXPECT_NEAR(c.point_y()[10], 5, 1e-9);
    EXPECT_NEAR(c.point_y()[5], 25, 1e-9);
}

TEST(ProfileWidget, BadTracksBoxesAndAttributes) {
    const auto climbing = track_of(climb());
    const auto one = track_of({point(k_t0, 48.1, 11.5, 300)});
    const auto no_fix = track_of({point(k_t0, 48.1, 11.5, 500, 0, false)});
    const auto flat = track_of({point(k_t0, 48, 11, 200), point(k_t0 + 1, 48, 11, 200)});
    struct {
        const char* name;
        std::string xml;
        std::shared_ptr<const ride_track> track;
        bool drawn;
    } cases[] = {
        {"no track", k_profile, nullptr, false},
        {"no fix", k_profile, no_fix, false},
        {"zero box", "<profile_widget width=\"100\" height=\"0\"/>", climbing, false},
        {"huge box", "<profile_widget width=\"99999\" height=\"99999\"/>", climbing, false},
        {"upside-down range and bad widths",
         "<profile_widget width=\"50\" height=\"20\" min=\"500\" max=\"100\" line_width=\"-1\" "
         "marker_width=\"x\" dot_size=\"100000\"/>",
         climbing, true},
        {"one point", k_profile, one, true},
        {"flat ride", k_profile, flat, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element e(c.xml);
        profile_widget w(e.doc, "", context_of(c.track));
        widget_layer l;
        EXPECT_EQ(w.layer(at_time(k_t0), &l), c.drawn);
    }
    // A flat ride runs across the middle; one point stands in the middle.
    element e(k_profile);
    profile_widget f(e.doc, "", context_of(flat));
    EXPECT_NEAR(f.point_y()[0], 30, 1e-9);
    profile_widget o(e.doc, "", context_of(one));
    ASSERT_EQ(o.point_x().size(), 1u);
    EXPECT_NEAR(o.point_x()[0], 55, 1e-9);
    auto shot = layer_copy(o, at_time(k_t0));
    EXPECT_EQ(pixel_of(shot.get(), 55, 2), k_red);
}
