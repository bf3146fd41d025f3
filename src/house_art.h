// house_art: the program's own artwork (built-in pictures and the application
// icon), drawn in code by a small anti-aliased rasteriser. It has no GUI
// toolkit dependency, so the build can also turn the icon into PNG files for
// the desktop without a display.
//
// Threading: pure functions; any thread. Each call returns a new picture owned
// by the caller.
#pragma once

#include <cstdint>
#include <vector>

struct art_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;   // width * height * 3, row by row
    std::vector<uint8_t> alpha; // width * height, or empty for an opaque picture

    bool empty() const { return width <= 0 || height <= 0; }
    bool has_alpha() const { return !alpha.empty(); }
};

// The built-in picture with this number (0 to 13; 10063 to 10073 are the same
// pictures as 3 to 13). Any other number yields an empty picture.
art_image house_art_picture(int number);

// The width and height a picture number has, or 0 x 0 for an unknown number.
void house_art_picture_size(int number, int* width, int* height);

// The application icon, square, at the given edge length (16 to 1024).
art_image house_art_icon(int size);

// Edge lengths of the icon in the application's icon set.
const std::vector<int>& house_art_icon_sizes();
