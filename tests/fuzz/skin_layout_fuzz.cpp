// Fuzzes the skin layout loader: any text either loads or is refused, and
// whatever loads draws onto frames (and composes onto a screenshot canvas)
// without reading or writing outside them.
//
// The layouts are loaded from a skin folder made at start with real
// pictures of odd sizes, a damaged one and ones too large to decode, and a
// font, so that the widgets the fuzzer builds have something to draw:
//   p1x1.png  p3x7.png  p33x2.png  p5x3.bmp  p190x9.png (PNG pictures, opaque
//   and half transparent), cut.png (a PNG cut short), huge.png (a header
//   claiming 30000 x 30000), long.png (16385 x 1), sans.ttf (when the system
//   has DejaVu Sans). The seeds in tests/data/fuzz/skin_layout_fuzz/ name
//   them.
#include "picture_header.h"
#include "ride_track.h"
#include "video_combiner.h"
#include "video_frame.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Frame sizes a layout may be written for; the seeds use each.
struct frame_size {
    int32_t width, height;
};
constexpr frame_size k_sizes[] = {{160, 120}, {191, 143}, {848, 480}};

const std::string& skin_folder() {
    static const std::string path =
        "/tmp/trevalon-skin-fuzz-" + std::to_string(static_cast<long>(getpid()));
    return path;
}

void write_picture(const std::string& name, int w, int h, bool bmp) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s)
        std::abort();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            p[0] = static_cast<uint8_t>(40 * x);
            p[1] = static_cast<uint8_t>(70 * y);
            p[2] = 200;
            p[3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : (x % 2 ? 128 : 255));
        }
    const std::string path = skin_folder() + "/" + name;
    if ((bmp ? SDL_SaveBMP(s, path.c_str()) : IMG_SavePNG(s, path.c_str())) != 0)
        std::abort();
    SDL_FreeSurface(s);
}

void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream(skin_folder() + "/" + name, std::ios::binary) << bytes;
}

void make_skin_folder() {
    fs::create_directories(skin_folder());
    write_picture("p1x1.png", 1, 1, false);
    write_picture("p3x7.png", 3, 7, false);
    write_picture("p33x2.png", 33, 2, false);
    write_picture("p190x9.png", 190, 9, false);
    write_picture("p5x3.bmp", 5, 3, true);
    write_picture("long.png", int(PICTURE_MAX_SIDE) + 1, 1, false);
    std::ifstream in(skin_folder() + "/p33x2.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write_bytes("cut.png", png.substr(0, png.size() / 2));
    write_bytes("huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30"
                                        "\x08\x06\0\0\0\0\0\0\0",
                                        33));
    std::error_code ec;
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", skin_folder() + "/sans.ttf",
                  ec);
}

struct keeper : video_frame_event_handler {
    void on_video_frame(const video_frame_event*) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_skin_folder();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(skin_folder(), ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static video_combiner combiner;
    static keeper k;
    static bool wired = [] {
        combiner.video_events().add_handler(&k);
        // A ride for the widgets that draw the whole track: a loop with a
        // void fix, a repeated time and a jump across it, the present second
        // inside it (the metadata the frames carry is none: time 0 is before
        // it, so the route and profile are also drawn with nothing ridden).
        auto track = std::make_shared<ride_track>();
        for (int i = 0; i < 300; ++i) {
            ride_point p;
            p.time = i == 40 ? 38 : i;
            p.latitude = 48 + 0.01 * ((i * 37) % 101) / 101.0;
            p.longitude = 11 + (i % 7 == 0 ? 0.5 : 0.01 * ((i * 53) % 97) / 97.0);
            p.altitude = 400 + (i * 13) % 250;
            p.speed_kmh = (i * 7) % 90;
            p.valid = i % 50 != 25;
            track->points.push_back(p);
        }
        combiner.set_context({overlay_options{}, std::move(track)});
        return true;
    }();
    (void)wired;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const frame_size& s : k_sizes) {
        if (!combiner.load_layout(text, skin_folder(), s.width, s.height))
            continue;
        // Fresh frames and canvases of exactly the size, so that a write
        // past them is a write past a heap block.
        auto frame = std::make_unique<video_frame>(s.width, s.height, 0, 0);
        video_frame_event e;
        e.frame = frame.get();
        combiner.on_video_frame(&e);
        SDL_Surface* canvas =
            SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, SDL_PIXELFORMAT_RGBA32);
        if (canvas) {
            SDL_FillRect(canvas, nullptr, 0);
            combiner.compose(canvas);
            SDL_FreeSurface(canvas);
        }
    }
    return 0;
}
