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
//
// A 1920 x 1080 recording played into a 1280 x 720 window
// (BM_Play1080pInto720p): under 0.3 of a core (goal_ratio =
// cpu_per_second / 0.3, below 1 meets it). BM_PreviewFilters compares the
// filters the preview could scale with on real 1080p pictures (the skins'
// screenshots and a recording's picture) scaled to 1280 x 720: the time per
// picture and the PSNR against bicubic (the stills' filter) of swscale's
// bilinear and fast bilinear in one step, and of the preview's own scaler
// (preview_ms, preview_psnr_db: bilinear in two steps, rgb_scaler.h).
#include "ffmpeg_movie_provider.h"
#include "player_engine.h"
#include "rgb_scaler.h"
#include "run_program.h"
#include "temp_dir.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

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

// A 1920 x 1080 recording of the same length.
const std::string& full_hd_recording() {
    static temp_dir dir;
    static const std::string path = [] {
        const std::string p = dir.path() + "/full-hd.mov";
        const program_result made =
            run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording",
                        {p, "--seconds", std::to_string(k_seconds), "--size", "1920x1080"});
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
playback play_once(const std::string& movie, bool overlay, int32_t width = 436,
                   int32_t height = 252) {
    playback p;
    player_engine engine;
    if (overlay) {
        preview_overlay& o = engine.enable_overlay();
        o.set_skin(std::string(TREVALON_PROGRAM_DIR) + "/skins/ITA");
    }
    engine.set_picture_size(width, height);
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

// trplay's case: a 1080p movie in a window of about 1280 x 720.
void BM_Play1080pInto720p(benchmark::State& state) {
    setup();
    const std::string& movie = full_hd_recording();
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    playback total;
    for (auto _ : state) {
        const playback p = play_once(movie, false, 1280, 720);
        total.cpu += p.cpu;
        total.wall += p.wall;
        total.shown += p.shown;
        total.dropped += p.dropped;
    }
    report(state, total);
    constexpr double k_goal_cpu_per_second = 0.3;
    state.counters["goal_ratio"] =
        total.cpu / double(state.iterations()) / k_seconds / k_goal_cpu_per_second;
}
BENCHMARK(BM_Play1080pInto720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A 1920 x 1080 picture in the decoder's format (YUV 4:2:0), made from a
// picture file or a movie's picture at `at` by the ffmpeg program.
struct yuv_picture {
    AVFrame* frame = nullptr;
    ~yuv_picture() { av_frame_free(&frame); }
    bool load(const std::string& input, const std::string& at) {
        static temp_dir dir;
        const std::string raw = dir.path() + "/picture.yuv";
        std::vector<std::string> args = {"-nostdin", "-loglevel", "error", "-y"};
        if (!at.empty())
            args.insert(args.end(), {"-ss", at});
        args.insert(args.end(), {"-i", input, "-frames:v", "1", "-vf", "scale=1920:1080",
                                 "-pix_fmt", "yuv420p", "-f", "rawvideo", raw});
        if (run_program("/usr/bin/ffmpeg", args).status != 0)
            return false;
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (bytes.size() != size_t(1920) * 1080 * 3 / 2)
            return false;
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 1920;
        frame->height = 1080;
        if (av_frame_get_buffer(frame, 0) < 0)
            return false;
        const char* src = bytes.data();
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? 960 : 1920, h = plane ? 540 : 1080;
            for (int y = 0; y < h; ++y, src += w)
                std::memcpy(frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], src,
                            size_t(w));
        }
        return true;
    }
};

// Scales the picture to 1280 x 720 RGB with the filter, `repeat` times;
// returns the milliseconds per picture and leaves the last result in *rgb.
double scale_with(const AVFrame* in, int filter, int repeat, std::vector<uint8_t>* rgb) {
    SwsContext* context = sws_getContext(in->width, in->height, AVPixelFormat(in->format), 1280,
                                         720, AV_PIX_FMT_RGB24, filter, nullptr, nullptr, nullptr);
    AVFrame* out = av_frame_alloc();
    out->format = AV_PIX_FMT_RGB24;
    out->width = 1280;
    out->height = 720;
    av_frame_get_buffer(out, 0);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        sws_scale(context, in->data, in->linesize, 0, in->height, out->data, out->linesize);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count() /
        repeat;
    rgb->resize(size_t(1280) * 720 * 3);
    for (int y = 0; y < 720; ++y)
        std::memcpy(rgb->data() + size_t(y) * 1280 * 3,
                    out->data[0] + ptrdiff_t(y) * out->linesize[0], size_t(1280) * 3);
    av_frame_free(&out);
    sws_freeContext(context);
    return ms;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

void BM_PreviewFilters(benchmark::State& state) {
    const std::string program = TREVALON_PROGRAM_DIR;
    struct source {
        std::string input, at;
    };
    const std::vector<source> sources = {
        {program + "/skins/ITA/screenshot.png", ""},
        {program + "/skins/Tour/screenshot.png", ""},
        {full_hd_recording(), "5"},
    };
    struct filter {
        const char* name;
        int flags;
        double ms = 0, psnr = 0;
    };
    std::vector<filter> filters = {
        {"bicubic", SWS_BICUBIC}, {"bilinear", SWS_BILINEAR}, {"fast_bilinear", SWS_FAST_BILINEAR}};
    int pictures = 0;
    double preview_ms = 0, preview_psnr = 0;
    for (auto _ : state) {
        for (const source& s : sources) {
            yuv_picture picture;
            if (!picture.load(s.input, s.at)) {
                state.SkipWithError(("no 1080p picture from " + s.input).c_str());
                return;
            }
            std::vector<uint8_t> reference, rgb;
            filters[0].ms += scale_with(picture.frame, SWS_BICUBIC, 20, &reference);
            for (size_t f = 1; f < filters.size(); ++f) {
                filters[f].ms += scale_with(picture.frame, filters[f].flags, 20, &rgb);
                filters[f].psnr += psnr(reference, rgb);
            }
            // The preview's own scaler (rgb_scaler::quality::preview), as
            // the player uses it: one scaler kept for all pictures.
            rgb_scaler preview(rgb_scaler::quality::preview);
            const auto started = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i)
                preview.scale(picture.frame->data, picture.frame->linesize, 1920, 1080,
                              AV_PIX_FMT_YUV420P, 1280, 720, &rgb);
            preview_ms += std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - started)
                              .count() /
                          20;
            preview_psnr += psnr(reference, rgb);
            ++pictures;
        }
    }
    for (const filter& f : filters) {
        state.counters[std::string(f.name) + "_ms"] = f.ms / pictures;
        if (f.flags != SWS_BICUBIC)
            state.counters[std::string(f.name) + "_psnr_db"] = f.psnr / pictures;
    }
    state.counters["preview_ms"] = preview_ms / pictures;
    state.counters["preview_psnr_db"] = preview_psnr / pictures;
}
BENCHMARK(BM_PreviewFilters)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- The edit page's preview: the goals -------------------------------------
//
// A 1280 x 720 recording previewed in the edit page's picture area (436 x 252)
// with the ITA skin drawn in, as the camera writes it (".trm" with its ".gps"
// beside it, Arg 0) and as a QuickTime movie with a data track (Arg 1).
// Goals: playing takes under 0.15 of a core (cpu_per_second, the whole
// process, all threads, from getrusage); a paused seek to a random time
// delivers its picture to the view in under 15 ms on average and never in
// more than about 20 ms (seek_mean_ms, seek_worst_ms). meets_goal is 1 when
// the benchmark's goals hold. The CPU of each kind of thread (the decoder,
// the display thread, the decoder's helper threads...) is given beside it
// as cpu_<thread name>, so that a change shows where it saved.

constexpr double k_goal_cpu_per_second = 0.15;
constexpr double k_goal_seek_mean_ms = 15;
constexpr double k_goal_seek_worst_ms = 20;

const std::string& hd_trm_recording() {
    static temp_dir dir;
    static const std::string path = [] {
        const std::string p = dir.path() + "/hd.trm";
        const program_result made =
            run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording",
                        {p, "--seconds", std::to_string(k_seconds), "--size", "hd"});
        return made.status == 0 ? p : std::string();
    }();
    return path;
}

// What the engine tells the window, timed: the moment each picture reached
// the view and the time it showed, and the play/pause changes.
class timed_view : public player_view {
public:
    void picture_changed(double shown_ms) override {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(mutex_);
        last_ms_ = shown_ms;
        last_at_ = now;
        ++pictures_;
        changed_.notify_all();
    }
    void playing_changed() override {
        std::lock_guard<std::mutex> guard(mutex_);
        ++playing_changes_;
        changed_.notify_all();
    }

    int64_t pictures() {
        std::lock_guard<std::mutex> guard(mutex_);
        return pictures_;
    }
    // Waits (without polling, so that the waiting costs no CPU) for the
    // first picture after `after` pictures; false after the time-out. *ms
    // and *at are that picture's time and when it came.
    bool wait_picture(int64_t after, double* ms, std::chrono::steady_clock::time_point* at,
                      int timeout_ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return pictures_ > after; }))
            return false;
        *ms = last_ms_;
        *at = last_at_;
        return true;
    }
    // Waits for the engine to pause (it tells the view, which then reads the
    // state).
    bool wait_paused(player_engine& engine, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return engine.paused(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    double last_ms_ = -1;
    std::chrono::steady_clock::time_point last_at_;
    int64_t pictures_ = 0;
    int64_t playing_changes_ = 0;
};

// CPU seconds of each of the process's threads, by thread id, with the
// thread's name (from /proc/self/task).
struct thread_cpu {
    std::string name;
    double seconds = 0;
};
std::map<int, thread_cpu> threads_cpu() {
    std::map<int, thread_cpu> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // After the name: state (3) ... utime (14), stime (15).
        std::vector<std::string> fields;
        while (fields.size() < 13 && rest >> field)
            fields.push_back(field);
        if (fields.size() < 13)
            continue;
        thread_cpu t;
        t.name = line.substr(open + 1, close - open - 1);
        t.seconds = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
        out[std::stoi(entry.path().filename().string())] = t;
    }
    return out;
}

// The CPU the threads used between two readings, summed by thread name
// (numbers in the names, as in FFmpeg's helper threads, are left out).
std::map<std::string, double> cpu_by_thread_kind(const std::map<int, thread_cpu>& before,
                                                 const std::map<int, thread_cpu>& after) {
    std::map<std::string, double> out;
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const double used = t.seconds - (b == before.end() ? 0 : b->second.seconds);
        std::string kind;
        for (char c : t.name)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                kind += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        out[kind.empty() ? "other" : kind] += used;
    }
    return out;
}

player_engine& edit_page_engine(player_engine& engine, timed_view& view, const std::string& movie) {
    engine.set_view(&view);
    engine.enable_overlay().set_skin(std::string(TREVALON_PROGRAM_DIR) + "/skins/ITA");
    engine.set_picture_size(436, 252);
    engine.open(movie);
    return engine;
}

const std::string& goal_recording(benchmark::State& state) {
    return state.range(0) == 0 ? hd_trm_recording() : hd_recording();
}

void BM_EditPagePlaying(benchmark::State& state) {
    setup();
    const std::string& movie = goal_recording(state);
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    double cpu = 0, wall = 0;
    int64_t shown = 0, dropped = 0;
    std::map<std::string, double> kinds;
    for (auto _ : state) {
        timed_view view;
        player_engine engine;
        edit_page_engine(engine, view, movie);
        if (!engine.overlay()->drawing() || !engine.overlay()->has_track()) {
            state.SkipWithError("the ITA skin draws no track at 1280 x 720");
            return;
        }
        double ms = 0;
        std::chrono::steady_clock::time_point at;
        view.wait_picture(0, &ms, &at);
        const auto threads_before = threads_cpu();
        const double cpu_before = process_cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        engine.play();
        view.wait_paused(engine, 120000);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += process_cpu_seconds() - cpu_before;
        for (const auto& [kind, used] : cpu_by_thread_kind(threads_before, threads_cpu()))
            kinds[kind] += used;
        shown += engine.pictures_shown();
        dropped += engine.pictures_dropped();
        engine.set_view(nullptr);
    }
    const double runs = double(state.iterations());
    const double per_second = cpu / runs / k_seconds;
    state.counters["cpu_per_second"] = per_second;
    state.counters["goal_cpu_per_second"] = k_goal_cpu_per_second;
    state.counters["meets_goal"] = per_second < k_goal_cpu_per_second ? 1 : 0;
    state.counters["wall_seconds"] = wall / runs;
    state.counters["pictures_shown"] = double(shown) / runs;
    state.counters["pictures_dropped"] = double(dropped) / runs;
    for (const auto& [kind, used] : kinds)
        if (used / runs / k_seconds >= 0.001)
            state.counters["cpu_" + kind] = used / runs / k_seconds;
}
BENCHMARK(BM_EditPagePlaying)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Paused seeks to random whole pictures (at least 100 ms from the shown one),
// each timed from the seek call to the view being told of the picture. Every
// picture told after a seek must be the target's (wrong counts those that
// are not).
struct seek_series {
    std::vector<double> took_ms;
    int64_t wrong = 0, lost = 0;
    double cpu = 0;

    double mean() const {
        double total = 0;
        for (double t : took_ms)
            total += t;
        return took_ms.empty() ? 0 : total / double(took_ms.size());
    }
    double quantile(double q) const {
        if (took_ms.empty())
            return 0;
        std::vector<double> sorted = took_ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
    double worst() const { return quantile(1); }
};

class seeker {
public:
    seeker(const std::string& movie, std::unique_ptr<movie_provider> provider, uint32_t seed)
        : engine_(std::move(provider)), random_(seed) {
        edit_page_engine(engine_, view_, movie);
        double ms = 0;
        std::chrono::steady_clock::time_point at;
        ready_ = view_.wait_picture(0, &ms, &at);
    }
    ~seeker() { engine_.set_view(nullptr); }
    bool ready() const { return ready_; }

    // One seek; the time it took (-1 when no picture came).
    double seek(seek_series* series) {
        // The frames' times in the movie's milliseconds (30 a second).
        std::uniform_int_distribution<int> frame(0, k_seconds * 30 - 1);
        double target = frame(random_) * 1000.0 / 30.0;
        while (std::fabs(target - engine_.shown_ms()) < 100)
            target = frame(random_) * 1000.0 / 30.0;
        const int64_t before = view_.pictures();
        const double cpu_before = process_cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        engine_.seek(target);
        double ms = 0;
        std::chrono::steady_clock::time_point at;
        if (!view_.wait_picture(before, &ms, &at)) {
            ++series->lost;
            return -1;
        }
        // Nothing else comes for this seek (a second picture would be
        // counted against the next one); the CPU of the seek is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        series->cpu += process_cpu_seconds() - cpu_before;
        const double took = std::chrono::duration<double, std::milli>(at - started).count();
        // The picture of the target: the first at or after it, timestamps
        // being whole milliseconds.
        if (ms < target - 1 || ms >= target + 1000.0 / 30.0 - 1)
            ++series->wrong;
        series->took_ms.push_back(took);
        return took;
    }

private:
    timed_view view_;
    player_engine engine_;
    std::mt19937 random_;
    bool ready_ = false;
};

void report_seeks(benchmark::State& state, const seek_series& s, const std::string& suffix) {
    state.counters["seek_mean_ms" + suffix] = s.mean();
    state.counters["seek_p90_ms" + suffix] = s.quantile(0.9);
    state.counters["seek_worst_ms" + suffix] = s.worst();
    state.counters["cpu_ms_per_seek" + suffix] =
        s.took_ms.empty() ? 0 : s.cpu * 1000 / double(s.took_ms.size());
    state.counters["wrong_pictures" + suffix] = double(s.wrong);
    state.counters["lost_seeks" + suffix] = double(s.lost);
}

// The edit page's own engine.
void BM_EditPageSeek(benchmark::State& state) {
    setup();
    const std::string& movie = goal_recording(state);
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    seeker s(movie, nullptr, 23);
    if (!s.ready()) {
        state.SkipWithError("no first picture");
        return;
    }
    seek_series series;
    const auto threads_before = threads_cpu();
    for (auto _ : state) {
        const double took = s.seek(&series);
        if (took >= 0)
            state.SetIterationTime(took / 1000);
    }
    const auto kinds = cpu_by_thread_kind(threads_before, threads_cpu());
    report_seeks(state, series, "");
    state.counters["goal_mean_ms"] = k_goal_seek_mean_ms;
    state.counters["goal_worst_ms"] = k_goal_seek_worst_ms;
    state.counters["meets_goal"] =
        !series.took_ms.empty() && series.wrong == 0 && series.lost == 0 &&
                series.mean() < k_goal_seek_mean_ms && series.worst() <= k_goal_seek_worst_ms
            ? 1
            : 0;
    const double seeks = double(std::max<size_t>(1, series.took_ms.size()));
    for (const auto& [kind, used] : kinds)
        if (used * 1000 / seeks >= 0.05)
            state.counters["cpu_ms_" + kind] = used * 1000 / seeks;
}
BENCHMARK(BM_EditPageSeek)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The decoder's threads side by side: one, the engine's own number and one a
// core (the provider's default, a render's), seeking by turns in blocks of
// ten, so the machine's load falls on all alike (suffixes _t1, _tpreview,
// _tcores).
void BM_EditPageSeekDecoderThreads(benchmark::State& state) {
    setup();
    const std::string& movie = hd_trm_recording();
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    const std::vector<std::pair<std::string, int32_t>> counts = {
        {"_t1", 1}, {"_tpreview", player_engine::PREVIEW_DECODER_THREADS}, {"_tcores", 0}};
    std::vector<std::unique_ptr<seeker>> seekers;
    for (const auto& [name, threads] : counts) {
        auto provider = std::make_unique<ffmpeg_movie_provider>();
        provider->set_decoder_threads(threads);
        seekers.push_back(std::make_unique<seeker>(movie, std::move(provider), 31));
        if (!seekers.back()->ready()) {
            state.SkipWithError("no first picture");
            return;
        }
    }
    std::vector<seek_series> series(counts.size());
    for (auto _ : state)
        for (size_t i = 0; i < seekers.size(); ++i)
            for (int n = 0; n < 10; ++n)
                seekers[i]->seek(&series[i]);
    for (size_t i = 0; i < counts.size(); ++i)
        report_seeks(state, series[i], counts[i].first);
}
BENCHMARK(BM_EditPageSeekDecoderThreads)->Iterations(15)->Unit(benchmark::kMillisecond);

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
