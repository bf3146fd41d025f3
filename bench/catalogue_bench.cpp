// Building the video catalogue of a card with 40 recordings of 1280 x 720
// (one still 5 s into each, kept at the tile's size of 134 x 79 as the
// select page shows them on a screen of normal density) against running "ffmpegthumbnailer" once
// per recording for stills of the same width. The recordings are copies of one 8 s camera-like
// movie made by tools/make-recording. Wall time per recording, and the bytes of still the catalogue
// holds per recording; the summary at the end prints the times and their ratio (thumbnailer / ours:
// above 1 means the catalogue is faster).
//
// Then the first page of a full card: 200 recordings of 1280 x 720 (links to
// one 6 s movie, so the run stays short and the disk cache holds them)
// built with 1, 2 and 8 workers and with the default number
// (video_catalogue::default_workers(), the cores this process may use):
// wall time and the memory the build takes at its peak (`peak_mb`, the
// resident size's high-water mark above where it started), against the goal
// of 1 s with 8 cores and 2 s with fewer; and 500 recordings with the
// default workers against the goal of 100 MB (`process_peak_mb`: the whole
// process's high-water mark, the benchmark and the libraries included). The
// summary prints each time and its ratio to the goal (below 1 meets it). Run
// it under taskset to see a machine of 2 or 8 cores.
#include "spawn_program.h"
#include "video_catalogue.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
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

// The first pages of a full card: `count` links to one short HD movie in
// a camera folder of their own; both cards share the movie, made once per
// run.
class full_card {
public:
    static constexpr int k_first_page = 200;
    static constexpr int k_big = 500;
    static full_card& get() {
        static full_card c;
        return c;
    }
    bool ok() const { return ok_; }
    std::string dcim(int count) const { return dir_ + "/" + std::to_string(count) + "/DCIM"; }
    ~full_card() {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }

private:
    full_card() {
        char templ[] = "/tmp/trevalon-catalogue-bench-XXXXXX";
        if (!mkdtemp(templ))
            return;
        dir_ = templ;
        const std::string movie = dir_ + "/ride.trm";
        std::fprintf(stderr, "making a 6 s 1280x720 recording...\n");
        if (run({std::string(TREVALON_PROGRAM_DIR) + "/make-recording", movie, "--seconds", "6",
                 "--size", "hd", "--no-track"}) != 0)
            return;
        for (const int count : {k_first_page, k_big}) {
            const std::string folder = dcim(count) + "/100VXCAM";
            std::filesystem::create_directories(folder);
            for (int i = 0; i < count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "/RIDE%04d.TRM", i);
                std::error_code ec;
                std::filesystem::create_hard_link(movie, folder + name, ec);
                if (ec)
                    std::filesystem::copy_file(movie, folder + name, ec);
                if (ec)
                    return;
            }
        }
        ok_ = true;
    }
    std::string dir_;
    bool ok_ = false;
};

// The cores this process may run on (taskset counts).
int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The goals of the first page: 1 s on 8 cores, 2 s on 2 (and on what lies
// between); 100 MB for 500 recordings.
double first_page_goal_s(int cores) {
    return cores >= 8 ? 1.0 : 2.0;
}
constexpr double k_memory_goal_mb = 100;

// The resident size now and its high-water mark, in MB (/proc/self/status).
double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stod(line.substr(key.size())) / 1024.0; // kB
    return 0;
}
// Starts the high-water mark again from the present resident size.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct full_build {
    double seconds = 0;
    double peak_mb = 0;
    double process_peak_mb = 0;
};
std::map<std::string, full_build>& full_builds() {
    static std::map<std::string, full_build> b;
    return b;
}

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
                     std::to_string(thumbnail_density() * THUMBNAIL_DRAWN_WIDTH)}) != 0) {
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

// range(0): the recordings, range(1): the workers (0: the default).
void BM_FullCardBuild(benchmark::State& state) {
    full_card& c = full_card::get();
    if (!c.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    const int count = int(state.range(0));
    const int workers = int(state.range(1));
    double total = 0, peak = 0, process_peak = 0;
    for (auto _ : state) {
        double peak_mb = 0;
        {
            video_catalogue catalogue;
            reset_peak_memory();
            const double before = status_mb("VmRSS");
            const auto t0 = clock_type::now();
            const int n = catalogue.build(c.dcim(count), {}, workers);
            const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
            const double high = status_mb("VmHWM");
            peak_mb = high - before;
            process_peak = std::max(process_peak, high);
            if (n != count) {
                state.SkipWithError("the catalogue missed recordings");
                return;
            }
            state.SetIterationTime(s);
            total += s;
        }
        peak = std::max(peak, peak_mb);
    }
    const int used = workers > 0 ? workers : video_catalogue::default_workers();
    state.counters["workers"] = used;
    state.counters["peak_mb"] = peak;
    state.counters["process_peak_mb"] = process_peak;
    char name[64];
    std::snprintf(name, sizeof name, "%d recordings, %d workers%s", count, used,
                  workers > 0 ? "" : " (default)");
    full_builds()[name] = {total / double(state.iterations()), peak, process_peak};
}

BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Ffmpegthumbnailer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FullCardBuild)
    ->ArgNames({"recordings", "workers"})
    ->Args({full_card::k_first_page, 1})
    ->Args({full_card::k_first_page, 2})
    ->Args({full_card::k_first_page, 8})
    ->Args({full_card::k_first_page, 0})
    ->Args({full_card::k_big, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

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
    const int cores = usable_cores();
    for (const auto& [name, b] : full_builds()) {
        if (name.rfind(std::to_string(full_card::k_first_page) + " ", 0) == 0)
            std::printf("%s on %d cores: %.3f s, ratio to the goal of %.0f s %.2f, peak %.1f MB\n",
                        name.c_str(), cores, b.seconds, first_page_goal_s(cores),
                        b.seconds / first_page_goal_s(cores), b.peak_mb);
        else
            std::printf("%s on %d cores: %.3f s, peak %.1f MB, ratio to the goal of %.0f MB "
                        "%.2f (the whole process at its peak: %.1f MB)\n",
                        name.c_str(), cores, b.seconds, b.peak_mb, k_memory_goal_mb,
                        b.peak_mb / k_memory_goal_mb, b.process_peak_mb);
    }
    return 0;
}
