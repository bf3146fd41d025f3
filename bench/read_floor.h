// The floor of a benchmark over a file: the time of reading the same file
// with read() in the blocks the track readers use, best of several runs (the
// file stays in the page cache, as a track read twice does). Each benchmark
// reports its own time beside it and the ratio, so a run on a busy or a
// faster machine still says how far from reading the file it is.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace read_floor {

inline double seconds_to_read(const std::string& path) {
    constexpr size_t block = 256 * 1024; // track_file::block_size
    const std::unique_ptr<char[]> buffer(new char[block]);
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.get(), block);
            if (n <= 0) {
                break;
            }
            total += static_cast<size_t>(n);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        ::close(fd);
        benchmark::DoNotOptimize(total);
        best = std::min(best, took.count());
    }
    return best;
}

// Times the benchmark's loop by the wall clock: construct before the loop,
// call report() after it.
class timer {
public:
    timer() : start_(std::chrono::steady_clock::now()) {}

    // Adds floor_MB/s (reading the file), MB/s (this benchmark, wall time)
    // and x_floor (this benchmark's time over the floor's).
    void report(benchmark::State& state, double floor_seconds, size_t bytes) const {
        if (state.iterations() == 0 || floor_seconds <= 0) {
            return;
        }
        const double each = seconds_each(state);
        state.counters["MB/s"] = static_cast<double>(bytes) / each / 1e6;
        state.counters["floor_MB/s"] = static_cast<double>(bytes) / floor_seconds / 1e6;
        state.counters["x_floor"] = each / floor_seconds;
    }

    // The wall time of one run of the loop so far.
    double seconds_each(const benchmark::State& state) const {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
        return state.iterations() > 0 ? took.count() / static_cast<double>(state.iterations()) : 0;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

} // namespace read_floor
