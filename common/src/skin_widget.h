// skin_widget: one element of a skin's layout, drawn onto every frame from the
// current telemetry.
//
// Threading: a widget is built on the thread that loads the skin and used by
// one thread at a time afterwards (the decode thread while rendering); the
// combiner's widget-list lock covers loading, drawing and deletion. The
// widget keeps what it rendered between calls, so it is not to be shared
// between threads that draw at the same time.
// Ownership: widgets are owned by the combiner's widget list. The picture of
// a widget_layer stays the widget's; it is valid until the widget's next call
// or its deletion.
#pragma once

#include "overlay_options.h"
#include "overlay_values.h"
#include "ride_track.h"

#include <SDL.h>
#include <cstdint>
#include <memory>
#include <string>

class video_frame;

// What a widget puts onto a frame: the part `source` of `picture` (32 bits a
// pixel, bytes R, G, B, A) with its top-left corner at (x, y).
struct widget_layer {
    SDL_Surface* picture = nullptr;
    SDL_Rect source = {0, 0, 0, 0};
    int32_t x = 0;
    int32_t y = 0;
};

// What the widgets of a render or preview share beside the present values:
// how values are shown, and the recording's whole track (null when it has
// none or it was not read).
struct skin_context {
    overlay_options options;
    std::shared_ptr<const ride_track> track;
};

class skin_widget {
public:
    virtual ~skin_widget() = default;

    // Draws the widget onto the frame for these values; nothing happens for
    // a null frame.
    virtual void draw(video_frame* frame, const overlay_values& values);

    // Works out what draw puts onto a frame, with the same state changes
    // (a text widget's peak); false when there is nothing to draw. draw is
    // this followed by the blend, so a picture made from layers (a skin's
    // screenshot) shows exactly what a render draws.
    virtual bool layer(const overlay_values& values, widget_layer* out) = 0;

    // The file the widget reads (its picture, its font); empty when it reads
    // none.
    virtual std::string file() const { return {}; }
};

// The layer of a widget that shows the whole of its picture at (x, y);
// false for no picture.
bool whole_picture_layer(SDL_Surface* picture, int32_t x, int32_t y, widget_layer* out);

// Draws a layer onto a 32-bit picture whose bytes are R, G, B, A (straight,
// not premultiplied alpha), compositing "over" what is there, with the
// placement rules of video_frame::blend_surface: nothing when the part would
// pass the right edge or lies outside the picture, rows past the bottom are
// clipped. Returns whether anything was drawn.
bool compose_layer(SDL_Surface* canvas, const widget_layer& layer);
