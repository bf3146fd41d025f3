/*
 * Paints anti-aliased shapes by working out, for the pixels near a shape, what share of each is
 * covered and blending the colour in with that share. Each shape is first cut to a box inside the
 * picture by clipped_box, so the pixel loops need no bounds checks of their own. Segments go
 * either straight onto a picture or into a coverage_mask, which gathers a whole line and is
 * painted afterwards in one pass. The remaining functions read numbers, colours and the backdrop
 * from a layout element.
 */
#include "widget_raster.h"

#include "layout_fit.h"
#include "picture_header.h"
#include "skin_folders.h"
#include "skin_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double k_pi = 3.14159265358979323846;

// x and y must already lie within the picture. Rows are pitch bytes apart, which can be more than
// 4 bytes times the width.
uint8_t* pixel(SDL_Surface* s, int32_t x, int32_t y) {
    return static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch + x * 4;
}

// "Over" with straight alpha, the arithmetic of compose_layer.
void blend(uint8_t* dst, raster_colour c, float coverage) {
    const float sa = c.a / 255.0f * coverage;
    // Returning here also keeps oa above 0 for the division below.
    if (sa <= 0)
        return;
    const float da = dst[3] / 255.0f;
    // Opaque white at coverage 0.5 over opaque black gives oa 1 and a channel value of 128. Over a
    // fully transparent pixel da is 0, so the colour is taken unchanged and only the alpha becomes
    // 128.
    const float oa = sa + da * (1 - sa);
    const uint8_t src[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        const float v = (src[i] * sa + dst[i] * da * (1 - sa)) / oa;
        dst[i] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
    dst[3] = static_cast<uint8_t>(std::clamp(oa * 255 + 0.5f, 0.0f, 255.0f));
}

// The pixels from floor(x0) to ceil(x1) (and y likewise) within a picture
// of w x h; empty when nothing of it is on the picture or a bound is no
// number.
SDL_Rect clipped_box(double x0, double y0, double x1, double y1, int32_t w, int32_t h) {
    // The comparisons are negated because a comparison with NaN is false, so such a bound ends
    // here as well.
    if (!(x0 <= x1) || !(y0 <= y1))
        return {0, 0, 0, 0};
    // Bounds are limited while still doubles, so a far-off coordinate cannot overflow the casts to
    // int32_t. From 2.3 to 5.1 gives l = 2 and r = 6, four pixels.
    const double l = std::max(0.0, std::floor(x0)), t = std::max(0.0, std::floor(y0));
    const double r = std::min(double(w), std::ceil(x1)), b = std::min(double(h), std::ceil(y1));
    if (l >= r || t >= b)
        return {0, 0, 0, 0};
    return {int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t)};
}

// pixel() steps 4 bytes and blend() expects the alpha in the fourth, so a picture in another
// format is refused, as is null.
bool usable(const SDL_Surface* s) {
    return s && s->format->format == SDL_PIXELFORMAT_RGBA32;
}

// A line's coverage of a pixel whose centre is d from its middle line.
float line_coverage(double d, double width) {
    // Width 3 covers fully up to d = 1, half at 1.5 and nothing from 2 on.
    if (width >= 1)
        return float(std::clamp(width / 2 + 0.5 - d, 0.0, 1.0));
    // A line thinner than a pixel keeps the one-pixel falloff and gets fainter instead: width 0.5
    // gives at most 0.5. At width 1 both formulas come to 1 - d, so there is no jump between them.
    return float(std::clamp(1 - d, 0.0, 1.0) * std::max(0.0, width));
}

// Projects the point onto the segment and limits t to its ends, which is what makes the ends
// round. A segment of length 0 uses t = 0 and so acts as a dot.
double segment_distance(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// Calls fn(x, y) for the pixels of a picture of w x h within reach of the
// segment, row by row over the part of each row the segment can reach: a
// long slanted segment costs its length times its width, not its bounding
// box (a damaged track that jumps to and fro across the box many times
// stays cheap). Returns the box of the pixels visited.
template <class Fn>
SDL_Rect for_segment_pixels(double x0, double y0, double x1, double y1, double reach, int32_t w,
                            int32_t h, Fn&& fn) {
    const SDL_Rect box = clipped_box(std::min(x0, x1) - reach, std::min(y0, y1) - reach,
                                     std::max(x0, x1) + reach, std::max(y0, y1) + reach, w, h);
    const double dy = y1 - y0;
    for (int32_t y = box.y; y < box.y + box.h; ++y) {
        // The part of the segment within reach of this row, across.
        double t0 = 0, t1 = 1;
        // A nearly level segment keeps its full range in each row, which avoids dividing by almost
        // 0.
        if (std::fabs(dy) > 1e-12) {
            // From (0, 0) to (100, 100) with reach 2, row 50 gives t0 = 0.48 and t1 = 0.53, so x
            // runs from 46 to 54 instead of across the whole box.
            t0 = (y - reach - y0) / dy;
            t1 = (y + 1 + reach - y0) / dy;
            // A segment that runs upwards has a negative dy, which reverses the two.
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::max(t0, 0.0);
            t1 = std::min(t1, 1.0);
            if (t0 > t1)
                continue;
        }
        const double xa = x0 + t0 * (x1 - x0), xb = x0 + t1 * (x1 - x0);
        const double left = std::max(double(box.x), std::floor(std::min(xa, xb) - reach));
        const double right = std::min(double(box.x + box.w), std::ceil(std::max(xa, xb) + reach));
        for (int32_t x = int32_t(left); x < int32_t(right); ++x)
            fn(x, y);
    }
    return box;
}

// Asks cover for the coverage at each pixel's centre, hence the 0.5. The box must be clipped
// beforehand, and it is returned whole even where no pixel was covered.
template <class Coverage>
SDL_Rect paint_box(SDL_Surface* dst, const SDL_Rect& box, raster_colour colour, Coverage&& cover) {
    for (int32_t y = box.y; y < box.y + box.h; ++y)
        for (int32_t x = box.x; x < box.x + box.w; ++x)
            if (const float c = cover(x + 0.5, y + 0.5); c > 0)
                blend(pixel(dst, x, y), colour, c);
    return box;
}

} // namespace

// 0xFF800080 becomes r 255, g 128, b 0 and, from transparency 128, opacity 127.
raster_colour widget_colour(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(255 - (v & 0xFF))};
}

raster_surface make_widget_picture(int32_t w, int32_t h) {
    // The product is taken in 64 bits, as two large int32_t sides would overflow.
    if (w <= 0 || h <= 0 || int64_t(w) * h > WIDGET_MAX_BOX_PIXELS)
        return nullptr;
    raster_surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (s)
        std::memset(s->pixels, 0, static_cast<size_t>(s->pitch) * static_cast<size_t>(h));
    return s;
}

SDL_Rect rect_union(const SDL_Rect& a, const SDL_Rect& b) {
    // An empty rectangle is left out, not merged: the painters return {0, 0, 0, 0} when they draw
    // nothing, and that would stretch the union to the top-left corner.
    if (a.w <= 0 || a.h <= 0)
        return b;
    if (b.w <= 0 || b.h <= 0)
        return a;
    const int32_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const int32_t r = std::max(a.x + a.w, b.x + b.w), d = std::max(a.y + a.h, b.y + b.h);
    return {l, t, r - l, d - t};
}

// Differing sizes or formats leave dst as it was.
void copy_rect(SDL_Surface* dst, const SDL_Surface* src, const SDL_Rect& r) {
    if (!usable(dst) || !usable(src) || dst->w != src->w || dst->h != src->h)
        return;
    // The far edges are added as doubles so that x + w cannot overflow.
    const SDL_Rect c = clipped_box(r.x, r.y, double(r.x) + r.w, double(r.y) + r.h, dst->w, dst->h);
    for (int32_t y = c.y; y < c.y + c.h; ++y)
        std::memcpy(pixel(dst, c.x, y),
                    static_cast<const uint8_t*>(src->pixels) +
                        static_cast<ptrdiff_t>(y) * src->pitch + c.x * 4,
                    static_cast<size_t>(c.w) * 4);
}

// Cells lie row by row, w_ to a row. Negative sides become 0, or the cast to size_t would ask for
// an enormous vector.
coverage_mask::coverage_mask(int32_t w, int32_t h)
    : w_(std::max(0, w)), h_(std::max(0, h)), cover_(size_t(w_) * size_t(h_), 0.0f) {}

// segment() only raises cells, so without this a reused mask would still show the previous line.
void coverage_mask::clear() {
    std::fill(cover_.begin(), cover_.end(), 0.0f);
}

SDL_Rect coverage_mask::segment(double x0, double y0, double x1, double y1, double width) {
    // Coverage reaches 0 at half a pixel beyond the edge, so one extra pixel is enough. Thinner
    // lines count as 1 wide here because their falloff is that of a one-pixel line.
    const double reach = std::max(width, 1.0) / 2 + 1;
    return for_segment_pixels(x0, y0, x1, y1, reach, w_, h_, [&](int32_t x, int32_t y) {
        const float c = line_coverage(segment_distance(x + 0.5, y + 0.5, x0, y0, x1, y1), width);
        float& cell = cover_[size_t(y) * size_t(w_) + size_t(x)];
        // Two segments covering a joint's pixel by 0.5 each leave 0.5. Blending them one after the
        // other onto an empty pixel would give 0.75.
        cell = std::max(cell, c);
    });
}

// A cell and its pixel share x and y, so the picture must have the mask's size. r may reach past
// the edges.
void coverage_mask::paint(SDL_Surface* dst, raster_colour colour, const SDL_Rect& r) const {
    if (!usable(dst) || dst->w != w_ || dst->h != h_)
        return;
    const SDL_Rect c = clipped_box(r.x, r.y, double(r.x) + r.w, double(r.y) + r.h, w_, h_);
    for (int32_t y = c.y; y < c.y + c.h; ++y)
        for (int32_t x = c.x; x < c.x + c.w; ++x)
            if (const float v = cover_[size_t(y) * size_t(w_) + size_t(x)]; v > 0)
                blend(pixel(dst, x, y), colour, v);
}

// Blends at once, so segments drawn one by one paint their shared joints twice. A connected line
// goes through coverage_mask instead.
SDL_Rect draw_segment(SDL_Surface* dst, double x0, double y0, double x1, double y1, double width,
                      raster_colour colour) {
    if (!usable(dst))
        return {0, 0, 0, 0};
    const double reach = std::max(width, 1.0) / 2 + 1;
    return for_segment_pixels(x0, y0, x1, y1, reach, dst->w, dst->h, [&](int32_t x, int32_t y) {
        const float c = line_coverage(segment_distance(x + 0.5, y + 0.5, x0, y0, x1, y1), width);
        if (c > 0)
            blend(pixel(dst, x, y), colour, c);
    });
}

SDL_Rect draw_disc(SDL_Surface* dst, double cx, double cy, double radius, raster_colour colour) {
    if (!usable(dst) || !(radius > 0))
        return {0, 0, 0, 0};
    const SDL_Rect box = clipped_box(cx - radius - 1, cy - radius - 1, cx + radius + 1,
                                     cy + radius + 1, dst->w, dst->h);
    return paint_box(dst, box, colour, [&](double px, double py) {
        // Radius 4 covers fully up to 3.5 from the centre, half at 4 and nothing from 4.5 on.
        return float(std::clamp(radius + 0.5 - std::hypot(px - cx, py - cy), 0.0, 1.0));
    });
}

SDL_Rect draw_arc(SDL_Surface* dst, double cx, double cy, double radius, double width, double a0,
                  double a1, raster_colour colour) {
    if (!usable(dst) || !(a1 > a0) || !(radius > 0) || !(width > 0))
        return {0, 0, 0, 0};
    const double reach = radius + width / 2 + 1;
    const SDL_Rect box =
        clipped_box(cx - reach, cy - reach, cx + reach, cy + reach, dst->w, dst->h);
    // A full circle skips the fading at the ends, which would otherwise leave a faint seam where
    // they meet.
    const bool whole = a1 - a0 >= 360;
    return paint_box(dst, box, colour, [&](double px, double py) {
        const double d = std::hypot(px - cx, py - cy);
        const float radial = line_coverage(std::fabs(d - radius), width);
        if (radial <= 0 || whole)
            return radial;
        // The pixel's angle, turned into [a0, a0 + 360).
        double a = std::atan2(px - cx, cy - py) * 180 / k_pi;
        // The angle comes in as -180 to 180, clockwise from 12 o'clock. With a0 = 200, 9 o'clock
        // is -90 and the floor gives -1, so a becomes 270.
        a -= 360 * std::floor((a - a0) / 360);
        // How far inside (positive) or outside the ends the pixel is, along
        // the circle.
        const double inside = a <= a1 ? std::min(a - a0, a1 - a) : -std::min(a - a1, a0 + 360 - a);
        // Degrees become pixels along the circle at the pixel's own distance, so the ends fade
        // over one pixel at any radius. At d = 50, half a degree inside an end is 0.44 pixels and
        // the factor 0.94.
        const double along = inside * k_pi / 180 * d;
        return radial * float(std::clamp(0.5 + along, 0.0, 1.0));
    });
}

SDL_Rect fill_rect(SDL_Surface* dst, double x0, double y0, double x1, double y1,
                   raster_colour colour) {
    if (!usable(dst))
        return {0, 0, 0, 0};
    const SDL_Rect box = clipped_box(x0, y0, x1, y1, dst->w, dst->h);
    return paint_box(dst, box, colour, [&](double px, double py) {
        // The overlap of the pixel's square with the rectangle, per axis: with x0 = 2.25, pixel 2
        // gets 0.75 across.
        const double ox = std::min(px + 0.5, x1) - std::max(px - 0.5, x0);
        const double oy = std::min(py + 0.5, y1) - std::max(py - 0.5, y0);
        return float(std::clamp(ox, 0.0, 1.0) * std::clamp(oy, 0.0, 1.0));
    });
}

SDL_Rect fill_below(SDL_Surface* dst, const std::vector<double>& xs, const std::vector<double>& ys,
                    double bottom, raster_colour colour) {
    if (!usable(dst) || xs.size() < 2 || xs.size() != ys.size())
        return {0, 0, 0, 0};
    const double top = *std::min_element(ys.begin(), ys.end());
    const SDL_Rect box = clipped_box(xs.front(), top, xs.back(), bottom, dst->w, dst->h);
    // Each pixel column is sampled at 1/8, 3/8, 5/8 and 7/8 of its width, and each sample adds up
    // to a quarter of the coverage.
    constexpr int k_samples = 4;
    std::vector<float> column(size_t(std::max(0, box.h)));
    // Kept from column to column: sx only grows, so with ascending xs the points are walked
    // through once in total.
    size_t seg = 0;
    for (int32_t x = box.x; x < box.x + box.w; ++x) {
        std::fill(column.begin(), column.end(), 0.0f);
        for (int k = 0; k < k_samples; ++k) {
            const double sx = x + (k + 0.5) / k_samples;
            // Samples beyond the first or last point add nothing, which softens the area's left
            // and right edges.
            if (sx < xs.front() || sx > xs.back())
                continue;
            // Stops at the last segment, so seg + 1 stays a valid index.
            while (seg + 2 < xs.size() && xs[seg + 1] < sx)
                ++seg;
            const double span = xs[seg + 1] - xs[seg];
            // Two points at the same x have no slope, so the later one's y is used.
            const double t = span > 0 ? std::clamp((sx - xs[seg]) / span, 0.0, 1.0) : 1.0;
            const double y = ys[seg] + t * (ys[seg + 1] - ys[seg]);
            for (int32_t r = 0; r < box.h; ++r) {
                const double row = box.y + r;
                // With the line at y = 10.4 and a bottom of 20, row 10 gets 0.6 / 4 from this
                // sample and rows 11 to 19 get 1 / 4 each.
                const double c = std::min(row + 1, bottom) - std::max(row, y);
                if (c > 0)
                    column[size_t(r)] += float(std::min(c, 1.0) / k_samples);
            }
        }
        for (int32_t r = 0; r < box.h; ++r)
            if (column[size_t(r)] > 0)
                blend(pixel(dst, x, box.y + r), colour, std::min(column[size_t(r)], 1.0f));
    }
    return box;
}

void widget_number_attribute(const zxml_doc& element, const char* name, int32_t* out) {
    std::string v;
    if (layout_attribute(element, name, &v))
        *out = layout_number(v);
}

void widget_colour_attribute(const zxml_doc& element, const char* name, raster_colour* out) {
    std::string v;
    if (layout_attribute(element, name, &v))
        *out = widget_colour(layout_colour(v));
}

widget_value widget_value_attribute(const zxml_doc& element, widget_value fallback) {
    std::string v;
    // An empty value counts as none.
    if (!layout_attribute(element, "value", &v) || v.empty())
        return fallback;
    if (layout_keyword(v, "VELOCITY"))
        return widget_value::velocity;
    if (layout_keyword(v, "ALTITUDE"))
        return widget_value::altitude;
    return fallback;
}

double shown_track_value(widget_value which, double speed_kmh, double altitude_m,
                         const overlay_options& options) {
    return which == widget_value::velocity ? shown_speed(speed_kmh, options.speed)
                                           : shown_length(altitude_m, options.altitude);
}

widget_backdrop read_widget_backdrop(const zxml_doc& element, const std::string& skin_folder,
                                     int32_t* w, int32_t* h) {
    widget_backdrop b;
    std::string v;
    if (layout_attribute(element, "bitmap", &v)) {
        b.path = path_join(skin_folder, v);
        // The path stays set even if no picture is loaded, so test picture, not path, before
        // drawing.
        b.picture.reset(load_layout_picture(element, b.path));
    }
    std::string ignored;
    // Each side is decided separately: a 400 x 200 picture with only width="300" in the layout
    // gives a box of 300 x 200.
    if (b.picture && !layout_attribute(element, "width", &ignored))
        *w = b.picture->w;
    if (b.picture && !layout_attribute(element, "height", &ignored))
        *h = b.picture->h;
    // Set once the box is final, as its size is the default for the plot.
    b.plot = {0, 0, *w, *h};
    widget_number_attribute(element, "plot_x", &b.plot.x);
    widget_number_attribute(element, "plot_y", &b.plot.y);
    widget_number_attribute(element, "plot_width", &b.plot.w);
    widget_number_attribute(element, "plot_height", &b.plot.h);
    // Kept within the box: a plot area outside it would draw nothing anyway.
    b.plot.x = std::clamp(b.plot.x, 0, std::max(*w, 0));
    b.plot.y = std::clamp(b.plot.y, 0, std::max(*h, 0));
    // Uses the x already limited above: in a box 400 wide, plot_x 350 and plot_width 100 leave a
    // width of 50. Raising *w to at least 0 keeps the clamp's upper limit from falling below its
    // lower one.
    b.plot.w = std::clamp(b.plot.w, 0, std::max(*w, 0) - b.plot.x);
    b.plot.h = std::clamp(b.plot.h, 0, std::max(*h, 0) - b.plot.y);
    return b;
}

void paint_backdrop(SDL_Surface* dst, const widget_backdrop& backdrop) {
    if (!usable(dst) || !backdrop.picture)
        return;
    // The picture is cut, not scaled: 400 x 200 on a box of 300 x 250 fills 300 x 200 and leaves
    // the rows below untouched.
    const int32_t w = std::min(dst->w, backdrop.picture->w);
    const int32_t h = std::min(dst->h, backdrop.picture->h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixel(dst, 0, y),
                    static_cast<const uint8_t*>(backdrop.picture->pixels) +
                        static_cast<ptrdiff_t>(y) * backdrop.picture->pitch,
                    size_t(w) * 4);
}
