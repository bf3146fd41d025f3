// blend_surface throughput: a 400 x 80 RGBA picture (the size of a typical
// skin widget) onto a 1280 x 720 frame, in megapixels of picture per second.
#include "video_frame.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <random>

namespace {

enum picture_kind { TEXT_LIKE = 0, OPAQUE = 1, HALF_ALPHA = 2, CONVERTED = 3 };

// TEXT_LIKE: rendered text over a transparent box: mostly transparent, with
// opaque strokes and anti-aliased edges.
SDL_Surface* make_picture(int kind) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 400, 80, 32, SDL_PIXELFORMAT_RGBA32);
    std::mt19937 rng(7);
    for (int y = 0; y < s->h; ++y) {
        uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < s->w; ++x, p += 4) {
            p[0] = static_cast<uint8_t>(rng());
            p[1] = static_cast<uint8_t>(rng());
            p[2] = static_cast<uint8_t>(rng());
            const unsigned pick = rng() % 100;
            switch (kind) {
            case TEXT_LIKE:
                p[3] = pick < 60 ? 0 : pick < 85 ? 255 : static_cast<uint8_t>(1 + rng() % 254);
                break;
            case OPAQUE:
                p[3] = 255;
                break;
            default:
                p[3] = 128;
                break;
            }
        }
    }
    return s;
}

void BM_blend_surface(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    SDL_Surface* picture = make_picture(kind);
    SDL_Surface* source = picture;
    if (kind == CONVERTED) // an ARGB picture, converted on every call
        source = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_ARGB8888, 0);
    video_frame frame(1280, 720, 0, 0);
    SDL_Rect all{0, 0, source->w, source->h};
    for (auto _ : state) {
        frame.blend_surface(source, 840, 600, &all, kind == CONVERTED);
        benchmark::DoNotOptimize(frame.data(0));
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(source->w) * source->h;
    state.counters["Mpx/s"] = benchmark::Counter(
        pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    if (source != picture)
        SDL_FreeSurface(source);
    SDL_FreeSurface(picture);
}

BENCHMARK(BM_blend_surface)
    ->Arg(TEXT_LIKE)
    ->Arg(OPAQUE)
    ->Arg(HALF_ALPHA)
    ->Arg(CONVERTED)
    ->ArgName("kind_text0_opaque1_half2_argb3");

} // namespace

BENCHMARK_MAIN();
