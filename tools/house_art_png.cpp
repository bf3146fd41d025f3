// Writes the program's own artwork as PNG files, for the desktop's icon theme
// at build time and for looking at the built-in pictures by eye.
//
//   trevalon-art icons DIR      DIR/<n>x<n>/apps/trevalon-studio.png for every icon size
//   trevalon-art pictures DIR   DIR/picture-<number>.png for the built-in pictures
//   trevalon-art sheet FILE     every picture and icon size on one PNG
#include "house_art.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool save_png(const art_image& img, const std::filesystem::path& path) {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, img.width, img.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        return false;
    }
    for (int y = 0; y < img.height; ++y) {
        auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < img.width; ++x) {
            const size_t i = size_t(y) * img.width + x;
            row[x * 4 + 0] = img.rgb[i * 3 + 0];
            row[x * 4 + 1] = img.rgb[i * 3 + 1];
            row[x * 4 + 2] = img.rgb[i * 3 + 2];
            row[x * 4 + 3] = img.has_alpha() ? img.alpha[i] : 255;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    if (!ok) {
        std::fprintf(stderr, "trevalon-art: cannot write %s\n", path.c_str());
    }
    return ok;
}

// Every picture on one sheet over the house background, the small ones
// magnified, so the whole set can be judged at a glance.
art_image contact_sheet() {
    art_image sheet;
    sheet.width = 960;
    sheet.height = 1020;
    sheet.rgb.assign(size_t(sheet.width) * sheet.height * 3, 29);
    int x = 10;
    int y = 10;
    int row_height = 0;
    auto place = [&](const art_image& img, int scale) {
        const int w = img.width * scale;
        const int h = img.height * scale;
        if (x + w > sheet.width - 10) {
            x = 10;
            y += row_height + 10;
            row_height = 0;
        }
        for (int py = 0; py < h && y + py < sheet.height; ++py) {
            for (int px = 0; px < w; ++px) {
                const size_t s = size_t(py / scale) * img.width + px / scale;
                const size_t d = (size_t(y + py) * sheet.width + x + px) * 3;
                const int a = img.has_alpha() ? img.alpha[s] : 255;
                for (int k = 0; k < 3; ++k) {
                    sheet.rgb[d + k] =
                        uint8_t((img.rgb[s * 3 + k] * a + sheet.rgb[d + k] * (255 - a)) / 255);
                }
            }
        }
        x += w + 10;
        row_height = std::max(row_height, h);
    };
    place(house_art_picture(6), 1);
    place(house_art_picture(5), 2);
    for (int n : {0, 1, 2, 3, 4, 7, 9, 10}) {
        place(house_art_picture(n), 4);
    }
    place(house_art_picture(8), 3);
    for (int n : {11, 12, 13}) {
        place(house_art_picture(n), 2);
    }
    place(house_art_icon(256), 1);
    for (int s : {16, 24, 32, 48, 64, 128}) {
        place(house_art_icon(s), 1);
    }
    place(house_art_picture(5), 1);
    return sheet;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s icons|pictures DIR\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const std::filesystem::path dir = argv[2];
    bool ok = true;
    if (what == "icons") {
        for (int size : house_art_icon_sizes()) {
            const std::string edge = std::to_string(size);
            ok = save_png(house_art_icon(size),
                          dir / (edge + "x" + edge) / "apps" / "trevalon-studio.png") &&
                 ok;
        }
    } else if (what == "pictures") {
        for (int n = 0; n <= 13; ++n) {
            ok = save_png(house_art_picture(n), dir / ("picture-" + std::to_string(n) + ".png")) &&
                 ok;
        }
        ok = save_png(house_art_icon(256), dir / "icon-256.png") && ok;
    } else if (what == "sheet") {
        ok = save_png(contact_sheet(), dir);
    } else {
        std::fprintf(stderr, "usage: %s icons|pictures DIR\n", argv[0]);
        return 2;
    }
    return ok ? 0 : 1;
}
