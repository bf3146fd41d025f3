#include "video_frame.h"
#include "yuv_blend.h"

#include <SDL.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

struct surface_deleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_deleter>;

// A picture whose bytes in memory are R, G, B, A.
surface_ptr make_rgba(int w, int h) {
    surface_ptr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    EXPECT_NE(s, nullptr) << SDL_GetError();
    return s;
}

void put(SDL_Surface* s, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void fill(SDL_Surface* s, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            put(s, x, y, r, g, b, a);
}

// A frame with recognisable planes: Y, U and V set to the given values.
std::unique_ptr<video_frame> make_frame(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    auto f = std::make_unique<video_frame>(w, h, 0.0, 0);
    for (int r = 0; r < h; ++r)
        std::memset(f->data(0) + r * f->linesize(0), y, w);
    for (int r = 0; r < (h + 1) / 2; ++r) {
        std::memset(f->data(1) + r * f->linesize(1), u, (w + 1) / 2);
        std::memset(f->data(2) + r * f->linesize(2), v, (w + 1) / 2);
    }
    return f;
}

uint8_t Y(const video_frame& f, int x, int y) {
    return f.data(0)[y * f.linesize(0) + x];
}
uint8_t U(const video_frame& f, int x, int y) {
    return f.data(1)[y / 2 * f.linesize(1) + x / 2];
}
uint8_t V(const video_frame& f, int x, int y) {
    return f.data(2)[y / 2 * f.linesize(2) + x / 2];
}

// The planes' visible samples, to compare a whole frame before and after.
std::vector<uint8_t> snapshot(const video_frame& f) {
    std::vector<uint8_t> out;
    for (int r = 0; r < f.height(); ++r)
        out.insert(out.end(), f.data(0) + r * f.linesize(0),
                   f.data(0) + r * f.linesize(0) + f.width());
    for (int p = 1; p < 3; ++p)
        for (int r = 0; r < (f.height() + 1) / 2; ++r)
            out.insert(out.end(), f.data(p) + r * f.linesize(p),
                       f.data(p) + r * f.linesize(p) + (f.width() + 1) / 2);
    return out;
}

// The blend's rules written out with real numbers. Every exact value is a
// multiple of 1/1000 or 1/255, so nudging by far less than that before
// truncating removes binary rounding error and gives the truncation of the
// exact value.
int trunc_exact(double v) {
    return static_cast<int>(v + 1e-9);
}
int ref_luma(int r, int g, int b) {
    return trunc_exact(0.299 * r + 0.587 * g + 0.114 * b);
}
int ref_u(int b, int y) {
    return trunc_exact(128 + 0.565 * (b - y));
}
int ref_v(int r, int y) {
    return trunc_exact(128 + 0.713 * (r - y));
}
int ref_mix(int alpha, int n, int o) {
    const double a = alpha / 255.0;
    return trunc_exact(a * n + (1 - a) * o);
}

TEST(blend_surface, transparent_pixels_change_nothing) {
    auto frame = make_frame(32, 16, 40, 90, 160);
    auto picture = make_rgba(8, 6);
    fill(picture.get(), 255, 255, 255, 0);
    const auto before = snapshot(*frame);
    EXPECT_TRUE(frame->blend_surface(picture.get(), 4, 4));
    EXPECT_EQ(snapshot(*frame), before);
    EXPECT_EQ(frame->overlay_drawn(), 1);
}

TEST(blend_surface, opaque_white_sets_chroma_only_at_even_positions) {
    struct position_case {
        int x, y;
        bool chroma;
    };
    for (const position_case pc :
         {position_case{2, 2, true}, position_case{3, 2, false}, position_case{2, 3, false},
          position_case{3, 3, false}, position_case{0, 0, true}}) {
        SCOPED_TRACE(testing::Message() << pc.x << "," << pc.y);
        auto frame = make_frame(8, 8, 16, 50, 60);
        auto white = make_rgba(1, 1);
        fill(white.get(), 255, 255, 255, 255);
        const auto before = snapshot(*frame);
        ASSERT_TRUE(frame->blend_surface(white.get(), pc.x, pc.y));
        EXPECT_EQ(Y(*frame, pc.x, pc.y), 255);
        EXPECT_EQ(U(*frame, pc.x, pc.y), pc.chroma ? 128 : 50);
        EXPECT_EQ(V(*frame, pc.x, pc.y), pc.chroma ? 128 : 60);
        // Nothing else moved.
        auto after = snapshot(*frame);
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i)
            changed += after[i] != before[i];
        EXPECT_EQ(changed, pc.chroma ? 3 : 1);
    }
}

TEST(blend_surface, half_alpha_colour) {
    // R 200, G 100, B 50: Y = 59.8 + 58.7 + 5.7 = 124.2 -> 124,
    // U = 128 + 0.565 (50 - 124) = 86.19 -> 86, V = 128 + 0.713 (200 - 124) =
    // 182.188 -> 182. With a = 128/255 over Y 16, U 128, V 128:
    // Y 70.21 -> 70, U 106.92 -> 106, V 155.11 -> 155.
    auto frame = make_frame(4, 4, 16, 128, 128);
    auto picture = make_rgba(2, 2);
    fill(picture.get(), 200, 100, 50, 128);
    ASSERT_TRUE(frame->blend_surface(picture.get(), 0, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Y(*frame, x, y), 70);
    EXPECT_EQ(U(*frame, 0, 0), 106);
    EXPECT_EQ(V(*frame, 0, 0), 155);
    EXPECT_EQ(Y(*frame, 2, 2), 16);
    EXPECT_EQ(U(*frame, 2, 2), 128);
}

TEST(blend_surface, refuses_a_picture_passing_the_right_edge) {
    auto frame = make_frame(64, 16, 16, 128, 128);
    auto picture = make_rgba(10, 4);
    fill(picture.get(), 255, 0, 0, 255);
    const auto before = snapshot(*frame);
    EXPECT_FALSE(frame->blend_surface(picture.get(), 55, 0));
    EXPECT_EQ(snapshot(*frame), before);
    EXPECT_EQ(frame->overlay_drawn(), 0);
    // Ending exactly at the edge is drawn.
    EXPECT_TRUE(frame->blend_surface(picture.get(), 54, 0));
    EXPECT_EQ(Y(*frame, 63, 0), ref_luma(255, 0, 0));
    EXPECT_EQ(frame->overlay_drawn(), 1);
}

TEST(blend_surface, refuses_positions_outside_the_frame) {
    auto frame = make_frame(16, 16, 16, 128, 128);
    auto picture = make_rgba(4, 4);
    fill(picture.get(), 255, 255, 255, 255);
    const auto before = snapshot(*frame);
    EXPECT_FALSE(frame->blend_surface(picture.get(), -1, 0));
    EXPECT_FALSE(frame->blend_surface(picture.get(), 0, -1));
    EXPECT_FALSE(frame->blend_surface(picture.get(), 0, 17));
    SDL_Rect outside{-2, 0, 2, 2};
    EXPECT_FALSE(frame->blend_surface(picture.get(), 0, 0, &outside, false));
    EXPECT_EQ(snapshot(*frame), before);
    EXPECT_EQ(frame->overlay_drawn(), 0);
    // y equal to the height passes the check and draws no row.
    EXPECT_TRUE(frame->blend_surface(picture.get(), 0, 16));
    EXPECT_EQ(snapshot(*frame), before);
}

TEST(blend_surface, positions_at_the_ends_of_the_32_bit_range_are_refused) {
    // x + w past INT32_MAX would wrap round to a small number and pass a
    // 32-bit check; every such place lies off the frame.
    auto frame = make_frame(64, 48, 16, 128, 128);
    auto picture = make_rgba(20, 6);
    fill(picture.get(), 255, 255, 255, 255);
    const auto before = snapshot(*frame);
    struct place {
        int32_t x, y;
    };
    for (const place& p :
         {place{INT32_MAX - 10, 0}, place{INT32_MAX, 0}, place{INT32_MAX - 19, 0},
          place{0, INT32_MAX - 10}, place{0, INT32_MAX}, place{INT32_MAX - 10, INT32_MAX - 10},
          place{INT32_MIN, 0}, place{0, INT32_MIN}, place{-5, 0}, place{0, -5}, place{-5, -5},
          place{INT32_MIN + 10, 4}}) {
        EXPECT_FALSE(frame->blend_surface(picture.get(), p.x, p.y)) << p.x << "," << p.y;
        SDL_Rect whole{0, 0, INT32_MAX, INT32_MAX}; // cut to the picture first
        EXPECT_FALSE(frame->blend_surface(picture.get(), p.x, p.y, &whole, true))
            << p.x << "," << p.y;
    }
    EXPECT_EQ(snapshot(*frame), before);
    EXPECT_EQ(frame->overlay_drawn(), 0);
    // The same picture in the frame is drawn.
    EXPECT_TRUE(frame->blend_surface(picture.get(), 44, 42));
    EXPECT_EQ(Y(*frame, 63, 47), 255);
}

TEST(blend_surface, clips_rows_past_the_bottom) {
    auto frame = make_frame(16, 31, 16, 128, 128);
    auto picture = make_rgba(4, 8);
    fill(picture.get(), 255, 255, 255, 255);
    ASSERT_TRUE(frame->blend_surface(picture.get(), 2, 28));
    EXPECT_EQ(Y(*frame, 2, 27), 16);
    for (int y = 28; y < 31; ++y)
        EXPECT_EQ(Y(*frame, 5, y), 255) << y;
    // The odd height's last chroma row is the half-row block of row 30.
    EXPECT_EQ(U(*frame, 2, 30), 128);
    EXPECT_EQ(V(*frame, 4, 30), 128);
}

TEST(blend_surface, source_rectangle_beyond_the_picture_is_cut) {
    auto frame = make_frame(16, 16, 16, 128, 128);
    auto picture = make_rgba(4, 4);
    fill(picture.get(), 0, 0, 0, 0);
    put(picture.get(), 3, 3, 255, 255, 255, 255);
    SDL_Rect corner{3, 3, 10, 10}; // only one pixel lies inside the picture
    ASSERT_TRUE(frame->blend_surface(picture.get(), 6, 6, &corner, false));
    EXPECT_EQ(Y(*frame, 6, 6), 255);
    EXPECT_EQ(Y(*frame, 7, 6), 16);
    EXPECT_EQ(Y(*frame, 6, 7), 16);
}

TEST(blend_surface, convert_flag_reads_other_layouts) {
    // ARGB8888 keeps B, G, R, A in memory on this machine; read as R, G, B, A
    // without conversion, red and blue change places.
    surface_ptr argb(SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888));
    ASSERT_NE(argb, nullptr);
    SDL_FillRect(argb.get(), nullptr, SDL_MapRGBA(argb->format, 250, 20, 10, 255));
    const int y_right = ref_luma(250, 20, 10);
    const int y_swapped = ref_luma(10, 20, 250);
    ASSERT_NE(y_right, y_swapped);

    auto converted = make_frame(4, 4, 16, 128, 128);
    SDL_Rect all{0, 0, 2, 2};
    ASSERT_TRUE(converted->blend_surface(argb.get(), 0, 0, &all, true));
    EXPECT_EQ(Y(*converted, 1, 1), y_right);
    EXPECT_EQ(U(*converted, 0, 0), ref_u(10, y_right));
    EXPECT_EQ(V(*converted, 0, 0), ref_v(250, y_right));

    auto raw = make_frame(4, 4, 16, 128, 128);
    ASSERT_TRUE(raw->blend_surface(argb.get(), 0, 0, &all, false));
    EXPECT_EQ(Y(*raw, 1, 1), y_swapped);

    // A picture without alpha (24 bits) is always converted: opaque.
    surface_ptr rgb(SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 24, SDL_PIXELFORMAT_RGB24));
    ASSERT_NE(rgb, nullptr);
    SDL_FillRect(rgb.get(), nullptr, SDL_MapRGB(rgb->format, 250, 20, 10));
    auto from_rgb = make_frame(4, 4, 16, 128, 128);
    ASSERT_TRUE(from_rgb->blend_surface(rgb.get(), 2, 2));
    EXPECT_EQ(Y(*from_rgb, 3, 3), y_right);
    EXPECT_EQ(U(*from_rgb, 2, 2), ref_u(10, y_right));
}

TEST(blend_surface, random_picture_matches_the_rules_everywhere) {
    std::mt19937 rng(1234);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    for (int trial = 0; trial < 4; ++trial) {
        const int fw = 41 + trial, fh = 33 + trial;
        auto frame = make_frame(fw, fh, 0, 0, 0);
        for (int p = 0; p < 3; ++p)
            for (int r = 0; r < (p ? (fh + 1) / 2 : fh); ++r)
                for (int c = 0; c < (p ? (fw + 1) / 2 : fw); ++c)
                    frame->data(p)[r * frame->linesize(p) + c] = byte();
        auto picture = make_rgba(30, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 30; ++x) {
                // Plenty of the two special alphas as well as everything between.
                const uint8_t pick = byte();
                const uint8_t a = pick < 40 ? 0 : pick < 80 ? 255 : byte();
                put(picture.get(), x, y, byte(), byte(), byte(), a);
            }
        const auto before = snapshot(*frame);
        const int x0 = 3 + trial, yy0 = 4 + trial; // odd and even origins
        SDL_Rect src{2, 1, 27, 39};
        ASSERT_TRUE(frame->blend_surface(picture.get(), x0, yy0, &src, false));

        // Expected planes, built from the rules pixel by pixel.
        auto expected = make_frame(fw, fh, 0, 0, 0);
        // Start from the same samples.
        size_t k = 0;
        for (int r = 0; r < fh; ++r)
            for (int c = 0; c < fw; ++c)
                expected->data(0)[r * expected->linesize(0) + c] = before[k++];
        for (int p = 1; p < 3; ++p)
            for (int r = 0; r < (fh + 1) / 2; ++r)
                for (int c = 0; c < (fw + 1) / 2; ++c)
                    expected->data(p)[r * expected->linesize(p) + c] = before[k++];
        for (int r = 0; r < src.h && yy0 + r < fh; ++r)
            for (int i = 0; i < src.w; ++i) {
                const uint8_t* s = static_cast<const uint8_t*>(picture->pixels) +
                                   (src.y + r) * picture->pitch + (src.x + i) * 4;
                if (s[3] == 0)
                    continue;
                const int fx = x0 + i, fy = yy0 + r;
                const int yv = ref_luma(s[0], s[1], s[2]);
                uint8_t& luma = expected->data(0)[fy * expected->linesize(0) + fx];
                luma = static_cast<uint8_t>(ref_mix(s[3], yv, luma));
                if (fx % 2 == 0 && fy % 2 == 0) {
                    uint8_t& u = expected->data(1)[fy / 2 * expected->linesize(1) + fx / 2];
                    uint8_t& v = expected->data(2)[fy / 2 * expected->linesize(2) + fx / 2];
                    u = static_cast<uint8_t>(ref_mix(s[3], ref_u(s[2], yv), u));
                    v = static_cast<uint8_t>(ref_mix(s[3], ref_v(s[0], yv), v));
                }
            }
        EXPECT_EQ(snapshot(*frame), snapshot(*expected)) << "trial " << trial;
    }
}

// The same over every input, through blend_surface's own row loops (which
// are vectorised): luma of every colour, chroma of every colour and every
// alpha mix of every pair of samples.
TEST(blend_surface, every_input_through_the_row_loops) {
    // Luma and chroma: one opaque picture per red value; pixel (2g, 2b) holds
    // (r, g, b), so each colour lands on an even column of an even row.
    auto frame = make_frame(512, 512, 0, 0, 0);
    auto picture = make_rgba(512, 512);
    int bad_luma = 0, bad_u = 0, bad_v = 0;
    for (int r = 0; r < 256; ++r) {
        for (int b = 0; b < 256; ++b)
            for (int g = 0; g < 256; ++g) {
                put(picture.get(), 2 * g, 2 * b, r, g, b, 255);
                put(picture.get(), 2 * g + 1, 2 * b, 0, 0, 0, 0);
                put(picture.get(), 2 * g, 2 * b + 1, 0, 0, 0, 0);
                put(picture.get(), 2 * g + 1, 2 * b + 1, 0, 0, 0, 0);
            }
        ASSERT_TRUE(frame->blend_surface(picture.get(), 0, 0));
        for (int b = 0; b < 256; ++b)
            for (int g = 0; g < 256; ++g) {
                const int y = ref_luma(r, g, b);
                bad_luma += Y(*frame, 2 * g, 2 * b) != y;
                bad_u += U(*frame, 2 * g, 2 * b) != ref_u(b, y);
                bad_v += V(*frame, 2 * g, 2 * b) != ref_v(r, y);
            }
    }
    EXPECT_EQ(bad_luma, 0);
    EXPECT_EQ(bad_u, 0);
    EXPECT_EQ(bad_v, 0);

    // Mix: grey n (whose luma is n) at column n over a frame whose row o holds
    // luma o, for every alpha.
    auto grey = make_rgba(256, 256);
    int bad_mix = 0;
    for (int a = 0; a < 256; ++a) {
        auto target = make_frame(256, 256, 0, 0, 0);
        for (int o = 0; o < 256; ++o)
            std::memset(target->data(0) + o * target->linesize(0), o, 256);
        for (int o = 0; o < 256; ++o)
            for (int n = 0; n < 256; ++n)
                put(grey.get(), n, o, n, n, n, a);
        ASSERT_TRUE(target->blend_surface(grey.get(), 0, 0));
        for (int o = 0; o < 256; ++o)
            for (int n = 0; n < 256; ++n)
                bad_mix += Y(*target, n, o) != ref_mix(a, n, o);
    }
    EXPECT_EQ(bad_mix, 0);
}

// The integer forms against the truncation of the exact values, over every
// colour and every alpha mix.
TEST(yuv_blend, integer_arithmetic_matches_exact_truncation) {
    int bad_luma = 0, bad_u = 0, bad_v = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const int y = ref_luma(r, g, b);
                const uint32_t yi = yuv_luma(r, g, b);
                bad_luma += static_cast<int>(yi) != y;
                bad_u += static_cast<int>(yuv_chroma_u(b, yi)) != ref_u(b, y);
                bad_v += static_cast<int>(yuv_chroma_v(r, yi)) != ref_v(r, y);
            }
    EXPECT_EQ(bad_luma, 0);
    EXPECT_EQ(bad_u, 0);
    EXPECT_EQ(bad_v, 0);

    int bad_mix = 0;
    for (int a = 0; a < 256; ++a)
        for (int n = 0; n < 256; ++n)
            for (int o = 0; o < 256; ++o)
                bad_mix += static_cast<int>(yuv_mix(a, n, o)) != ref_mix(a, n, o);
    EXPECT_EQ(bad_mix, 0);
}

} // namespace

namespace {

// A decoder-like picture of random samples (its own buffers, as a decoder's
// pool hands them out).
AVFrame* random_decoded(int w, int h, std::mt19937* rng) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < (p ? (h + 1) / 2 : h); ++r)
            for (int c = 0; c < (p ? (w + 1) / 2 : w); ++c)
                f->data[p][r * f->linesize[p] + c] = static_cast<uint8_t>((*rng)() & 0xFF);
    return f;
}

std::vector<uint8_t> picture_samples(const AVFrame* f) {
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? (f->height + 1) / 2 : f->height;
        const int cols = p ? (f->width + 1) / 2 : f->width;
        for (int r = 0; r < rows; ++r)
            out.insert(out.end(), f->data[p] + r * f->linesize[p],
                       f->data[p] + r * f->linesize[p] + cols);
    }
    return out;
}

struct draw {
    int x, y, w, h;
};

struct shared_case {
    const char* name;
    int width, height;
    std::vector<draw> draws;
};

} // namespace

// Drawing on a picture the decoder still holds keeps only the rectangles
// drawn in beside it (patches), and the picture read back is the one drawing
// into a copy gives, byte for byte: apart, overlapping, one inside another,
// a rectangle joining two patches, odd positions and sizes, the bottom rows
// clipped, the last column of an odd width. The decoder's picture is never
// changed, and the patches put together with it on another thread (as a
// group encoder's worker does) give the same picture in the encoder's
// strides.
TEST(blend_surface, drawing_on_a_shared_picture_equals_drawing_on_a_copy) {
    const std::vector<shared_case> cases = {
        {"apart", 64, 48, {{2, 2, 10, 6}, {40, 30, 12, 9}}},
        {"overlapping", 64, 48, {{3, 5, 20, 11}, {15, 9, 21, 13}}},
        {"inside another", 64, 48, {{4, 4, 40, 30}, {9, 11, 7, 5}, {5, 4, 3, 2}}},
        {"joining two", 64, 48, {{1, 1, 9, 9}, {30, 1, 9, 9}, {7, 3, 26, 3}}},
        {"chain of three", 64, 48, {{0, 0, 6, 6}, {11, 11, 6, 6}, {5, 5, 7, 7}, {16, 16, 5, 5}}},
        {"odd frame, odd edges", 65, 47, {{63, 0, 2, 5}, {0, 45, 9, 2}, {60, 44, 5, 3}}},
        {"clipped at the bottom", 33, 17, {{1, 12, 11, 20}, {5, 16, 3, 9}}},
        {"whole frame", 33, 17, {{0, 0, 33, 17}, {3, 3, 4, 4}}},
        {"one pixel", 31, 19, {{7, 9, 1, 1}, {8, 9, 1, 1}, {30, 18, 1, 1}}},
    };
    std::mt19937 rng(99);
    for (const shared_case& c : cases) {
        SCOPED_TRACE(c.name);
        AVFrame* decoded = random_decoded(c.width, c.height, &rng);
        const std::vector<uint8_t> decoded_before = picture_samples(decoded);
        std::vector<surface_ptr> pictures;
        for (const draw& d : c.draws) {
            pictures.push_back(make_rgba(d.w, d.h));
            for (int y = 0; y < d.h; ++y)
                for (int x = 0; x < d.w; ++x) {
                    const uint8_t pick = static_cast<uint8_t>(rng() & 0xFF);
                    const uint8_t a = pick < 50 ? 0 : pick < 100 ? 255 : (rng() & 0xFF);
                    put(pictures.back().get(), x, y, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, a);
                }
        }
        // The reference: a copy of the frame's own, drawn in place.
        video_frame copy(c.width, c.height, decoded->data, decoded->linesize, AV_PIX_FMT_YUV420P, 0,
                         0);
        ASSERT_TRUE(copy.writable());
        video_frame shared(decoded, 0, 0);
        video_frame handed_on(decoded, 0, 0);
        for (size_t i = 0; i < c.draws.size(); ++i) {
            const draw& d = c.draws[i];
            const bool drawn = copy.blend_surface(pictures[i].get(), d.x, d.y);
            EXPECT_EQ(shared.blend_surface(pictures[i].get(), d.x, d.y), drawn) << i;
            EXPECT_EQ(handed_on.blend_surface(pictures[i].get(), d.x, d.y), drawn) << i;
        }
        EXPECT_EQ(shared.overlay_drawn(), copy.overlay_drawn());
        EXPECT_FALSE(shared.writable()); // nothing copied yet
        EXPECT_EQ(picture_samples(decoded), decoded_before);

        // Read back: copied once, the patches in.
        EXPECT_EQ(snapshot(shared), snapshot(copy));
        EXPECT_TRUE(shared.writable());
        EXPECT_EQ(picture_samples(decoded), decoded_before);

        // Put together elsewhere.
        const AVFrame* undrawn = handed_on.unsettled_picture();
        EXPECT_EQ(undrawn->data[0], decoded->data[0]);
        std::unique_ptr<picture_patches> patches = handed_on.take_patches();
        ASSERT_NE(patches, nullptr);
        EXPECT_FALSE(patches->empty());
        AVFrame* together = nullptr;
        std::thread worker([&] { together = patches->apply(undrawn); });
        worker.join();
        ASSERT_NE(together, nullptr);
        int32_t luma = 0, chroma = 0;
        video_frame::encoder_strides(c.width, &luma, &chroma);
        EXPECT_EQ(together->linesize[0], luma);
        EXPECT_EQ(together->linesize[1], chroma);
        EXPECT_EQ(together->linesize[2], chroma);
        EXPECT_EQ(picture_samples(together), snapshot(copy));
        // The frame handed on is left with the picture as decoded.
        EXPECT_EQ(handed_on.take_patches(), nullptr);
        EXPECT_EQ(snapshot(handed_on), decoded_before);
        EXPECT_EQ(picture_samples(decoded), decoded_before);
        av_frame_free(&together);
        av_frame_free(&decoded);
    }
}

// A picture the decoder lets go of while patches wait is still read back
// with everything drawn, in the order drawn: later drawing goes into the
// patches too, not into the picture under them.
TEST(blend_surface, a_picture_let_go_of_while_patches_wait_keeps_the_order_of_drawing) {
    std::mt19937 rng(7);
    AVFrame* decoded = random_decoded(40, 30, &rng);
    video_frame copy(40, 30, decoded->data, decoded->linesize, AV_PIX_FMT_YUV420P, 0, 0);
    video_frame shared(decoded, 0, 0);
    auto red = make_rgba(10, 10), blue = make_rgba(10, 10);
    fill(red.get(), 255, 0, 0, 200);
    fill(blue.get(), 0, 0, 255, 120);
    ASSERT_TRUE(copy.blend_surface(red.get(), 4, 4));
    ASSERT_TRUE(shared.blend_surface(red.get(), 4, 4));
    av_frame_free(&decoded); // the frame is now the picture's only holder
    ASSERT_TRUE(copy.blend_surface(blue.get(), 9, 9));
    ASSERT_TRUE(shared.blend_surface(blue.get(), 9, 9));
    EXPECT_EQ(snapshot(shared), snapshot(copy));
}
