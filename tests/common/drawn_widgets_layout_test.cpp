// The drawn widgets in a layout: the combiner builds them beside text and
// image widgets (unknown elements still ignored), gives them its context,
// and draws onto a frame exactly what their layers compose.
#include "bar_widget.h"
#include "drawn_widget_fixtures.h"
#include "gauge_widget.h"
#include "profile_widget.h"
#include "route_widget.h"
#include "video_combiner.h"

#include <gtest/gtest.h>

using namespace drawn_test;
using namespace render_test;

namespace {

// Time of the first track point. The first test sets the clock to k_t0 + 20, twenty one-second
// steps in, which is where its ridden() of 20 comes from.
constexpr int64_t k_t0 = 1300000000;

// Sixty points one second apart around a closed curve. The last one stands at 59/60 of the turn,
// so the starting point is not repeated.
std::shared_ptr<const ride_track> loop_track() {
    std::vector<ride_point> points;
    for (int k = 0; k < 60; ++k) {
        const double a = k / 60.0 * 6.283185307179586;
        points.push_back(point(k_t0 + k, 48 + 0.01 * std::sin(a), 11 + 0.015 * std::cos(a),
                               400 + 3 * k, 10 + k % 20));
    }
    return track_of(points);
}

// The four rectangles do not overlap: the route ends at x 64, the profile at y 34, the gauge at x
// 110, and the bar starts at x 120. The second test tells the widgets apart by these positions, so
// moving one means changing its counting limits.
const char* const k_route = "<route_widget x=\"4\" y=\"4\" width=\"60\" height=\"50\"/>";
const char* const k_profile =
    "<profile_widget x=\"70\" y=\"4\" width=\"80\" height=\"30\" value=\"VELOCITY\"/>";
const char* const k_gauge = "<gauge_widget x=\"70\" y=\"40\" width=\"40\" height=\"40\"/>";
const char* const k_bar = "<bar_widget x=\"120\" y=\"40\" width=\"30\" height=\"8\" max=\"30\"/>";

// Leaves the frame alone, because the test still owns it and compares it after the call.
struct keeper : video_frame_event_handler {
    void on_video_frame(const video_frame_event*) override {}
};

} // namespace

TEST(DrawnWidgetsLayout, CombinerBuildsThemWithItsContext) {
    temp_dir dir;
    video_combiner c;
    overlay_options mph;
    mph.speed = speed_unit::mph;
    c.set_context({mph, loop_track()});
    // The two unknown elements stand between known ones, so the count of 4 also shows that
    // skipping one does not end the reading.
    const std::string body = std::string(k_route) + "<map_widget x=\"1\"/>" + k_profile +
                             "<zz_widget/>" + k_gauge + k_bar;
    ASSERT_TRUE(c.load_layout(
        layout("<trskin><skin width=\"160\" height=\"90\">" + body + "</skin></trskin>"),
        dir.path(), 160, 90));
    EXPECT_EQ(c.widget_count(), 4u);
    metadata_event m;
    m.slot = OVERLAY_VELOCITY;
    m.value.number = 30;
    c.on_metadata(&m);
    metadata_event t;
    t.slot = OVERLAY_DATETIME;
    t.value.seconds = k_t0 + 20;
    c.on_metadata(&t);
    surface_ptr canvas = make_rgba(160, 90);
    c.compose(canvas.get());

    // The same widgets built by hand with the same context, composed and
    // blended onto a frame one by one.
    const skin_context context{mph, loop_track()};
    element r(k_route), p(k_profile), g(k_gauge), b(k_bar);
    route_widget route(r.doc, "", context);
    profile_widget profile(p.doc, "", context);
    gauge_widget gauge(g.doc, dir.path(), context);
    bar_widget bar(b.doc, context);
    // The same instant and speed as the two metadata events; with other values the pictures could
    // not match.
    const overlay_values v = at_time(k_t0 + 20, 30);
    surface_ptr expected = make_rgba(160, 90);
    auto frame = make_frame(160, 90);
    // Same order as in the layout. One pass fills both references: expected for compose, frame for
    // on_video_frame.
    for (skin_widget* w : std::initializer_list<skin_widget*>{&route, &profile, &gauge, &bar}) {
        widget_layer l;
        ASSERT_TRUE(w->layer(v, &l));
        compose_layer(expected.get(), l);
        frame->blend_surface(l.picture, l.x, l.y, &l.source, false);
    }
    EXPECT_EQ(picture_difference(canvas.get(), expected.get()), "");
    EXPECT_EQ(route.ridden(), 20);
    // The bar in mph: 30 km/h are 18.6 of its 30.
    EXPECT_NEAR(bar.shown_length(), 30 / 1.609344 / 30 * 30, 1e-9);

    keeper k;
    c.video_events().add_handler(&k);
    auto drawn = make_frame(160, 90);
    video_frame_event e;
    e.frame = drawn.get();
    c.on_video_frame(&e);
    // k is declared after c and destroyed before it, so the combiner must drop its pointer first.
    c.video_events().remove_handler(&k);
    EXPECT_EQ(frame_difference(*drawn, *frame), "");
    // Two untouched frames would also compare equal; this demands that something was drawn.
    EXPECT_GT(changed_luma(*drawn, 60), 300);
}

// No context is set, so there is no track, yet all four widgets are still built and counted.
TEST(DrawnWidgetsLayout, WithoutATrackOnlyTheGaugeAndBarDraw) {
    temp_dir dir;
    video_combiner c;
    ASSERT_TRUE(c.load_layout(layout(std::string("<trskin><skin width=\"160\" height=\"90\">") +
                                     k_route + k_profile + k_gauge + k_bar + "</skin></trskin>"),
                              dir.path(), 160, 90));
    EXPECT_EQ(c.widget_count(), 4u);
    surface_ptr canvas = make_rgba(160, 90);
    c.compose(canvas.get());
    int route_area = 0, gauge_area = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const bool drawn = pixel_of(canvas.get(), x, y).a != 0;
            route_area += drawn && x < 66;
            // This area holds the bar as well as the gauge; the profile lies above it and is left
            // out.
            gauge_area += drawn && x >= 70 && y >= 40;
        }
    EXPECT_EQ(route_area, 0);
    EXPECT_GT(gauge_area, 20);
}
