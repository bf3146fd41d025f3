// image_widget: a picture of the skin drawn unchanged at a fixed place.
//
// Threading: as skin_widget. Ownership: the widget owns its picture, loaded
// once when the widget is built.
#pragma once

#include "skin_widget.h"
#include "zxml/zxml.h"

#include <cstdint>
#include <string>

// The picture an image widget without a bitmap attribute shows.
extern const char* const IMAGE_WIDGET_DEFAULT_PICTURE;

class image_widget : public skin_widget {
public:
    // Reads the attributes of the image_widget element the doc is on and
    // loads its picture from skin_folder (PNG, JPEG, BMP, GIF, TGA and the
    // other formats picture_header sizes). A picture that cannot be loaded,
    // or whose header names a size over PICTURE_MAX_SIDE / PICTURE_MAX_PIXELS,
    // leaves the widget drawing nothing.
    image_widget(const zxml_doc& element, const std::string& skin_folder);
    ~image_widget() override;
    image_widget(const image_widget&) = delete;
    image_widget& operator=(const image_widget&) = delete;

    bool layer(const overlay_values& values, widget_layer* out) override;
    std::string file() const override { return path_; }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    const std::string& picture_path() const { return path_; }
    // The picture, 32 bits a pixel with bytes R, G, B, A; null when it could
    // not be loaded.
    SDL_Surface* picture() const { return picture_; }
    // Accepted from the layout and kept with the picture; neither changes the
    // drawn pixels.
    uint8_t alpha() const { return alpha_; }
    uint32_t transparent() const { return transparent_; }
    bool transparent_set() const { return transparent_set_; }

private:
    int32_t x_ = 0;
    int32_t y_ = 0;
    uint32_t transparent_ = 0xFFFFFF00u;
    uint8_t alpha_ = 255;
    bool transparent_set_ = false;
    std::string path_;
    SDL_Surface* picture_ = nullptr;
};
