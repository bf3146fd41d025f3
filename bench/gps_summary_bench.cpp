// The GPS summary and clip of a generated ten-hour camera track (about
// 11 MB), in process and as `trevalon-gps summary` (a whole program run, as
// scripts use it). Each beside the time of reading the same file
// (read_floor.h): the summary should stay within five times that. The
// program is also set beside a program that only reads the file (dd into
// /dev/null, started the same way), which pays the same start-up and
// reading: read() in process is a floor no program run reaches.
#include "gps_clipper.h"
#include "gps_summary.h"
#include "video_entry.h"

#include "nmea_track.h"
#include "read_floor.h"
#include "run_program.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

struct ten_hour_file {
    temp_dir dir;
    std::string path;
    size_t size = 0;
    double floor_seconds = 0;   // reading the file
    double program_seconds = 0; // a program reading it, median of 15 runs
    ten_hour_file() {
        const std::string track = nmea_track::generate(nmea_track::ten_hours());
        size = track.size();
        path = dir.write("ten_hours.gps", track);
        floor_seconds = read_floor::seconds_to_read(path);
        std::vector<double> runs;
        for (int i = 0; i < 15; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const program_result r =
                run_program("/bin/dd", {"if=" + path, "of=/dev/null", "bs=256K", "status=none"});
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (r.status != 0)
                return;
            runs.push_back(took.count());
        }
        std::sort(runs.begin(), runs.end());
        program_seconds = runs[runs.size() / 2];
    }
};

const ten_hour_file& track() {
    static const ten_hour_file f;
    return f;
}

void BM_summarise_track(benchmark::State& state) {
    const ten_hour_file& f = track();
    const read_floor::timer timer;
    for (auto _ : state) {
        video_entry e;
        if (!summarise_track(e, f.path)) {
            state.SkipWithError("summarise_track failed");
            break;
        }
        benchmark::DoNotOptimize(e.fastest());
    }
    timer.report(state, f.floor_seconds, f.size);
    state.SetBytesProcessed(static_cast<int64_t>(f.size) * state.iterations());
}
BENCHMARK(BM_summarise_track)->Unit(benchmark::kMillisecond);

void BM_gps_clipper_whole_file(benchmark::State& state) {
    const ten_hour_file& f = track();
    const std::string out = f.dir.file("clip.gps");
    const read_floor::timer timer;
    for (auto _ : state) {
        gps_clipper c(f.path, out, true);
        if (c.clip(-1, -1, true) != 0) {
            state.SkipWithError("clip failed");
            break;
        }
    }
    timer.report(state, f.floor_seconds, f.size);
    state.SetBytesProcessed(static_cast<int64_t>(f.size) * state.iterations());
}
BENCHMARK(BM_gps_clipper_whole_file)->Unit(benchmark::kMillisecond);

// The tool as a script runs it: start, read the track (one pass: the
// summary and the RMC count), print, exit. Should take well under a second.
void BM_trevalon_gps_summary(benchmark::State& state) {
    const ten_hour_file& f = track();
    const read_floor::timer timer;
    for (auto _ : state) {
        const program_result r = run_program(TREVALON_GPS_TOOL, {"summary", "--json", f.path});
        if (r.status != 0 || r.out.find("\"rmc_count\": 36000") == std::string::npos) {
            state.SkipWithError(("trevalon-gps summary failed: " + r.err + r.out).c_str());
            break;
        }
    }
    const double each = timer.seconds_each(state);
    timer.report(state, f.floor_seconds, f.size);
    if (f.program_seconds > 0 && each > 0) {
        state.counters["reader_ms"] = f.program_seconds * 1e3;
        state.counters["x_reader"] = each / f.program_seconds;
    }
    state.SetBytesProcessed(static_cast<int64_t>(f.size) * state.iterations());
}
BENCHMARK(BM_trevalon_gps_summary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
