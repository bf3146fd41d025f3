// layout_fit: a skin layout drawn on a picture of a size the skin has no
// layout for (a phone's 1080 x 1920, 2560 x 1440, 1440 x 1080...).
//
// Which layout: the one whose aspect ratio is closest to the picture's
// (compared as the ratio of the two, so 4:3 is as far from 16:9 above as
// below); aspects within 1 % of each other count as the same (848 x 480 is
// the 16:9 layout of a 480-line picture), and among those the largest layout
// wins, so that its pictures are shrunk rather than blown up.
//
// How it is scaled: one scale for everything that has a size,
// s = min(W / W0, H / H0) (W0 x H0 the layout's size, W x H the picture's),
// so the layout's text, lines and pictures keep their proportions and the
// whole layout fits the picture. Positions: each widget's box is anchored to
// the nearer edge of the layout, on each axis on its own (its centre left or
// right of the middle, above or below it), and its distance from that edge is
// scaled by s. A box inside the layout therefore stays inside the picture,
// and a widget in a corner stays in that corner: along the axis where the
// picture is wider than the scaled layout, the space opens in the middle.
// Along the other axis both anchors give the same place.
//
// What is scaled: x, y, width, height, the font size, line and marker
// widths, dot and hub sizes, radii and the plot area; the widgets' pictures
// (image widgets, backdrops, dials) are resized once when the layout is
// loaded, to their size times s (premultiplied alpha, a tent filter as wide
// as the shrink, so no edge of a transparent picture takes the colour of
// its invisible pixels). Lengths that were at least 1 stay at least 1.
// Values, angles, colours and ranges are not lengths and stay. An attribute
// the layout leaves out keeps its default, unscaled.
//
// The scaled layout is written as layout text (the chosen <skin> element with
// the scaled values and the picture's size, the picture_width and
// picture_height attributes the widgets' picture loading honours), so the
// widgets are built exactly as from a layout written for the size.
//
// Threading: pure functions.
#pragma once

#include "zxml/zxml.h"

#include <SDL.h>
#include <cstdint>
#include <string>
#include <vector>

struct layout_size {
    int32_t width = 0;
    int32_t height = 0;
};

// The index in `sizes` of the layout to draw on a width x height picture:
// an exact size first, else the closest aspect as above. -1 when no size is
// usable (every one has a side of 0 or less) or the picture has none.
int32_t choose_layout(const std::vector<layout_size>& sizes, int32_t width, int32_t height);

// How a layout of `from` maps onto a picture of `to`.
class layout_fit {
public:
    layout_fit(layout_size from, layout_size to);

    double scale() const { return s_; }
    // A length (a size, a width, a font size): scaled and rounded; one that
    // was at least 1 stays at least 1.
    int32_t length(int32_t v) const;
    // The left (top) edge of a box at x (y) of size w (h) along that axis.
    int32_t x(int32_t x, int32_t w) const { return place(x, w, from_.width, to_.width); }
    int32_t y(int32_t y, int32_t h) const { return place(y, h, from_.height, to_.height); }

private:
    int32_t place(int32_t p, int32_t extent, int32_t from, int32_t to) const;

    layout_size from_, to_;
    double s_ = 1;
};

// The layout text with the <skin> element at `skin` (a doc over `text`)
// rewritten for the picture size `to`: its width and height are `to`, and
// its widgets' lengths and places scaled by `fit`. Pictures the widgets name
// (relative to skin_folder) are measured from their headers so that their
// boxes are placed by their size and their scaled size is written.
std::string fitted_layout_text(const std::string& text, const zxml_doc& skin,
                               const std::string& skin_folder, const layout_fit& fit,
                               layout_size to);

// A copy of a 32-bit picture (bytes R, G, B, A, straight alpha) resized to
// w x h as described above; null for a size below 1 or no picture.
SDL_Surface* resize_picture(const SDL_Surface* picture, int32_t w, int32_t h);

// A widget's picture as the widgets read it: the file at `path` loaded when
// its header is acceptable (load_checked_picture), as 32 bits a pixel
// (bytes R, G, B, A), and resized when the element gives picture_width and
// picture_height (a fitted layout does). Null when it cannot be had. The
// caller frees it.
SDL_Surface* load_layout_picture(const zxml_doc& element, const std::string& path);
