// widget_raster: the small anti-aliased painter of the drawn widgets (route,
// profile, gauge, bar): lines, discs, arcs, filled areas and rectangles onto
// 32-bit pictures with bytes R, G, B, A (straight alpha), composited "over"
// as compose_layer composites a layer onto a frame; and the attribute
// readers those widgets share.
//
// Colours of the drawn widgets are written as the layout writes colours
// ("#RRGGBBTT", layout_colour), the fourth byte read as transparency: 00 is
// opaque (as every colour of the existing layouts is written, whose fourth
// byte text widgets do not use), 80 half transparent, FF invisible.
//
// Threading: pure functions and plain objects, used by one thread at a
// time. Ownership: a surface_ptr owns its picture.
#pragma once

#include "overlay_options.h"
#include "overlay_values.h"
#include "zxml/zxml.h"

#include <SDL.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct raster_colour {
    uint8_t r = 0, g = 0, b = 0, a = 0; // a: opacity, 255 opaque

    bool operator==(const raster_colour&) const = default;
};

// A layout colour "#RRGGBBTT" (TT: transparency) as a colour to paint.
raster_colour widget_colour(uint32_t layout_value);

struct raster_surface_free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using raster_surface = std::unique_ptr<SDL_Surface, raster_surface_free>;

// The largest box a drawn widget keeps a picture for: an 8K frame.
constexpr int64_t WIDGET_MAX_BOX_PIXELS = int64_t(7680) * 4320;

// A transparent picture of w x h (bytes R, G, B, A); null for a size of 0,
// a negative one or one over WIDGET_MAX_BOX_PIXELS.
raster_surface make_widget_picture(int32_t w, int32_t h);

// An empty rectangle has w or h 0.
SDL_Rect rect_union(const SDL_Rect& a, const SDL_Rect& b);
// Copies the part r of src onto dst (same size and format), replacing it.
void copy_rect(SDL_Surface* dst, const SDL_Surface* src, const SDL_Rect& r);

// How much of each pixel a shape covers (0 to 1), collected before it is
// painted so that the joints of a line of many segments are painted once.
class coverage_mask {
public:
    coverage_mask(int32_t w, int32_t h);

    void clear();
    // A segment with round ends, width pixels wide; each pixel keeps the
    // larger of its coverage and the segment's. Returns the pixels touched.
    SDL_Rect segment(double x0, double y0, double x1, double y1, double width);
    // Paints the covered pixels of r in the colour onto the picture.
    void paint(SDL_Surface* dst, raster_colour colour, const SDL_Rect& r) const;

    int32_t width() const { return w_; }
    int32_t height() const { return h_; }

private:
    int32_t w_, h_;
    std::vector<float> cover_;
};

// Shapes painted straight onto a picture, each returning the pixels it
// touched (clipped to the picture).
SDL_Rect draw_segment(SDL_Surface* dst, double x0, double y0, double x1, double y1, double width,
                      raster_colour colour);
SDL_Rect draw_disc(SDL_Surface* dst, double cx, double cy, double radius, raster_colour colour);
// A ring part around (cx, cy) at radius, width pixels wide, from angle a0 to
// a1 (degrees clockwise from 12 o'clock, a0 <= a1, at most a full turn).
SDL_Rect draw_arc(SDL_Surface* dst, double cx, double cy, double radius, double width, double a0,
                  double a1, raster_colour colour);
// The rectangle from (x0, y0) to (x1, y1), its edges anti-aliased.
SDL_Rect fill_rect(SDL_Surface* dst, double x0, double y0, double x1, double y1,
                   raster_colour colour);
// The area between the line through the points (x ascending) and the row
// bottom.
SDL_Rect fill_below(SDL_Surface* dst, const std::vector<double>& xs, const std::vector<double>& ys,
                    double bottom, raster_colour colour);

// The picture a route or profile draws on ("bitmap", a file of the skin
// folder, checked and loaded as image_widget loads one) and the part of the
// box its line takes ("plot_x", "plot_y", "plot_width", "plot_height", from
// the box's top-left corner; the whole box when absent). Drawn into the
// widget's own picture, the backdrop costs nothing more per frame: a panel
// under the line as an image widget of its own is a second blend of the same
// pixels on every frame.
struct widget_backdrop {
    raster_surface picture; // null: none
    std::string path;       // the file named, empty when none
    SDL_Rect plot = {0, 0, 0, 0};
};
// Reads the attributes; *w and *h (the box) become the picture's size when
// the layout gives none.
widget_backdrop read_widget_backdrop(const zxml_doc& element, const std::string& skin_folder,
                                     int32_t* w, int32_t* h);
// Copies the backdrop's picture onto dst (the box's picture) at its
// top-left corner, as far as both reach.
void paint_backdrop(SDL_Surface* dst, const widget_backdrop& backdrop);

// Attribute readers of the drawn widgets. Each leaves *out alone when the
// attribute is absent.
void widget_number_attribute(const zxml_doc& element, const char* name, int32_t* out);
void widget_colour_attribute(const zxml_doc& element, const char* name, raster_colour* out);

// The value a drawn widget follows: VELOCITY or ALTITUDE, as shown in the
// chosen units.
enum class widget_value : int32_t { velocity = OVERLAY_VELOCITY, altitude = OVERLAY_ALTITUDE };
// The "value" attribute: "VELOCITY" or "ALTITUDE" (or a leading part of
// either, ignoring case); fallback for another word or none.
widget_value widget_value_attribute(const zxml_doc& element, widget_value fallback);
// A track point's value as the widgets show it (speed or raw altitude in the
// chosen unit).
double shown_track_value(widget_value which, double speed_kmh, double altitude_m,
                         const overlay_options& options);
