// Helpers of the drawn widgets' tests (route, profile, gauge, bar): widgets
// built straight from an element's text, tracks made up point by point, and
// reading the pixels of the layers they make.
//
// Header-only test support; each object belongs to the test that made it.
#pragma once

#include "render_fixtures.h"
#include "ride_track.h"
#include "skin_widget.h"
#include "zxml/zxml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drawn_test {

// An element's text and the document standing on it (the widget reads its
// attributes from the text, which must outlive the reading).
struct element {
    explicit element(const std::string& xml) : text(render_test::layout(xml)) {
        EXPECT_EQ(zxml_open(&doc, text.c_str()), 1) << text;
    }
    std::string text;
    zxml_doc doc{};
};

struct rgba {
    int r, g, b, a;
    bool operator==(const rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const rgba& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

inline rgba pixel_of(const SDL_Surface* s, int x, int y) {
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h)
        return {-1, -1, -1, -1};
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The widget's layer for these values, composed onto a transparent canvas of
// w x h as a screenshot is made; null when the widget has nothing to draw.
inline render_test::surface_ptr composed(skin_widget& w, const overlay_values& v, int cw, int ch) {
    widget_layer l;
    if (!w.layer(v, &l))
        return nullptr;
    render_test::surface_ptr canvas = render_test::make_rgba(cw, ch);
    EXPECT_TRUE(compose_layer(canvas.get(), l));
    return canvas;
}

// The layer's picture, copied (the widget's own is valid only until its next
// call).
inline render_test::surface_ptr layer_copy(skin_widget& w, const overlay_values& v) {
    widget_layer l;
    if (!w.layer(v, &l))
        return nullptr;
    return render_test::surface_ptr(SDL_ConvertSurfaceFormat(l.picture, SDL_PIXELFORMAT_RGBA32, 0));
}

// Where two pictures first differ ("" when they are equal).
inline std::string picture_difference(const SDL_Surface* a, const SDL_Surface* b) {
    if (!a || !b)
        return a == b ? "" : "one picture is missing";
    if (a->w != b->w || a->h != b->h)
        return "sizes differ";
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            if (!(pixel_of(a, x, y) == pixel_of(b, x, y))) {
                std::ostringstream s;
                s << "at " << x << ", " << y << ": " << pixel_of(a, x, y)
                  << " != " << pixel_of(b, x, y);
                return s.str();
            }
    return "";
}

// Pixels of the picture with exactly this colour.
inline int count_colour(const SDL_Surface* s, const rgba& c) {
    int n = 0;
    for (int y = 0; s && y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            n += pixel_of(s, x, y) == c;
    return n;
}

inline ride_point point(int64_t time, double latitude, double longitude, double altitude = 500,
                        double speed = 20, bool valid = true) {
    ride_point p;
    p.time = time;
    p.latitude = latitude;
    p.longitude = longitude;
    p.altitude = altitude;
    p.speed_kmh = speed;
    p.valid = valid;
    return p;
}

inline std::shared_ptr<const ride_track> track_of(std::vector<ride_point> points) {
    auto t = std::make_shared<ride_track>();
    t->points = std::move(points);
    return t;
}

inline overlay_values at_time(int64_t seconds, double velocity = 0, double altitude = 0) {
    overlay_values v;
    v.set_seconds(seconds);
    v.set_number(OVERLAY_VELOCITY, velocity);
    v.set_number(OVERLAY_ALTITUDE, altitude);
    v.set_number(OVERLAY_RAW_ALTITUDE, altitude);
    return v;
}

} // namespace drawn_test
