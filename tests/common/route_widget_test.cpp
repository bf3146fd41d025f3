// Route widgets: the track's line in the box (north up, aspect kept), the
// ridden part and the dot, checked on the pixels; the present point found by
// fix time; bad tracks, boxes and attributes.
#include "drawn_widget_fixtures.h"
#include "profile_widget.h"
#include "route_widget.h"

#include <gtest/gtest.h>

#include <SDL_image.h>
#include <cmath>

using namespace drawn_test;

namespace {

constexpr int64_t k_t0 = 1300000000;
const rgba k_blue = {0, 0, 255, 255}, k_red = {255, 0, 0, 255}, k_green = {0, 255, 0, 255};
const rgba k_clear = {0, 0, 0, 0};

// A square on the equator (where a degree east is as long as a degree
// north), ridden from its south-west corner north, east, south and west
// again: ten seconds a side, 41 points, point k at k_t0 + k.
std::vector<ride_point> square_points() {
    std::vector<ride_point> points;
    const double s = 0.01;
    for (int k = 0; k <= 40; ++k) {
        const int side = std::min(k / 10, 3);
        const double f = (k - side * 10) / 10.0 * 2 * s;
        double lat = 0, lon = 0;
        switch (side) {
        case 0:
            lat = -s + f, lon = -s;
            break;
        case 1:
            lat = s, lon = -s + f;
            break;
        case 2:
            lat = s - f, lon = s;
            break;
        default:
            lat = -s, lon = s - f;
            break;
        }
        if (k == 40)
            lat = -s, lon = -s;
        points.push_back(point(k_t0 + k, lat, lon));
    }
    return points;
}

const char* const k_square_widget =
    "<route_widget x=\"10\" y=\"20\" width=\"100\" height=\"100\" color=\"#0000FF00\" "
    "ridden_color=\"#FF000000\" dot_color=\"#00FF0000\" line_width=\"3\" dot_size=\"10\"/>";

skin_context context_of(std::shared_ptr<const ride_track> track) {
    skin_context c;
    c.track = std::move(track);
    return c;
}

} // namespace

TEST(RouteWidget, SquareTrackCornersRiddenPartAndDot) {
    element e(k_square_widget);
    route_widget w(e.doc, "", context_of(track_of(square_points())));
    // The line and the dot keep 6 pixels from the box's edges: the corners
    // are at 6 and 94, the square filling the box.
    ASSERT_EQ(w.point_x().size(), 41u);
    const double corners[][2] = {{6, 94}, {6, 6}, {94, 6}, {94, 94}, {6, 94}};
    for (int c = 0; c < 5; ++c) {
        EXPECT_NEAR(w.point_x()[size_t(c * 10)], corners[c][0], 1e-3) << c;
        EXPECT_NEAR(w.point_y()[size_t(c * 10)], corners[c][1], 1e-3) << c;
    }

    // Halfway along the top side: the west side and half the top ridden.
    auto shot = layer_copy(w, at_time(k_t0 + 15));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 100);
    EXPECT_EQ(shot->h, 100);
    EXPECT_EQ(w.ridden(), 15);
    struct {
        int x, y;
        rgba colour;
    } expected[] = {
        {6, 94, k_red},   {6, 50, k_red},    {6, 6, k_red},     {30, 6, k_red},
        {50, 6, k_green}, {47, 4, k_green},  {75, 6, k_blue},   {94, 6, k_blue},
        {94, 50, k_blue}, {94, 94, k_blue},  {50, 94, k_blue},  {50, 50, k_clear},
        {2, 50, k_clear}, {98, 50, k_clear}, {50, 99, k_clear}, {0, 0, k_clear},
    };
    for (const auto& p : expected)
        EXPECT_EQ(pixel_of(shot.get(), p.x, p.y), p.colour) << p.x << ", " << p.y;

    // Composed at the widget's place.
    auto canvas = composed(w, at_time(k_t0 + 15), 130, 130);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(pixel_of(canvas.get(), 16, 70), k_red);
    EXPECT_EQ(pixel_of(canvas.get(), 60, 26), k_green);
    EXPECT_EQ(pixel_of(canvas.get(), 104, 70), k_blue);
    EXPECT_EQ(pixel_of(canvas.get(), 6, 70), k_clear);
}

TEST(RouteWidget, AspectKeptWithTheCosineOfTheMeanLatitude) {
    // At 60 degrees north a degree east is half a degree north long: 0.02
    // east by 0.01 north is a square, drawn as one in a wide box.
    const auto track = track_of(
        {point(k_t0, 60.0, 11.0), point(k_t0 + 1, 60.0, 11.02), point(k_t0 + 2, 60.01, 11.02)});
    element e("<route_widget width=\"200\" height=\"100\" line_width=\"2\" dot_size=\"2\"/>");
    route_widget w(e.doc, "", context_of(track));
    ASSERT_EQ(w.point_x().size(), 3u);
    const double side = w.point_x()[1] - w.point_x()[0];
    EXPECT_NEAR(side, w.point_y()[1] - w.point_y()[2], 0.05);
    EXPECT_NEAR(w.point_y()[1] - w.point_y()[2], 100 - 2 * 2, 0.01);
    // Centred across (2 pixels of margin, 196 across), north up.
    EXPECT_NEAR(w.point_x()[0], 2 + (196 - 96) / 2.0, 0.05);
    EXPECT_GT(w.point_y()[1], w.point_y()[2]);
}

TEST(RouteWidget, NothingRiddenBeforeTheFirstFix) {
    element e(k_square_widget);
    route_widget w(e.doc, "", context_of(track_of(square_points())));
    for (int64_t t : {int64_t(0), k_t0 - 1}) {
        auto shot = layer_copy(w, at_time(t));
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(w.ridden(), -1);
        EXPECT_EQ(count_colour(shot.get(), k_red), 0);
        EXPECT_EQ(count_colour(shot.get(), k_green), 0);
        EXPECT_GT(count_colour(shot.get(), k_blue), 300);
    }
}

TEST(RouteWidget, UpdatedPictureEqualsOneDrawnAfresh) {
    // Forward a second, a long way, back (a seek), the same again, to the
    // end, before the start and past the end: each picture as a new widget
    // draws it.
    const auto track = track_of(square_points());
    element e(k_square_widget);
    route_widget w(e.doc, "", context_of(track));
    for (int64_t dt : {15, 16, 30, 3, 3, 39, -1, 40, 1000}) {
        SCOPED_TRACE(dt);
        auto updated = layer_copy(w, at_time(k_t0 + dt));
        route_widget fresh(e.doc, "", context_of(track));
        auto drawn = layer_copy(fresh, at_time(k_t0 + dt));
        EXPECT_EQ(picture_difference(updated.get(), drawn.get()), "");
    }
}

TEST(RouteWidget, PointsWithoutFixAreLeftOut) {
    std::vector<ride_point> points = square_points();
    // A void fix far away, and a fix whose time goes back, in the middle.
    points.insert(points.begin() + 20, point(k_t0 + 20, 45.0, 7.0, 500, 0, false));
    points.insert(points.begin() + 30, point(k_t0 - 100, 10.0, 10.0));
    element e(k_square_widget);
    route_widget w(e.doc, "", context_of(track_of(points)));
    ASSERT_EQ(w.point_x().size(), 41u);
    EXPECT_NEAR(w.point_x()[20], 94, 1e-3);
    EXPECT_NEAR(w.point_y()[20], 6, 1e-3);
    auto shot = layer_copy(w, at_time(k_t0 + 15));
    EXPECT_EQ(pixel_of(shot.get(), 50, 6), k_green);
}

TEST(RouteWidget, BadTracksBoxesAndAttributes) {
    const auto square = track_of(square_points());
    const auto one = track_of({point(k_t0, 48.1, 11.5)});
    const auto no_fix = track_of(
        {point(k_t0, 48.1, 11.5, 500, 0, false), point(k_t0 + 1, 48.2, 11.6, 500, 0, false)});
    struct {
        const char* name;
        std::string xml;
        std::shared_ptr<const ride_track> track;
        bool drawn;
    } cases[] = {
        {"no track", k_square_widget, nullptr, false},
        {"empty track", k_square_widget, track_of({}), false},
        {"no fix", k_square_widget, no_fix, false},
        {"zero box", "<route_widget width=\"0\" height=\"100\"/>", square, false},
        {"no size", "<route_widget/>", square, false},
        {"negative box", "<route_widget width=\"-10\" height=\"-10\"/>", square, false},
        {"huge box", "<route_widget width=\"100000\" height=\"100000\"/>", square, false},
        {"words for numbers", "<route_widget width=\"wide\" height=\"high\"/>", square, false},
        {"damaged colours and widths",
         "<route_widget width=\"50\" height=\"50\" color=\"#zz\" ridden_color=\"\" "
         "line_width=\"-4\" dot_size=\"99999999\"/>",
         square, true},
        {"one point", "<route_widget width=\"40\" height=\"30\" dot_color=\"#00FF0000\"/>", one,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        element e(c.xml);
        route_widget w(e.doc, "", context_of(c.track));
        widget_layer l;
        EXPECT_EQ(w.layer(at_time(k_t0 + 5), &l), c.drawn);
        if (c.drawn) {
            EXPECT_LE(l.source.w, w.box_width());
            EXPECT_LE(l.source.h, w.box_height());
        }
    }
    // One point: the dot in the middle once it is ridden, nothing before.
    element e("<route_widget width=\"40\" height=\"30\" dot_color=\"#00FF0000\"/>");
    route_widget w(e.doc, "", context_of(one));
    auto before = layer_copy(w, at_time(k_t0 - 1));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(count_colour(before.get(), k_clear), 40 * 30);
    auto at = layer_copy(w, at_time(k_t0));
    EXPECT_EQ(pixel_of(at.get(), 20, 15), k_green);
}

TEST(RideTrackClock, LastPointAtOrBeforeTheTime) {
    // Times repeat (0, 1, 1), have gaps (2 to 5), a void fix and a time going
    // back in between; positions count the points taken.
    const auto track =
        track_of({point(10, 0, 0), point(11, 0, 0), point(11, 0, 0), point(12, 0, 0, 0, 0, false),
                  point(12, 0, 0), point(9, 0, 0), point(15, 0, 0), point(16, 0, 0)});
    ride_track_clock clock(track.get());
    EXPECT_EQ(clock.taken(), (std::vector<size_t>{0, 1, 2, 4, 6, 7}));
    const struct {
        int64_t time;
        int64_t at;
    } cases[] = {{0, -1}, {9, -1}, {10, 0}, {11, 2}, {12, 3},        {13, 3},
                 {14, 3}, {15, 4}, {16, 5}, {17, 5}, {INT64_MAX, 5}, {INT64_MIN, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(clock.at(c.time), c.at) << c.time;
    EXPECT_EQ(ride_track_clock(nullptr).at(100), -1);
}

// A panel under the route and the profile is their backdrop: drawn into their
// own picture (one blend a frame, not two), the line fitting the plot area
// inside it; a track without a fix still shows the panel.
TEST(RouteWidget, BackdropUnderTheRouteAndTheProfile) {
    render_test::temp_dir dir;
    const rgba grey = {40, 40, 40, 200};
    render_test::surface_ptr panel = render_test::make_rgba(120, 110);
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 120; ++x)
            render_test::put_pixel(panel.get(), x, y, grey.r, grey.g, grey.b, grey.a);
    ASSERT_EQ(IMG_SavePNG(panel.get(), dir.file("panel.png").c_str()), 0);

    element e("<route_widget x=\"10\" y=\"20\" bitmap=\"panel.png\" plot_x=\"10\" plot_y=\"5\" "
              "plot_width=\"100\" plot_height=\"100\" color=\"#0000FF00\" "
              "ridden_color=\"#FF000000\" dot_color=\"#00FF0000\" line_width=\"3\" "
              "dot_size=\"10\"/>");
    route_widget w(e.doc, dir.path(), context_of(track_of(square_points())));
    EXPECT_EQ(w.file(), dir.file("panel.png"));
    EXPECT_EQ(w.box_width(), 120); // the panel's size
    EXPECT_EQ(w.box_height(), 110);
    // The square's corners as in a plain 100 x 100 box, moved by the plot
    // area's place.
    ASSERT_EQ(w.point_x().size(), 41u);
    EXPECT_NEAR(w.point_x()[0], 16, 1e-3);
    EXPECT_NEAR(w.point_y()[0], 99, 1e-3);
    EXPECT_NEAR(w.point_x()[20], 104, 1e-3);
    EXPECT_NEAR(w.point_y()[20], 11, 1e-3);
    auto shot = layer_copy(w, at_time(k_t0 + 15));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(pixel_of(shot.get(), 16, 55), k_red);   // the west side, ridden
    EXPECT_EQ(pixel_of(shot.get(), 104, 55), k_blue); // the east side, not yet
    EXPECT_EQ(pixel_of(shot.get(), 2, 2), grey);      // the panel outside the plot area
    EXPECT_EQ(pixel_of(shot.get(), 60, 55), grey);    // and inside the square
    // Moving on repaints the panel where the dot was.
    auto later = layer_copy(w, at_time(k_t0 + 35));
    EXPECT_EQ(pixel_of(later.get(), 60, 11), k_red);
    route_widget fresh(e.doc, dir.path(), context_of(track_of(square_points())));
    EXPECT_EQ(picture_difference(later.get(), layer_copy(fresh, at_time(k_t0 + 35)).get()), "");

    // Without a fix: the panel alone.
    std::vector<ride_point> lost = square_points();
    for (ride_point& p : lost)
        p.valid = false;
    route_widget empty(e.doc, dir.path(), context_of(track_of(lost)));
    auto alone = layer_copy(empty, at_time(k_t0 + 15));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(count_colour(alone.get(), grey), 120 * 110);

    // The profile the same way: the area reaches the plot area's bottom, the
    // marker stays within it, the panel around.
    element p("<profile_widget bitmap=\"panel.png\" plot_x=\"10\" plot_y=\"20\" "
              "plot_width=\"100\" plot_height=\"60\" color=\"#FF000000\" "
              "line_color=\"#0000FF00\" line_width=\"2\" marker_color=\"#00FF0000\" "
              "marker_width=\"2\" dot_size=\"0\"/>");
    std::vector<ride_point> climb;
    for (int k = 0; k <= 20; ++k)
        climb.push_back(point(k_t0 + k, 0, 0.0001 * k, 100 + 10 * k));
    profile_widget profile(p.doc, dir.path(), context_of(track_of(climb)));
    auto curve = layer_copy(profile, at_time(k_t0 + 10));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->w, 120);
    EXPECT_EQ(pixel_of(curve.get(), 100, 78), (rgba{255, 0, 0, 255})); // filled to the bottom
    EXPECT_EQ(pixel_of(curve.get(), 100, 85), grey);                   // below the plot area
    EXPECT_EQ(pixel_of(curve.get(), 5, 50), grey);                     // left of it
    const int marker_x = int(std::lround(10 + 3 + 0.5 * (100 - 6)));
    EXPECT_EQ(pixel_of(curve.get(), marker_x, 25), k_green); // the marker, inside
    EXPECT_EQ(pixel_of(curve.get(), marker_x, 10), grey);    // not above the plot area
}
