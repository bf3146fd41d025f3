// The preview player's engine on a 1280 x 720 recording from make-recording,
// with the sound going to SDL's dummy driver (which takes it at the real
// rate): CPU time of playing 20 s (the whole process, all threads), and the
// time from a paused seek to the new picture being shown.
//
// Playing is measured with and without the ITA skin drawn onto the pictures
// (the edit page's preview).
//
// Expectations: playback well under one core (cpu_per_second < 1), with the
// overlay within 1.3 times the CPU without it and no picture dropped; a seek
// shows its picture in under 150 ms.
#include "player_engine.h"
#include "run_program.h"
#include "temp_dir.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int k_seconds = 20;

// Polls until the condition holds or the time-out passes.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const std::string& hd_recording() {
    static temp_dir dir;
    static const std::string path = [] {
        const std::string p = dir.path() + "/hd.mov";
        const program_result made =
            run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording",
                        {p, "--seconds", std::to_string(k_seconds), "--size", "hd"});
        return made.status == 0 ? p : std::string();
    }();
    return path;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void setup() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Worker threads wait for the run gate.
    static const bool opened = [] {
        zuro_init();
        zuro_run();
        return true;
    }();
    (void)opened;
}

struct playback {
    double cpu = 0, wall = 0;
    int64_t shown = 0, dropped = 0;
    bool overlay_drawn = true;
};

// Plays the whole recording once into the edit page's picture area, with or
// without the ITA skin drawn onto every picture (as the edit page's preview
// draws it).
playback play_once(const std::string& movie, bool overlay) {
    playback p;
    player_engine engine;
    if (overlay) {
        preview_overlay& o = engine.enable_overlay();
        o.set_skin(std::string(TREVALON_PROGRAM_DIR) + "/skins/ITA");
    }
    engine.set_picture_size(436, 252);
    engine.open(movie);
    if (overlay)
        p.overlay_drawn = engine.overlay()->drawing() && engine.overlay()->has_track();
    wait_until([&] { return engine.pictures_shown() > 0; });
    const double cpu_before = process_cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    engine.play();
    wait_until([&] { return engine.paused(); }, 120000);
    p.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    p.cpu = process_cpu_seconds() - cpu_before;
    p.shown = engine.pictures_shown();
    p.dropped = engine.pictures_dropped();
    return p;
}

void report(benchmark::State& state, const playback& total) {
    const double runs = double(state.iterations());
    state.counters["cpu_per_second"] = total.cpu / runs / k_seconds;
    state.counters["wall_seconds"] = total.wall / runs;
    state.counters["pictures_shown"] = double(total.shown) / runs;
    state.counters["pictures_dropped"] = double(total.dropped) / runs;
}

void BM_Play20Seconds(benchmark::State& state) {
    setup();
    const std::string& movie = hd_recording();
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    playback total;
    for (auto _ : state) {
        const playback p = play_once(movie, false);
        total.cpu += p.cpu;
        total.wall += p.wall;
        total.shown += p.shown;
        total.dropped += p.dropped;
    }
    report(state, total);
}
BENCHMARK(BM_Play20Seconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same with the skin drawn onto every picture at the movie's size before
// it is scaled. Expectation: cpu_per_second within 1.3 times that without
// (overlay_cpu_ratio, from a run without the overlay made right before each
// run with it), no picture dropped.
void BM_Play20SecondsWithOverlay(benchmark::State& state) {
    setup();
    const std::string& movie = hd_recording();
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    playback total;
    double plain_cpu = 0;
    for (auto _ : state) {
        plain_cpu += play_once(movie, false).cpu;
        const playback p = play_once(movie, true);
        if (!p.overlay_drawn) {
            state.SkipWithError("the ITA skin draws nothing at 1280 x 720");
            return;
        }
        total.cpu += p.cpu;
        total.wall += p.wall;
        total.shown += p.shown;
        total.dropped += p.dropped;
    }
    report(state, total);
    state.counters["overlay_cpu_ratio"] = plain_cpu > 0 ? total.cpu / plain_cpu : 0;
}
BENCHMARK(BM_Play20SecondsWithOverlay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SeekToPicture(benchmark::State& state) {
    setup();
    const std::string& movie = hd_recording();
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    player_engine engine;
    engine.set_picture_size(436, 252);
    engine.open(movie);
    wait_until([&] { return engine.pictures_shown() > 0; });
    std::mt19937 random(11);
    // Whole frames (30 a second) away from the current picture.
    std::uniform_int_distribution<int> frame(0, k_seconds * 30 - 1);
    double worst = 0;
    for (auto _ : state) {
        double target = frame(random) * 1000.0 / 30.0;
        while (std::fabs(target - engine.shown_ms()) < 100)
            target = frame(random) * 1000.0 / 30.0;
        const int64_t before = engine.pictures_shown();
        const auto started = std::chrono::steady_clock::now();
        engine.seek(target);
        wait_until([&] {
            return engine.pictures_shown() > before && std::fabs(engine.shown_ms() - target) < 20;
        });
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        worst = std::max(worst, took);
        state.SetIterationTime(took);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_SeekToPicture)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
