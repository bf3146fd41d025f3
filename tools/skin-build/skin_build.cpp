// skin-build: the build's painter of the default skins' pictures and the
// maker of every skin's "screenshot.png".
//
//   skin-build paint SKIN FOLDER   paints the pictures SKIN's layouts name,
//                                  for every picture size, into FOLDER
//   skin-build shot FOLDER         draws the skin in FOLDER with sample
//                                  telemetry into FOLDER/screenshot.png
//
// The screenshot is what the preview shows over a paused movie, so it is the
// overlay alone on a transparent picture of the skin's first layout size,
// drawn by the same widgets a render uses.
//
// Threading: single-threaded. Ownership: everything is freed before exit.
#include "font_renderer.h"
#include "overlay_values.h"
#include "ride_track.h"
#include "skin_layout.h"
#include "video_combiner.h"
#include "zxml/zxml.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct rgba {
    float r, g, b, a; // 0..255 colour, 0..1 alpha
};

const rgba k_orange = {231, 107, 7, 1};
const rgba k_dark = {22, 22, 22, 0.72f};

// A picture painted from coverage functions: each shape says for a point
// whether it is inside; 4 x 4 samples a pixel smooth the edges.
class painter {
public:
    painter(int w, int h) : w_(w), h_(h), px_(size_t(w) * h, rgba{0, 0, 0, 0}) {}

    void shape(const std::function<bool(double, double)>& inside,
               const std::function<rgba(double, double)>& colour) {
        constexpr int n = 4;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < n; ++sy)
                    for (int sx = 0; sx < n; ++sx)
                        hits += inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n);
                if (!hits)
                    continue;
                rgba c = colour(x + 0.5, y + 0.5);
                c.a *= float(hits) / (n * n);
                over(px_[size_t(y) * w_ + x], c);
            }
        }
    }

    void rounded_rect(double x, double y, double w, double h, double radius, rgba c) {
        shape([=](double px, double py) { return in_rounded(px, py, x, y, w, h, radius); },
              [=](double, double) { return c; });
    }

    bool save(const std::string& path) const {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w_, h_, 32, SDL_PIXELFORMAT_RGBA32);
        if (!s)
            return false;
        for (int y = 0; y < h_; ++y) {
            uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
            for (int x = 0; x < w_; ++x) {
                const rgba& c = px_[size_t(y) * w_ + x];
                row[4 * x + 0] = uint8_t(std::clamp(c.r + 0.5f, 0.0f, 255.0f));
                row[4 * x + 1] = uint8_t(std::clamp(c.g + 0.5f, 0.0f, 255.0f));
                row[4 * x + 2] = uint8_t(std::clamp(c.b + 0.5f, 0.0f, 255.0f));
                row[4 * x + 3] = uint8_t(std::clamp(c.a * 255 + 0.5f, 0.0f, 255.0f));
            }
        }
        const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
        SDL_FreeSurface(s);
        return ok;
    }

    static bool in_rounded(double px, double py, double x, double y, double w, double h, double r) {
        if (px < x || py < y || px > x + w || py > y + h)
            return false;
        const double cx = std::clamp(px, x + r, x + w - r);
        const double cy = std::clamp(py, y + r, y + h - r);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
    }

private:
    static void over(rgba& d, const rgba& s) {
        const float oa = s.a + d.a * (1 - s.a);
        if (oa <= 0)
            return;
        d.r = (s.r * s.a + d.r * d.a * (1 - s.a)) / oa;
        d.g = (s.g * s.a + d.g * d.a * (1 - s.a)) / oa;
        d.b = (s.b * s.a + d.b * d.a * (1 - s.a)) / oa;
        d.a = oa;
    }

    int w_, h_;
    std::vector<rgba> px_;
};

int scaled(double v, double s) {
    return std::max(1, int(std::lround(v * s)));
}

std::string picture_name(const char* base, int w, int h) {
    return std::string(base) + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
}

// ITA: the bar behind speed, altitude, clock and position.
bool paint_ita(const std::string& folder, int W, int H) {
    const double s = H / 1080.0;
    const int w = scaled(720, s), h = scaled(220, s);
    painter p(w, h);
    const double r = 18 * s;
    p.rounded_rect(0, 0, w, h, r, k_dark);
    // Orange edge on the left, kept inside the rounded corners.
    p.shape(
        [=](double x, double y) { return x < 8 * s && painter::in_rounded(x, y, 0, 0, w, h, r); },
        [](double, double) { return k_orange; });
    // Rules between the speed and the column beside it, and above the
    // position line.
    p.rounded_rect(410 * s, 22 * s, std::max(1.0, 2 * s), 112 * s, 0, {255, 255, 255, 0.18f});
    p.rounded_rect(30 * s, 142 * s, w - 60 * s, std::max(1.0, 2 * s), 0, {255, 255, 255, 0.14f});
    return p.save(folder + "/" + picture_name("panel", W, H));
}

// Speedo: the dial (a dark disc with a scale of 270 degrees, the lower part
// of the scale in orange) and the tab for altitude and clock.
bool paint_speedo(const std::string& folder, int W, int H) {
    const double s = H / 1080.0;
    const int size = scaled(420, s);
    painter p(size, size);
    const double c = size / 2.0, r = 200 * s;
    const double pi = 3.14159265358979;
    auto angle_of = [=](double x, double y) {
        // Degrees clockwise from the scale's start at the lower left.
        double a = std::atan2(y - c, x - c) * 180 / pi; // 0 right, 90 down
        double from_start = a - 135;
        while (from_start < 0)
            from_start += 360;
        return from_start;
    };
    auto dist = [=](double x, double y) { return std::hypot(x - c, y - c); };
    p.shape([=](double x, double y) { return dist(x, y) <= r; },
            [](double, double) {
                return rgba{18, 18, 18, 0.70f};
            });
    // The scale's track and its orange part.
    p.shape(
        [=](double x, double y) {
            const double d = dist(x, y);
            return d >= r - 22 * s && d <= r - 10 * s && angle_of(x, y) <= 270;
        },
        [=](double x, double y) {
            return angle_of(x, y) <= 170 ? k_orange : rgba{255, 255, 255, 0.22f};
        });
    // Ticks: a long one every 27 degrees, a short one between.
    p.shape(
        [=](double x, double y) {
            const double d = dist(x, y);
            const double a = angle_of(x, y);
            if (a > 270.5)
                return false;
            const double step = 13.5;
            const double k = std::round(a / step);
            const bool major = int(k) % 2 == 0;
            const double off = std::fabs(a - k * step) * pi / 180 * d;
            const double inner = major ? r - 50 * s : r - 38 * s;
            return off <= (major ? 2.2 : 1.4) * s + 0.3 && d >= inner && d <= r - 26 * s;
        },
        [](double, double) {
            return rgba{240, 240, 240, 0.9f};
        });
    // A fine outer ring.
    p.shape(
        [=](double x, double y) {
            const double d = dist(x, y);
            return d >= r - 3 * s && d <= r;
        },
        [](double, double) {
            return rgba{231, 107, 7, 0.55f};
        });
    if (!p.save(folder + "/" + picture_name("dial", W, H)))
        return false;

    const int tw = scaled(300, s), th = scaled(100, s);
    painter tab(tw, th);
    tab.rounded_rect(0, 0, tw, th, 14 * s, k_dark);
    tab.shape(
        [=](double x, double y) {
            return x > tw - 7 * s && painter::in_rounded(x, y, 0, 0, tw, th, 14 * s);
        },
        [](double, double) { return k_orange; });
    return tab.save(folder + "/" + picture_name("tab", W, H));
}

// Minimal: a thin orange rule fading in from the left.
bool paint_minimal(const std::string& folder, int W, int H) {
    const double s = H / 1080.0;
    const int w = scaled(220, s), h = scaled(4, s);
    painter p(w, h);
    p.shape([](double, double) { return true; },
            [=](double x, double) {
                return rgba{231, 107, 7, float(std::min(1.0, x / (0.6 * w)))};
            });
    return p.save(folder + "/" + picture_name("rule", W, H));
}

// Tour: the panel behind the route, and the strip along the bottom behind
// speed, profile, clock and altitude.
bool paint_tour(const std::string& folder, int W, int H) {
    const double s = H / 1080.0;
    const int m = scaled(400, s);
    painter map(m, m);
    map.rounded_rect(0, 0, m, m, 18 * s, k_dark);
    map.shape([=](double x,
                  double y) { return y < 6 * s && painter::in_rounded(x, y, 0, 0, m, m, 18 * s); },
              [](double, double) { return k_orange; });
    if (!map.save(folder + "/" + picture_name("map", W, H)))
        return false;
    const int w = scaled(1840, s), h = scaled(170, s);
    painter strip(w, h);
    const double r = 18 * s;
    strip.rounded_rect(0, 0, w, h, r, k_dark);
    strip.shape(
        [=](double x, double y) { return x < 8 * s && painter::in_rounded(x, y, 0, 0, w, h, r); },
        [](double, double) { return k_orange; });
    // Rules between the speed, the profile and the clock.
    strip.rounded_rect(360 * s, 20 * s, std::max(1.0, 2 * s), h - 40 * s, 0,
                       {255, 255, 255, 0.18f});
    strip.rounded_rect(1580 * s, 20 * s, std::max(1.0, 2 * s), h - 40 * s, 0,
                       {255, 255, 255, 0.18f});
    return strip.save(folder + "/" + picture_name("strip", W, H));
}

const int k_sizes[][2] = {{1920, 1080}, {1280, 720}, {848, 480}};

int paint(const std::string& skin, const std::string& folder) {
    bool (*fn)(const std::string&, int, int) = nullptr;
    if (skin == "ITA")
        fn = paint_ita;
    else if (skin == "Speedo")
        fn = paint_speedo;
    else if (skin == "Minimal")
        fn = paint_minimal;
    else if (skin == "Tour")
        fn = paint_tour;
    if (!fn) {
        std::fprintf(stderr, "skin-build: no pictures to paint for skin \"%s\"\n", skin.c_str());
        return 2;
    }
    for (const auto& size : k_sizes) {
        if (!fn(folder, size[0], size[1])) {
            std::fprintf(stderr, "skin-build: cannot write the pictures of %s into %s: %s\n",
                         skin.c_str(), folder.c_str(), SDL_GetError());
            return 1;
        }
    }
    return 0;
}

// The size of the first layout of a skin's "layout.xml".
bool first_layout_size(const std::string& folder, int32_t* w, int32_t* h) {
    std::ifstream f(folder + "/" + SKIN_LAYOUT_FILE, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    const std::string xml = text.str();
    zxml_doc doc;
    if (!f || zxml_open(&doc, xml.c_str()) != 1 || zxml_child(&doc) != 1)
        return false;
    std::string ws, hs;
    if (!layout_element_is(doc, "skin") || !layout_attribute(doc, "width", &ws) ||
        !layout_attribute(doc, "height", &hs))
        return false;
    *w = layout_number(ws);
    *h = layout_number(hs);
    return *w > 0 && *h > 0 && *w <= 8192 && *h <= 8192;
}

void set_values(video_combiner& c, double velocity) {
    const double numbers[5] = {0, velocity, 545, 11.51660, 48.11730};
    for (int32_t slot = 1; slot <= 4; ++slot) {
        metadata_event m;
        m.slot = slot;
        m.value.number = numbers[slot];
        c.on_metadata(&m);
    }
    metadata_event t;
    t.slot = OVERLAY_DATETIME;
    t.value.seconds = 1300000000;
    c.on_metadata(&t);
}

// A made-up ride for the widgets that draw the whole track (route,
// profile): 25 minutes round a lumpy loop, climbing some 230 m to its far
// side and down again, slower uphill; the shot's present time is 15 minutes
// in.
std::shared_ptr<const ride_track> sample_ride() {
    constexpr int seconds = 1500;
    constexpr double pi = 3.14159265358979;
    auto track = std::make_shared<ride_track>();
    for (int k = 0; k < seconds; ++k) {
        const double f = double(k) / seconds;
        const double a = 2 * pi * f;
        const double r = 0.018 * (1 + 0.22 * std::sin(3 * a) + 0.08 * std::cos(7 * a));
        ride_point p;
        p.time = 1300000000 - 900 + k;
        p.latitude = 48.1173 + r * std::sin(a);
        p.longitude = 11.5166 + 1.5 * r * std::cos(a);
        const double climb = std::sin(pi * f);
        p.altitude = 480 + 230 * climb * climb + 12 * std::sin(19 * a);
        p.speed_kmh = 38 - 14 * std::cos(pi * f) * (f < 0.5 ? 1 : -1) + 6 * std::sin(11 * a);
        p.valid = true;
        track->points.push_back(p);
    }
    return track;
}

int shot(const std::string& folder) {
    int32_t w = 0, h = 0;
    if (!first_layout_size(folder, &w, &h)) {
        std::fprintf(stderr, "skin-build: %s/%s has no readable layout\n", folder.c_str(),
                     SKIN_LAYOUT_FILE);
        return 1;
    }
    video_combiner combiner;
    combiner.set_context({overlay_options{}, sample_ride()});
    if (!combiner.load_skin(folder, w, h)) {
        std::fprintf(stderr, "skin-build: cannot load the skin in %s\n", folder.c_str());
        return 1;
    }
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!canvas)
        return 1;
    // A ride's top speed first, then the current one, so that peak fields
    // show a maximum above the current value.
    set_values(combiner, 63.8);
    SDL_Surface* scratch = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (scratch) {
        combiner.compose(scratch);
        SDL_FreeSurface(scratch);
    }
    set_values(combiner, 47.3);
    combiner.compose(canvas);
    const std::string out = folder + "/screenshot.png";
    const bool ok = IMG_SavePNG(canvas, out.c_str()) == 0;
    SDL_FreeSurface(canvas);
    if (!ok) {
        std::fprintf(stderr, "skin-build: cannot write %s: %s\n", out.c_str(), SDL_GetError());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "paint" && argc == 4)
        return paint(argv[2], argv[3]);
    if (cmd == "shot" && argc == 3) {
        if (!font_renderer_start()) {
            std::fprintf(stderr, "skin-build: the font renderer cannot start\n");
            return 1;
        }
        return shot(argv[2]);
    }
    std::fprintf(stderr, "usage: skin-build paint SKIN FOLDER | skin-build shot FOLDER\n");
    return 2;
}
