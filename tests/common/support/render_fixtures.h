// Helpers of the skin, overlay and render tests: temporary skin folders,
// frames with known content, reference drawing and frame comparison.
//
// Header-only test support; each object belongs to the test that made it.
#pragma once

#include "video_frame.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace render_test {

// Fonts of the system's font packages the tests draw with.
inline const char* const k_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const k_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline constexpr char k_declaration[] = "<?xml version=\"1.0\" encoding=\"ascii\"?>\n";

struct surface_free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_free>;

struct font_close {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using font_ptr = std::unique_ptr<TTF_Font, font_close>;

// A fresh folder removed with its contents at the end of the test.
class temp_dir {
public:
    temp_dir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/trevalon-render-XXXXXX";
        if (const char* made = mkdtemp(templ.data()))
            path_ = made;
        EXPECT_FALSE(path_.empty());
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = file(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    void copy_in(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::string path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A layout file: the declaration followed by body.
inline std::string layout(const std::string& body) {
    return std::string(k_declaration) + body;
}

// A frame filled with one colour (Y, U, V).
inline std::unique_ptr<video_frame> make_frame(int w, int h, uint8_t y = 60, uint8_t u = 110,
                                               uint8_t v = 150) {
    auto f = std::make_unique<video_frame>(w, h, 0.0, 0);
    for (int r = 0; r < h; ++r)
        std::memset(f->data(0) + r * f->linesize(0), y, w);
    for (int r = 0; r < (h + 1) / 2; ++r) {
        std::memset(f->data(1) + r * f->linesize(1), u, (w + 1) / 2);
        std::memset(f->data(2) + r * f->linesize(2), v, (w + 1) / 2);
    }
    return f;
}

// Where two frames of the same size first differ ("" when they are equal).
inline std::string frame_difference(const video_frame& a, const video_frame& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return "sizes differ";
    const char* names[3] = {"Y", "U", "V"};
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? a.width() : (a.width() + 1) / 2;
        const int h = p == 0 ? a.height() : (a.height() + 1) / 2;
        for (int r = 0; r < h; ++r) {
            const uint8_t* ra = a.data(p) + r * a.linesize(p);
            const uint8_t* rb = b.data(p) + r * b.linesize(p);
            for (int c = 0; c < w; ++c) {
                if (ra[c] != rb[c]) {
                    std::ostringstream s;
                    s << names[p] << " differs at column " << c << ", row " << r << ": "
                      << int(ra[c]) << " != " << int(rb[c]);
                    return s.str();
                }
            }
        }
    }
    return "";
}

// How many luma samples of a frame differ from a plain frame's value.
inline int changed_luma(const video_frame& f, uint8_t plain, int x0 = 0, int y0 = 0, int x1 = -1,
                        int y1 = -1) {
    if (x1 < 0)
        x1 = f.width();
    if (y1 < 0)
        y1 = f.height();
    int n = 0;
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c)
            n += f.data(0)[r * f.linesize(0) + c] != plain;
    return n;
}

// The text as the overlay renders it: blended, Latin-1, bytes R, G, B, A.
inline surface_ptr render_text(const char* font_path, int size, const std::string& text, uint8_t r,
                               uint8_t g, uint8_t b) {
    if (TTF_WasInit() == 0)
        TTF_Init();
    font_ptr font(TTF_OpenFont(font_path, size));
    EXPECT_NE(font, nullptr) << TTF_GetError();
    if (!font)
        return nullptr;
    surface_ptr blended(TTF_RenderText_Blended(font.get(), text.c_str(), SDL_Color{r, g, b, 255}));
    EXPECT_NE(blended, nullptr) << TTF_GetError();
    if (!blended)
        return nullptr;
    return surface_ptr(SDL_ConvertSurfaceFormat(blended.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

// A picture with bytes R, G, B, A.
inline surface_ptr make_rgba(int w, int h) {
    return surface_ptr(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
}

inline void put_pixel(SDL_Surface* s, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

} // namespace render_test
