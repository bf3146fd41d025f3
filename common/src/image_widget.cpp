/*
 * Reads a picture's place and look from a layout element once, at construction, and afterwards
 * hands out the same surface at each call of layer. The constructor settles position, alpha,
 * colour and path before loading; layer then describes the whole surface, unscaled, at that
 * position.
 */
#include "image_widget.h"

#include "layout_fit.h"

#include "picture_header.h"
#include "skin_folders.h"
#include "skin_layout.h"

const char* const IMAGE_WIDGET_DEFAULT_PICTURE = "trevalon_logo.bmp";

image_widget::image_widget(const zxml_doc& element, const std::string& skin_folder) {
    std::string v;
    if (layout_attribute(element, "x", &v))
        x_ = layout_number(v);
    if (layout_attribute(element, "y", &v))
        y_ = layout_number(v);
    if (layout_attribute(element, "ablend", &v))
        alpha_ = static_cast<uint8_t>(layout_number(v));
    if (layout_attribute(element, "transparent", &v)) {
        transparent_ = layout_colour(v);
        transparent_set_ = true;
    }
    if (layout_attribute(element, "bitmap", &v))
        path_ = path_join(skin_folder, v);
    else
        path_ = find_beside_program(IMAGE_WIDGET_DEFAULT_PICTURE);
    // Without a path picture_ stays null, and layer answers false without touching out.
    if (path_.empty())
        return;

    // Only a picture whose header names a sane size is decoded; a larger one
    // leaves the widget without picture, as a missing one does.
    picture_ = load_layout_picture(element, path_);
    if (picture_)
        SDL_SetSurfaceAlphaMod(picture_, alpha_);
}

image_widget::~image_widget() {
    // SDL_FreeSurface accepts null, so a widget without a picture needs no test here.
    SDL_FreeSurface(picture_);
}

bool image_widget::layer(const overlay_values& values, widget_layer* out) {
    (void)values;
    if (!picture_)
        return false;
    out->picture = picture_;
    out->source = {0, 0, picture_->w, picture_->h};
    out->x = x_;
    out->y = y_;
    return true;
}
