// NMEA parser throughput: zgps_feed on every byte and zgps_parse on every
// completed sentence of a generated ten-hour camera track (per second RMC,
// GGA, GSA, GSV, VTG; about 11 MB). Reported as bytes per second, and
// beside the time of reading the same track from a file (read_floor.h).
// The "/types:rmc_gga" runs set the parser to RMC and GGA only, as the
// summary and the overlay read a track.
#include "nmea_track.h"
#include "read_floor.h"
#include "temp_dir.h"
#include "zgps/tok.h"
#include "zgps/zgps.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::string& ten_hour_track() {
    static const std::string track = nmea_track::generate(nmea_track::ten_hours());
    return track;
}

// The time of reading the track from a file: the floor.
double floor_seconds() {
    static const double seconds = [] {
        const temp_dir dir;
        return read_floor::seconds_to_read(dir.write("ten_hours.gps", ten_hour_track()));
    }();
    return seconds;
}

// The benchmark's argument: 0 every type, 1 RMC and GGA only.
uint32_t wanted_types(const benchmark::State& state) {
    return state.range(0) == 1 ? ZGPS_TYPES_RMC_GGA : ZGPS_TYPES_ALL;
}

void types_argument(benchmark::internal::Benchmark* b) {
    b->ArgName("types:rmc_gga")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

void BM_zgps_feed_parse(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    const uint32_t types = wanted_types(state);
    zgps_parser p;
    int64_t rmc = 0;
    const read_floor::timer timer;
    for (auto _ : state) {
        zgps_init(&p);
        zgps_set_types(&p, types);
        for (char c : track) {
            if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC) {
                ++rmc;
            }
        }
        benchmark::DoNotOptimize(p.rmc);
    }
    if (rmc != int64_t{36000} * state.iterations()) {
        state.SkipWithError("the parser lost RMC sentences of the generated track");
    }
    timer.report(state, floor_seconds(), track.size());
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
    state.counters["track_MB"] = static_cast<double>(track.size()) / 1e6;
}
BENCHMARK(BM_zgps_feed_parse)->Apply(types_argument);

// The same with zgps_feed_block, as the track readers feed their file
// blocks.
void BM_zgps_feed_block_parse(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    const uint32_t types = wanted_types(state);
    zgps_parser p;
    int64_t rmc = 0;
    const read_floor::timer timer;
    for (auto _ : state) {
        zgps_init(&p);
        zgps_set_types(&p, types);
        const char* data = track.data();
        size_t left = track.size();
        while (left > 0) {
            int32_t completed = 0;
            const size_t used = zgps_feed_block(&p, data, left, &completed);
            data += used;
            left -= used;
            if (completed && zgps_parse(&p) == ZGPS_RMC) {
                ++rmc;
            }
        }
        benchmark::DoNotOptimize(p.rmc);
    }
    if (rmc != int64_t{36000} * state.iterations()) {
        state.SkipWithError("the parser lost RMC sentences of the generated track");
    }
    timer.report(state, floor_seconds(), track.size());
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
}
BENCHMARK(BM_zgps_feed_block_parse)->Apply(types_argument);

// The feed alone, for comparison: the per-character state machine.
void BM_zgps_feed_only(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    const uint32_t types = wanted_types(state);
    zgps_parser p;
    int64_t completed = 0;
    const read_floor::timer timer;
    for (auto _ : state) {
        zgps_init(&p);
        zgps_set_types(&p, types);
        for (char c : track) {
            completed += zgps_feed(&p, c);
        }
    }
    benchmark::DoNotOptimize(completed);
    timer.report(state, floor_seconds(), track.size());
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
}
BENCHMARK(BM_zgps_feed_only)->Apply(types_argument);

void BM_zgps_feed_block_only(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    const uint32_t types = wanted_types(state);
    zgps_parser p;
    int64_t completed_total = 0;
    const read_floor::timer timer;
    for (auto _ : state) {
        zgps_init(&p);
        zgps_set_types(&p, types);
        const char* data = track.data();
        size_t left = track.size();
        while (left > 0) {
            int32_t completed = 0;
            const size_t used = zgps_feed_block(&p, data, left, &completed);
            data += used;
            left -= used;
            completed_total += completed;
        }
    }
    benchmark::DoNotOptimize(completed_total);
    timer.report(state, floor_seconds(), track.size());
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
}
BENCHMARK(BM_zgps_feed_block_only)->Apply(types_argument);

// zgps_parse alone over the sentences of the first 200 seconds, each
// already in a parser's buffer: time per sentence, and beside reading their
// bytes.
void BM_zgps_parse_only(benchmark::State& state) {
    nmea_track::options o;
    o.seconds = 200;
    const std::string track = nmea_track::generate(o);
    std::vector<zgps_parser> sentences;
    zgps_parser p;
    zgps_init(&p);
    for (char c : track) {
        if (zgps_feed(&p, c) == 1) {
            sentences.push_back(p);
        }
    }
    // The floor for these bytes: reading them at the rate the ten-hour
    // track is read.
    const double floor = floor_seconds() * static_cast<double>(track.size()) /
                         static_cast<double>(ten_hour_track().size());
    int64_t parsed = 0;
    const read_floor::timer timer;
    for (auto _ : state) {
        for (zgps_parser& s : sentences) {
            parsed += zgps_parse(&s);
        }
    }
    benchmark::DoNotOptimize(parsed);
    timer.report(state, floor, track.size());
    state.SetItemsProcessed(static_cast<int64_t>(sentences.size()) * state.iterations());
}
BENCHMARK(BM_zgps_parse_only);

} // namespace

BENCHMARK_MAIN();
