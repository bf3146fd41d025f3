// NMEA parser throughput: zgps_feed on every byte and zgps_parse on every
// completed sentence of a generated ten-hour camera track (per second RMC,
// GGA, GSA, GSV, VTG; about 11 MB). Reported as bytes per second.
#include "nmea_track.h"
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

void BM_zgps_feed_parse(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    zgps_parser p;
    int64_t rmc = 0;
    for (auto _ : state) {
        zgps_init(&p);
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
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
    state.counters["track_MB"] = static_cast<double>(track.size()) / 1e6;
}
BENCHMARK(BM_zgps_feed_parse)->Unit(benchmark::kMillisecond);

// The same with zgps_feed_block, as the track readers feed their file
// blocks.
void BM_zgps_feed_block_parse(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    zgps_parser p;
    int64_t rmc = 0;
    for (auto _ : state) {
        zgps_init(&p);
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
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
}
BENCHMARK(BM_zgps_feed_block_parse)->Unit(benchmark::kMillisecond);

// The feed alone, for comparison: the per-character state machine.
void BM_zgps_feed_only(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    zgps_parser p;
    int64_t completed = 0;
    for (auto _ : state) {
        zgps_init(&p);
        for (char c : track) {
            completed += zgps_feed(&p, c);
        }
    }
    benchmark::DoNotOptimize(completed);
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
}
BENCHMARK(BM_zgps_feed_only)->Unit(benchmark::kMillisecond);

void BM_zgps_feed_block_only(benchmark::State& state) {
    const std::string& track = ten_hour_track();
    zgps_parser p;
    int64_t completed_total = 0;
    for (auto _ : state) {
        zgps_init(&p);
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
    state.SetBytesProcessed(static_cast<int64_t>(track.size()) * state.iterations());
}
BENCHMARK(BM_zgps_feed_block_only)->Unit(benchmark::kMillisecond);

// zgps_parse alone over the sentences of the first 200 seconds, each
// already in a parser's buffer: time per sentence.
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
    int64_t parsed = 0;
    for (auto _ : state) {
        for (zgps_parser& s : sentences) {
            parsed += zgps_parse(&s);
        }
    }
    benchmark::DoNotOptimize(parsed);
    state.SetItemsProcessed(static_cast<int64_t>(sentences.size()) * state.iterations());
}
BENCHMARK(BM_zgps_parse_only);

} // namespace

BENCHMARK_MAIN();
