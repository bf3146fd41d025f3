/*
 * Puts a widget's picture onto a target by two routes that share the widget_layer description.
 * draw asks the widget for its layer and lets the frame blend it, while compose_layer blends a
 * layer onto an SDL surface in software, pixel by pixel.
 */
#include "skin_widget.h"

#include "video_frame.h"

#include <algorithm>

void skin_widget::draw(video_frame* frame, const overlay_values& values) {
    if (!frame)
        return;
    widget_layer l;
    if (layer(values, &l))
        frame->blend_surface(l.picture, l.x, l.y, &l.source, false);
}

bool whole_picture_layer(SDL_Surface* picture, int32_t x, int32_t y, widget_layer* out) {
    if (!picture)
        return false;
    out->picture = picture;
    out->source = {0, 0, picture->w, picture->h};
    out->x = x;
    out->y = y;
    return true;
}

bool compose_layer(SDL_Surface* canvas, const widget_layer& layer) {
    SDL_Surface* p = layer.picture;
    if (!canvas || !p || canvas->format->format != SDL_PIXELFORMAT_RGBA32 ||
        p->format->format != SDL_PIXELFORMAT_RGBA32)
        return false;
    int32_t sx = layer.source.x, sy = layer.source.y;
    int32_t w = layer.source.w, h = layer.source.h;
    if (sx < 0 || sy < 0 || w < 0 || h < 0)
        return false;
    // Trims the part to what the picture holds: 50 columns from x 80 of a 100-wide picture become
    // 20. A start beyond the edge gives a negative size, refused below.
    w = std::min(w, p->w - sx);
    h = std::min(h, p->h - sy);
    // In 64 bits, as on a frame: a widget near the end of the 32-bit range
    // must not wrap round onto the picture.
    if (w < 0 || h < 0 || layer.x < 0 || layer.y < 0 || int64_t(layer.x) + w > canvas->w ||
        layer.y > canvas->h)
        return false;
    const int32_t rows = std::min(h, canvas->h - layer.y);
    for (int32_t r = 0; r < rows; ++r) {
        // Rows are found through pitch, as a surface may pad them beyond w * 4 bytes.
        const uint8_t* src = static_cast<const uint8_t*>(p->pixels) +
                             static_cast<ptrdiff_t>(sy + r) * p->pitch + sx * 4;
        uint8_t* dst = static_cast<uint8_t*>(canvas->pixels) +
                       static_cast<ptrdiff_t>(layer.y + r) * canvas->pitch + layer.x * 4;
        for (int32_t i = 0; i < w; ++i, src += 4, dst += 4) {
            const float sa = src[3] / 255.0f;
            // Skipping clear pixels also keeps oa above zero for the division below.
            if (sa <= 0)
                continue;
            const float da = dst[3] / 255.0f;
            const float oa = sa + da * (1 - sa);
            for (int c = 0; c < 3; ++c) {
                // White at alpha 128 over opaque black gives 255 * 128 / 255 = 128, with oa
                // staying 1.
                const float v = (src[c] * sa + dst[c] * da * (1 - sa)) / oa;
                dst[c] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            }
            dst[3] = static_cast<uint8_t>(std::clamp(oa * 255 + 0.5f, 0.0f, 255.0f));
        }
    }
    return true;
}
