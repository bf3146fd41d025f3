// Building the video catalogue of a card with 40 recordings of 1280 x 720
// (one still 5 s into each, kept at the tile's size of 268 x 158 as the
// select page shows them) against running "ffmpegthumbnailer" once per
// recording for stills of the same width. The recordings are copies of one
// 8 s camera-like movie made by tools/make-recording. Wall time per
// recording, and the bytes of still the catalogue holds per recording; the
// summary at the end prints the times and their ratio (thumbnailer / ours:
// above 1 means the catalogue is faster).
#include "spawn_program.h"
#include "video_catalogue.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int k_recordings = 40;

int run(const std::vector<std::string>& args) {
    return spawn_and_wait(args);
}

// The card, made once per run in a folder removed at exit.
class card {
public:
    static card& get() {
        static card c;
        return c;
    }
    bool ok() const { return ok_; }
    const std::string& dcim() const { return dcim_; }
    const std::vector<std::string>& movies() const { return movies_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    ~card() {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }

private:
    card() {
        char templ[] = "/tmp/trevalon-catalogue-bench-XXXXXX";
        if (!mkdtemp(templ))
            return;
        dir_ = templ;
        dcim_ = dir_ + "/DCIM";
        const std::string folder = dcim_ + "/100VXCAM";
        std::filesystem::create_directories(folder);
        const std::string first = folder + "/RIDE0000.TRM";
        std::fprintf(stderr, "making a 8 s 1280x720 recording...\n");
        if (run({std::string(TREVALON_PROGRAM_DIR) + "/make-recording", first, "--seconds", "8",
                 "--size", "hd", "--no-track"}) != 0)
            return;
        movies_.push_back(first);
        for (int i = 1; i < k_recordings; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/RIDE%04d.TRM", i);
            std::error_code ec;
            std::filesystem::copy_file(first, folder + name, ec);
            if (ec)
                return;
            movies_.push_back(folder + name);
        }
        ok_ = true;
    }
    std::string dir_, dcim_;
    std::vector<std::string> movies_;
    bool ok_ = false;
};

std::map<std::string, double>& timings() {
    static std::map<std::string, double> t;
    return t;
}

void BM_CatalogueBuild(benchmark::State& state) {
    card& c = card::get();
    if (!c.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        video_catalogue catalogue;
        const auto t0 = clock_type::now();
        const int n = catalogue.build(c.dcim());
        const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
        if (n != k_recordings) {
            state.SkipWithError("the catalogue missed recordings");
            return;
        }
        size_t still_bytes = 0;
        for (int i = 0; i < n; ++i)
            if (const rgb_image* still = catalogue.at(i)->thumbnail())
                still_bytes += still->pixels.size();
        state.counters["still_bytes"] = double(still_bytes) / n;
        state.SetIterationTime(s / k_recordings);
        total += s / k_recordings;
    }
    timings()["ours"] = total / double(state.iterations());
}

void BM_Ffmpegthumbnailer(benchmark::State& state) {
    card& c = card::get();
    if (!c.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    const std::string out = c.file("still.png");
    double total = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        for (const std::string& movie : c.movies()) {
            // -s: the width the catalogue keeps its stills at; -t: 5 s in.
            if (run({"ffmpegthumbnailer", "-i", movie, "-o", out, "-t", "00:00:05", "-s",
                     std::to_string(THUMBNAIL_STILL_WIDTH)}) != 0) {
                state.SkipWithError("ffmpegthumbnailer failed");
                return;
            }
        }
        const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
        state.SetIterationTime(s / k_recordings);
        total += s / k_recordings;
    }
    timings()["ffmpegthumbnailer"] = total / double(state.iterations());
}

BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Ffmpegthumbnailer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    zuro_init();
    zuro_run();
    av_log_set_level(AV_LOG_QUIET);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& t = timings();
    const auto a = t.find("ours"), b = t.find("ffmpegthumbnailer");
    if (a != t.end() && b != t.end())
        std::printf("per recording: catalogue %.1f ms   ffmpegthumbnailer %.1f ms   ratio "
                    "thumbnailer/ours %.2f\n",
                    a->second * 1000, b->second * 1000, b->second / a->second);
    return 0;
}
