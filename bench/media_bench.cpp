// The media core against the ffmpeg program on the same recording, a 60 s
// 1280 x 720 camera-like movie made by tools/make-recording:
// - decoding the whole movie through ffmpeg_movie_provider (pictures and
//   sound delivered to a consumer that deletes them) against
//   "ffmpeg -i movie -f null -", which decodes both streams as well;
// - cutting 10 s to 20 s in copy mode (provider packets into ffmpeg_streamer)
//   against "ffmpeg -ss 10 -to 20 -i movie -c copy cut.trm", which seeks the
//   same way.
// Both sides use FFmpeg's automatic decoding threads. Wall time; the summary
// at the end prints both times and their ratio (ffmpeg / ours: above 1 means
// the program's own code is faster).
#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "spawn_program.h"
#include "ufile.h"
#include "video_frame.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

int run(const std::vector<std::string>& args) {
    return spawn_and_wait(args);
}

bool ffmpeg(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-hide_banner",
                                     "-loglevel", "error",    "-y"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args) == 0;
}

// The recording, made once per run in a folder removed at exit.
class fixture {
public:
    static fixture& get() {
        static fixture f;
        return f;
    }
    bool ok() const { return ok_; }
    const std::string& movie() const { return movie_; }
    std::string file(const char* name) const { return dir_ + "/" + name; }
    ~fixture() {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }

private:
    fixture() {
        char templ[] = "/tmp/trevalon-media-bench-XXXXXX";
        if (!mkdtemp(templ))
            return;
        dir_ = templ;
        movie_ = dir_ + "/ride.trm";
        std::fprintf(stderr, "making a 60 s 1280x720 recording...\n");
        ok_ = run({std::string(TREVALON_PROGRAM_DIR) + "/make-recording", movie_, "--seconds", "60",
                   "--size", "hd"}) == 0;
    }
    std::string dir_, movie_;
    bool ok_ = false;
};

// Seconds per iteration of each benchmark, for the summary.
std::map<std::string, double>& timings() {
    static std::map<std::string, double> t;
    return t;
}

void record(benchmark::State& state, const char* name, double total_s) {
    if (state.iterations() > 0)
        timings()[name] = total_s / static_cast<double>(state.iterations());
}

// Takes what the provider delivers, as a render or the player would.
class consumer : public video_frame_event_handler, public audio_frame_event_handler {
public:
    void on_video_frame(const video_frame_event* e) override {
        if (!e->frame) {
            ended.store(true, std::memory_order_release);
            return;
        }
        ++pictures;
        delete e->frame;
    }
    void on_audio_frame(const audio_frame_event* e) override { delete e->frame; }
    std::atomic<bool> ended{false};
    int64_t pictures = 0; // decode thread only; read after the end
};

void wait_for(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_ProviderDecode(benchmark::State& state) {
    fixture& f = fixture::get();
    if (!f.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    double total = 0;
    int64_t pictures = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        ffmpeg_movie_provider p(ufile_url(f.movie()).c_str());
        if (!p.is_open()) {
            state.SkipWithError("the provider cannot open the recording");
            return;
        }
        consumer c;
        p.video_events().add_handler(&c);
        p.audio_events().add_handler(&c);
        p.seek(0);
        p.play();
        wait_for(c.ended);
        p.video_events().remove_handler(&c);
        p.audio_events().remove_handler(&c);
        pictures = c.pictures;
        const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    record(state, "decode: provider", total);
}

void BM_FfmpegDecode(benchmark::State& state) {
    fixture& f = fixture::get();
    if (!f.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        if (!ffmpeg({"-i", f.movie(), "-f", "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    record(state, "decode: ffmpeg", total);
}

// Tells when the copied range is complete (the per-packet status event).
class completion : public movie_status_event_handler {
public:
    void on_movie_status(const movie_status_event* e) override {
        if (e->state == 1 && e->position >= e->total)
            complete.store(true, std::memory_order_release);
    }
    std::atomic<bool> complete{false};
};

void BM_StreamerCopyCut(benchmark::State& state) {
    fixture& f = fixture::get();
    if (!f.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    const std::string out = f.file("cut.trm");
    ffmpeg_streamer streamer;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        ffmpeg_movie_provider p(ufile_url(f.movie()).c_str());
        completion done;
        streamer.status_events().add_handler(&done);
        p.packet_events().add_handler(&streamer);
        if (!streamer.start(&p, ufile_url(out).c_str(), 10000, 20000, true)) {
            state.SkipWithError("the streamer did not start");
            return;
        }
        wait_for(done.complete);
        // The progress thread would close the output at its next tick; the
        // work is done, so it is closed here.
        p.pause();
        streamer.finish();
        p.packet_events().remove_handler(&streamer);
        streamer.status_events().remove_handler(&done);
        const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    if (!streamer.last_output_complete())
        state.SkipWithError("the cut was not written completely");
    record(state, "cut: streamer", total);
}

void BM_FfmpegCopyCut(benchmark::State& state) {
    fixture& f = fixture::get();
    if (!f.ok()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    const std::string out = f.file("cut-ffmpeg.trm");
    double total = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        if (!ffmpeg({"-ss", "10", "-to", "20", "-i", f.movie(), "-c", "copy", "-f", "mov", out})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    record(state, "cut: ffmpeg", total);
}

BENCHMARK(BM_ProviderDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FfmpegDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StreamerCopyCut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FfmpegCopyCut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void summary(const char* what, const char* ours, const char* theirs) {
    const auto& t = timings();
    const auto a = t.find(ours), b = t.find(theirs);
    if (a == t.end() || b == t.end())
        return;
    std::printf("%-8s ours %8.1f ms   ffmpeg %8.1f ms   ratio ffmpeg/ours %.2f\n", what,
                a->second * 1000, b->second * 1000, b->second / a->second);
}

} // namespace

int main(int argc, char** argv) {
    zuro_init();
    zuro_run();
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary("decode", "decode: provider", "decode: ffmpeg");
    summary("cut", "cut: streamer", "cut: ffmpeg");
    return 0;
}
