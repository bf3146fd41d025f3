#include "house_art.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

// Every shape is a signed distance function in pixels; a pixel's coverage is
// 0.5 - distance, clamped, which gives a one-pixel anti-aliased edge at any
// picture size without supersampling.

namespace {

constexpr float pi = 3.14159265358979f;

struct colour {
    float r, g, b, a; // 0..255 colour, 0..1 opacity
};

constexpr colour rgb(int r, int g, int b, float a = 1.0f) {
    return {float(r), float(g), float(b), a};
}

// The house colours and the shades the artwork derives from them.
constexpr colour house_background = rgb(29, 29, 29);
constexpr colour house_text = rgb(151, 151, 151);
constexpr colour house_accent = rgb(231, 107, 7);
constexpr colour house_light = rgb(222, 222, 222);
constexpr colour player_bar = rgb(227, 128, 0);

struct point {
    float x, y;
};

struct box {
    float x0, y0, x1, y1;
};

class canvas {
public:
    canvas(int width, int height) : w_(width), h_(height), px_(size_t(width) * height * 4, 0.0f) {}

    int width() const { return w_; }
    int height() const { return h_; }

    // Paints the shape `sdf` inside `bounds` with the colour `paint` returns
    // for each pixel centre (source over).
    template <class Sdf, class Paint>
    void fill(box bounds, Sdf sdf, Paint paint, float opacity = 1) {
        const int x0 = std::max(0, int(std::floor(bounds.x0 - 1)));
        const int y0 = std::max(0, int(std::floor(bounds.y0 - 1)));
        const int x1 = std::min(w_, int(std::ceil(bounds.x1 + 1)));
        const int y1 = std::min(h_, int(std::ceil(bounds.y1 + 1)));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float cx = x + 0.5f;
                const float cy = y + 0.5f;
                const float cover = std::clamp(0.5f - sdf(cx, cy), 0.0f, 1.0f);
                if (cover <= 0.0f) {
                    continue;
                }
                const colour c = paint(cx, cy);
                blend(x, y, c, cover * opacity);
            }
        }
    }

    template <class Sdf> void fill(box bounds, Sdf sdf, colour c, float opacity = 1) {
        fill(
            bounds, sdf, [c](float, float) { return c; }, opacity);
    }

    void clear(colour c) {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                float* p = &px_[(size_t(y) * w_ + x) * 4];
                p[0] = c.r * c.a;
                p[1] = c.g * c.a;
                p[2] = c.b * c.a;
                p[3] = c.a;
            }
        }
    }

    art_image finish(bool with_alpha) const {
        art_image out;
        out.width = w_;
        out.height = h_;
        out.rgb.resize(size_t(w_) * h_ * 3);
        if (with_alpha) {
            out.alpha.resize(size_t(w_) * h_);
        }
        for (size_t i = 0; i < size_t(w_) * h_; ++i) {
            const float a = px_[i * 4 + 3];
            for (int k = 0; k < 3; ++k) {
                float v = px_[i * 4 + k];
                if (with_alpha) {
                    v = a > 0.0f ? v / a : 0.0f; // back to straight colour
                }
                // Clamped first, so adding a half and truncating rounds.
                out.rgb[i * 3 + k] = uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
            }
            if (with_alpha) {
                out.alpha[i] = uint8_t(std::clamp(a * 255.0f, 0.0f, 255.0f) + 0.5f);
            }
        }
        return out;
    }

private:
    void blend(int x, int y, colour c, float cover) {
        float* p = &px_[(size_t(y) * w_ + x) * 4];
        const float a = std::clamp(c.a * cover, 0.0f, 1.0f);
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }

    int w_;
    int h_;
    std::vector<float> px_; // premultiplied r, g, b (0..255) and a (0..1)
};

// ---- distance functions -------------------------------------------------

float sd_circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

float sd_round_box(float x, float y, box b, float r) {
    const float cx = (b.x0 + b.x1) / 2;
    const float cy = (b.y0 + b.y1) / 2;
    const float qx = std::fabs(x - cx) - (b.x1 - b.x0) / 2 + r;
    const float qy = std::fabs(y - cy) - (b.y1 - b.y0) / 2 + r;
    const float ox = std::max(qx, 0.0f);
    const float oy = std::max(qy, 0.0f);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float dist_segment(float x, float y, point a, point b) {
    const float vx = b.x - a.x;
    const float vy = b.y - a.y;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((x - a.x) * vx + (y - a.y) * vy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(x - (a.x + t * vx), y - (a.y + t * vy));
}

using polyline = std::vector<point>;

// Distance to the nearest of several polylines.
float dist_polylines(float x, float y, const std::vector<polyline>& lines) {
    float d = 1e9f;
    for (const polyline& l : lines) {
        if (l.size() == 1) {
            d = std::min(d, std::hypot(x - l[0].x, y - l[0].y));
        }
        for (size_t i = 1; i < l.size(); ++i) {
            d = std::min(d, dist_segment(x, y, l[i - 1], l[i]));
        }
    }
    return d;
}

box bounds_of(const std::vector<polyline>& lines, float pad) {
    box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const polyline& l : lines) {
        for (point p : l) {
            b.x0 = std::min(b.x0, p.x - pad);
            b.y0 = std::min(b.y0, p.y - pad);
            b.x1 = std::max(b.x1, p.x + pad);
            b.y1 = std::max(b.y1, p.y + pad);
        }
    }
    return b;
}

// A convex polygon whose points run clockwise as seen on screen (y down);
// negative inside.
float sd_convex(float x, float y, const std::vector<point>& pts) {
    float d = -1e9f;
    for (size_t i = 0; i < pts.size(); ++i) {
        const point a = pts[i];
        const point b = pts[(i + 1) % pts.size()];
        const float ex = b.x - a.x;
        const float ey = b.y - a.y;
        const float len = std::hypot(ex, ey);
        // Outward normal for a clockwise-on-screen outline.
        const float nx = ey / len;
        const float ny = -ex / len;
        d = std::max(d, (x - a.x) * nx + (y - a.y) * ny);
    }
    return d;
}

void stroke(canvas& c, const std::vector<polyline>& lines, float width, colour col,
            float opacity = 1) {
    const float half = width / 2;
    c.fill(
        bounds_of(lines, half + 1),
        [&](float x, float y) { return dist_polylines(x, y, lines) - half; }, col, opacity);
}

void disc(canvas& c, float cx, float cy, float r, colour col) {
    c.fill(
        {cx - r, cy - r, cx + r, cy + r},
        [=](float x, float y) { return sd_circle(x, y, cx, cy, r); }, col);
}

void ring(canvas& c, float cx, float cy, float r, float width, colour col) {
    const float o = r + width / 2;
    c.fill(
        {cx - o, cy - o, cx + o, cy + o},
        [=](float x, float y) { return std::fabs(sd_circle(x, y, cx, cy, r)) - width / 2; }, col);
}

// Appends an elliptic arc from angle a0 to a1 (degrees; 0 points right, 90
// down, as on screen).
void arc(polyline& l, point centre, float rx, float ry, float a0, float a1, int steps = 24) {
    for (int i = 0; i <= steps; ++i) {
        const float a = (a0 + (a1 - a0) * float(i) / float(steps)) * pi / 180.0f;
        l.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
}

// Appends a cubic Bezier curve (the start point is the last point of l).
void bezier(polyline& l, point c1, point c2, point end, int steps = 32) {
    const point s = l.back();
    for (int i = 1; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const float u = 1 - t;
        const float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
        l.push_back(
            {a * s.x + b * c1.x + d * c2.x + e * end.x, a * s.y + b * c1.y + d * c2.y + e * end.y});
    }
}

colour mix(colour a, colour b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// ---- the stroke lettering of the wordmark --------------------------------

// Letters are drawn on a box one cap height tall (y from 0 at the top to 1 at
// the base line); `width` is the letter's width in cap heights.
struct glyph {
    float width;
    std::vector<polyline> strokes;
};

glyph make_glyph(char ch) {
    switch (ch) {
    case 'T':
        return {0.62f, {{{0, 0}, {0.62f, 0}}, {{0.31f, 0}, {0.31f, 1}}}};
    case 'R': {
        polyline bowl{{0, 1}, {0, 0}, {0.34f, 0}};
        arc(bowl, {0.34f, 0.25f}, 0.24f, 0.25f, -90, 90);
        bowl.push_back({0, 0.5f});
        return {0.6f, {bowl, {{0.3f, 0.5f}, {0.6f, 1}}}};
    }
    case 'E':
        return {0.52f, {{{0.52f, 0}, {0, 0}, {0, 1}, {0.52f, 1}}, {{0, 0.5f}, {0.42f, 0.5f}}}};
    case 'V':
        return {0.64f, {{{0, 0}, {0.32f, 1}, {0.64f, 0}}}};
    case 'A':
        return {0.68f, {{{0, 1}, {0.34f, 0}, {0.68f, 1}}, {{0.13f, 0.64f}, {0.55f, 0.64f}}}};
    case 'L':
        return {0.5f, {{{0, 0}, {0, 1}, {0.5f, 1}}}};
    case 'O': {
        polyline o;
        arc(o, {0.5f, 0.5f}, 0.5f, 0.5f, 0, 360, 48);
        return {1.0f, {o}};
    }
    case 'N':
        return {0.64f, {{{0, 1}, {0, 0}, {0.64f, 1}, {0.64f, 0}}}};
    case 'S': {
        polyline s;
        arc(s, {0.28f, 0.25f}, 0.27f, 0.25f, -20, -270);
        arc(s, {0.28f, 0.75f}, 0.27f, 0.25f, -90, 160);
        return {0.56f, {s}};
    }
    case 'U': {
        polyline u{{0, 0}};
        arc(u, {0.29f, 0.71f}, 0.29f, 0.29f, 180, 0);
        u.push_back({0.58f, 0});
        return {0.58f, {u}};
    }
    case 'D': {
        polyline d{{0.22f, 0}, {0, 0}, {0, 1}, {0.22f, 1}};
        arc(d, {0.22f, 0.5f}, 0.38f, 0.5f, 90, -90);
        return {0.6f, {d}};
    }
    case 'I':
        return {0.0f, {{{0, 0}, {0, 1}}}};
    default:
        return {0.5f, {}};
    }
}

// Draws `text` with its top-left at (x, y); returns the width drawn. The
// letter O can be replaced by the lens mark.
float letter(canvas& c, std::string_view text, float x, float y, float cap, float weight,
             float tracking, colour col, bool lens_o = false) {
    float pen = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const glyph g = make_glyph(text[i]);
        if (text[i] == 'O' && lens_o) {
            const float r = cap / 2;
            const point centre{pen + r, y + r};
            ring(c, centre.x, centre.y, r - weight * 0.15f, weight * 1.3f, house_accent);
            disc(c, centre.x, centre.y, cap * 0.14f, house_accent);
            disc(c, centre.x - cap * 0.17f, centre.y - cap * 0.17f, cap * 0.07f, house_light);
        } else {
            std::vector<polyline> lines = g.strokes;
            for (polyline& l : lines) {
                for (point& p : l) {
                    p = {pen + p.x * cap, y + p.y * cap};
                }
            }
            stroke(c, lines, weight, col);
        }
        pen += g.width * cap;
        if (i + 1 < text.size()) {
            pen += tracking * cap + weight;
        }
    }
    return pen - x;
}

float letter_width(std::string_view text, float cap, float weight, float tracking) {
    float w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        w += make_glyph(text[i]).width * cap;
        if (i + 1 < text.size()) {
            w += tracking * cap + weight;
        }
    }
    return w;
}

// ---- the pictures ------------------------------------------------------

// The lens-and-track mark of the icon, scaled so that 256 is the full edge.
void draw_icon(canvas& c) {
    const float k = float(c.width()) / 256.0f;
    const float line = std::max(1.0f, 1.0f * k);
    const box tile{8 * k, 8 * k, 248 * k, 248 * k};
    const float radius = 50 * k;
    c.fill(
        tile, [&](float x, float y) { return sd_round_box(x, y, tile, radius); },
        [&](float, float y) {
            return mix(rgb(56, 56, 56), rgb(20, 20, 20), (y - tile.y0) / (240 * k));
        });
    // A hairline rim catches the light on dark panels and docks.
    c.fill(
        tile,
        [&](float x, float y) {
            return std::fabs(sd_round_box(x, y, tile, radius) + line) - line / 2;
        },
        rgb(86, 86, 86), 0.8f);

    // The GPS track, a grey line from its start dot to the orange fix.
    polyline track{{46 * k, 214 * k}};
    bezier(track, {86 * k, 186 * k}, {118 * k, 236 * k}, {160 * k, 214 * k});
    bezier(track, {186 * k, 200 * k}, {196 * k, 186 * k}, {210 * k, 188 * k});
    stroke(c, {track}, std::max(1.2f, 9 * k), house_text);
    disc(c, 46 * k, 214 * k, std::max(1.0f, 8 * k), house_text);
    disc(c, 210 * k, 188 * k, std::max(1.5f, 15 * k), house_accent);
    disc(c, 210 * k, 188 * k, std::max(0.6f, 6 * k), rgb(20, 20, 20));

    // The lens.
    const point lens{128 * k, 106 * k};
    disc(c, lens.x, lens.y, 74 * k, rgb(16, 16, 16));
    ring(c, lens.x, lens.y, 62 * k, std::max(1.5f, 20 * k), house_accent);
    ring(c, lens.x, lens.y, 44 * k, std::max(0.8f, 3 * k), rgb(70, 70, 70));
    disc(c, lens.x, lens.y, 16 * k, house_accent);
    disc(c, lens.x - 22 * k, lens.y - 22 * k, std::max(0.8f, 8 * k), house_light);
}

void draw_logo(canvas& c) {
    // Wordmark with the lens as its O, and below it STUDIO beside a track
    // line that ends in an orange fix.
    const float cap = 27;
    const float weight = 4.0f;
    const float tracking = 0.2f;
    const float x = 6;
    const float y = 7;
    const float wide = letter(c, "TREVALON", x, y, cap, weight, tracking, house_light, true);

    const float small = 8;
    const float small_weight = 1.6f;
    const float sy = y + cap + 11;
    const float sw = letter_width("STUDIO", small, small_weight, 0.55f);
    const float sx = x + wide - sw;
    letter(c, "STUDIO", sx, sy, small, small_weight, 0.55f, house_text);

    const float ly = sy + small / 2;
    polyline dots;
    for (float px = x + 1; px < sx - 12; px += 6) {
        stroke(c, {{{px, ly}, {px + 2.5f, ly}}}, 1.4f, house_text, 0.55f);
    }
    disc(c, sx - 7, ly, 2.4f, house_accent);
}

// A smooth height field; the page background shows its contour lines like
// a faint topographic map under the pages' content: a sum of round hills and
// a slight tilt. The contour lines need the height at every pixel centre and
// half a pixel to each side, five exponentials per hill and pixel when done
// directly, which was a good part of the studio's start; each hill is
// exp(-dx^2) * exp(-dy^2), so the field keeps both factors for every half
// pixel of the picture's columns and rows and multiplies them.
class terrain_field {
public:
    terrain_field(int width, int height) : columns_(size_t(2 * width + 4)) {
        const size_t rows = size_t(2 * height + 4);
        for (const hill& h : hills) {
            std::vector<float> ex(columns_), ey(rows);
            for (size_t k = 0; k < columns_; ++k) {
                const float dx = (float(k) * 0.5f - h.x) / h.r;
                ex[k] = h.h * std::exp(-dx * dx);
            }
            for (size_t k = 0; k < rows; ++k) {
                const float dy = (float(k) * 0.5f - h.y) / h.r;
                ey[k] = std::exp(-dy * dy);
            }
            ex_.push_back(std::move(ex));
            ey_.push_back(std::move(ey));
        }
    }

    // The height at (x, y), both multiples of half a pixel inside the
    // picture or half a pixel beyond its edges.
    float operator()(float x, float y) const {
        // x and y are not negative: adding a half and truncating rounds.
        const size_t kx = std::min(size_t(std::max(x * 2 + 0.5f, 0.0f)), columns_ - 1);
        const size_t ky = std::min(size_t(std::max(y * 2 + 0.5f, 0.0f)), ey_[0].size() - 1);
        float v = 0;
        for (size_t i = 0; i < ex_.size(); ++i)
            v += ex_[i][kx] * ey_[i][ky];
        return v + 0.0006f * x;
    }

private:
    struct hill {
        float x, y, r, h;
    };
    static constexpr hill hills[] = {
        {140, 260, 210, 1.0f},  {560, 40, 260, 1.2f},  {820, 300, 170, 0.8f},
        {380, 330, 120, -0.5f}, {700, 180, 90, 0.35f},
    };
    size_t columns_;
    std::vector<std::vector<float>> ex_, ey_;
};

void draw_page_background(canvas& c) {
    const float h = float(c.height());
    c.clear(house_background);
    c.fill(
        {0, 0, float(c.width()), h}, [](float, float) { return -1.0f; },
        [&](float, float y) {
            const float t = y / h;
            return mix(rgb(34, 34, 34), rgb(24, 24, 24), t);
        });

    // Contour lines every 0.09 units of height, one pixel wide: the distance
    // to the nearest level divided by the slope gives pixels.
    const float step = 0.09f;
    const terrain_field terrain(c.width(), c.height());
    c.fill(
        {0, 0, float(c.width()), h},
        [&](float x, float y) {
            const float v = terrain(x, y);
            const float gx = (terrain(x + 0.5f, y) - terrain(x - 0.5f, y));
            const float gy = (terrain(x, y + 0.5f) - terrain(x, y - 0.5f));
            const float slope = std::max(std::sqrt(gx * gx + gy * gy), 1e-5f);
            const float f = v / step - std::floor(v / step);
            const float level = std::min(f, 1 - f) * step;
            return level / slope - 0.5f;
        },
        rgb(255, 255, 255), 0.045f);

    // A faint recorded track crossing the map, dashed, ending in a fix.
    polyline track{{-10, 300}};
    bezier(track, {160, 250}, {260, 330}, {420, 270}, 64);
    bezier(track, {560, 215}, {640, 300}, {780, 210}, 64);
    bezier(track, {830, 178}, {870, 150}, {910, 140}, 32);
    float run = 0;
    for (size_t i = 1; i < track.size(); ++i) {
        const float seg = std::hypot(track[i].x - track[i - 1].x, track[i].y - track[i - 1].y);
        if (std::fmod(run, 14.0f) < 8.0f) {
            stroke(c, {{track[i - 1], track[i]}}, 1.6f, house_accent, 0.10f);
        }
        run += seg;
    }
}

void draw_play_pause(canvas& c, bool play) {
    // Opaque: these sit on the player's orange control bar.
    c.clear(player_bar);
    const colour glyph_colour = rgb(24, 24, 24);
    if (play) {
        const std::vector<point> tri{{6, 4}, {16, 10}, {6, 16}};
        c.fill(
            {5, 3, 17, 17}, [&](float x, float y) { return sd_convex(x, y, tri); }, glyph_colour);
    } else {
        const box a{5, 4, 8.5f, 16}, b{11.5f, 4, 15, 16};
        c.fill(
            a, [&](float x, float y) { return sd_round_box(x, y, a, 1); }, glyph_colour);
        c.fill(
            b, [&](float x, float y) { return sd_round_box(x, y, b, 1); }, glyph_colour);
    }
}

void draw_round_mark(canvas& c, int kind) {
    const float m = c.width() / 2.0f;
    if (kind == 3) { // complete: orange disc, tick
        disc(c, m, m, 11, house_accent);
        stroke(c, {{{6.8f, 12.4f}, {10.2f, 15.8f}, {17.2f, 8.4f}}}, 2.6f, rgb(250, 244, 236));
        return;
    }
    // missing / delete (4) and close (2): dark disc, grey ring, cross.
    disc(c, m, m, 11, rgb(38, 38, 38));
    ring(c, m, m, 10.2f, 1.4f, kind == 2 ? house_light : house_text);
    const float a = 7.8f, b = 16.2f;
    stroke(c, {{{a, a}, {b, b}}, {{a, b}, {b, a}}}, 2.2f, kind == 2 ? house_light : house_text);
}

void draw_position_marker(canvas& c) {
    const std::vector<point> pin{{1, 1}, {16, 1}, {16, 12}, {8.5f, 20.5f}, {1, 12}};
    c.fill(
        {0, 0, 17, 21}, [&](float x, float y) { return sd_convex(x, y, pin) + 0.0f; },
        house_accent);
    stroke(c, {{{8.5f, 4}, {8.5f, 12}}}, 1.4f, rgb(40, 20, 4));
}

void draw_bar(canvas& c) {
    const box b{0, 0, 150, 5};
    c.fill(
        b, [&](float x, float y) { return sd_round_box(x, y, b, 2.5f); },
        [](float, float y) { return mix(rgb(96, 96, 96), rgb(58, 58, 58), y / 5); });
}

void draw_range_marker(canvas& c, bool start) {
    // A bracket: [ for the start, ] for the end.
    const float spine = start ? 2.5f : 6.5f;
    const float foot = start ? 7.5f : 1.5f;
    stroke(c, {{{foot, 2}, {spine, 2}, {spine, 27}, {foot, 27}}}, 3.0f, house_accent);
}

void draw_caption(canvas& c, int part) {
    const float w = float(c.width());
    const float h = float(c.height());
    const box panel{0, 0, w, h};
    c.clear(house_background);
    c.fill(
        panel, [&](float x, float y) { return sd_round_box(x, y, panel, 4); },
        [&](float, float y) { return mix(rgb(46, 46, 46), rgb(33, 33, 33), y / h); });
    c.fill(
        {0, 0, w, 1}, [&](float, float y) { return y < 1 ? -1.0f : 1.0f; }, rgb(64, 64, 64), 0.9f);
    // An orange rule along the bottom ties the three parts together; the left
    // part carries the marker at its start.
    c.fill(
        {0, h - 2, w, h}, [&](float, float y) { return y >= h - 2 ? -1.0f : 1.0f; }, house_accent,
        0.85f);
    if (part == 11) {
        const std::vector<point> chevron{{9, 7}, {15, 12}, {9, 17}};
        stroke(c, {chevron}, 2.0f, house_accent);
    }
}

int base_number(int number) {
    return number >= 10063 && number <= 10073 ? number - 10060 : number;
}

} // namespace

void house_art_picture_size(int number, int* width, int* height) {
    static const int sizes[14][2] = {
        {20, 20}, {20, 20}, {24, 24}, {24, 24}, {24, 24},  {226, 60}, {900, 350},
        {17, 21}, {150, 5}, {9, 29},  {9, 29},  {211, 24}, {176, 24}, {199, 24},
    };
    const int n = base_number(number);
    if (n < 0 || n > 13) {
        *width = 0;
        *height = 0;
        return;
    }
    *width = sizes[n][0];
    *height = sizes[n][1];
}

art_image house_art_picture(int number) {
    int w = 0;
    int h = 0;
    house_art_picture_size(number, &w, &h);
    if (w == 0) {
        return {};
    }
    const int n = base_number(number);
    canvas c(w, h);
    bool alpha = true;
    switch (n) {
    case 0:
    case 1:
        draw_play_pause(c, n == 0);
        alpha = false;
        break;
    case 2:
    case 3:
    case 4:
        draw_round_mark(c, n);
        break;
    case 5:
        draw_logo(c);
        break;
    case 6:
        draw_page_background(c);
        alpha = false;
        break;
    case 7:
        draw_position_marker(c);
        break;
    case 8:
        draw_bar(c);
        break;
    case 9:
    case 10:
        draw_range_marker(c, n == 9);
        break;
    default:
        draw_caption(c, n);
        break;
    }
    return c.finish(alpha);
}

art_image house_art_icon(int size) {
    size = std::clamp(size, 16, 1024);
    canvas c(size, size);
    draw_icon(c);
    return c.finish(true);
}

const std::vector<int>& house_art_icon_sizes() {
    static const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256};
    return sizes;
}
