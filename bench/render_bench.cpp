// Render benchmarks: trevalon-render with the ITA skin against the ffmpeg
// program doing the same transcode (MPEG-4 Part 2, GOP 10, quantiser 1 to 5,
// mu-law sound) while drawing two drawtext texts; the peak memory of a 10 s
// and a 60 s render (it must not grow with the movie); and the per-frame cost
// of the ITA overlay on a 1280 x 720 frame against that of Tour (route and
// altitude profile of an hour's ride). The output formats: --format mp4
// against the ffmpeg program's H.264 and AAC with the same two drawtext
// texts, and --format overlay of a 1920 x 1080 movie on two cores against
// real time.
//
// The recordings are made once per run with make-recording in a temporary
// folder removed at exit.
#include "font_renderer.h"
#include "ride_track.h"
#include "skin_folders.h"
#include "video_combiner.h"
#include "video_frame.h"

#include <algorithm>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct run_cost {
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0;
    double peak_mib = 0;
};

// Runs a program (no shell, output discarded) and measures it.
run_cost run_measured(const std::vector<std::string>& args) {
    run_cost c;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0)
        return c;
    int status = 0;
    struct rusage ru = {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.cpu_s = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
              ru.ru_stime.tv_usec / 1e6;
    c.peak_mib = ru.ru_maxrss / 1024.0;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

class recordings {
public:
    static recordings& get() {
        static recordings r;
        return r;
    }
    const std::string& folder() const { return dir_; }
    std::string movie(int seconds, const std::string& size = "hd") {
        const std::string path = dir_ + "/" + size + "-" + std::to_string(seconds) + ".trm";
        if (!std::filesystem::exists(path)) {
            const run_cost made =
                run_measured({std::string(TREVALON_PROGRAM_DIR) + "/make-recording", path,
                              "--seconds", std::to_string(seconds), "--size", size});
            if (!made.ok)
                return "";
        }
        return path;
    }
    ~recordings() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    recordings() {
        std::string t = (std::filesystem::temp_directory_path() / "trevalon-render-bench-XXXXXX");
        if (mkdtemp(t.data()))
            dir_ = t;
    }
    std::string dir_;
};

int64_t video_bit_rate(const std::string& path) {
    AVFormatContext* f = nullptr;
    int64_t rate = 0;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(f, nullptr) >= 0) {
            const int v = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (v >= 0)
                rate = f->streams[v]->codecpar->bit_rate;
        }
        avformat_close_input(&f);
    }
    return rate;
}

run_cost render_with(const std::string& skin, const std::string& movie, const std::string& out) {
    // The same output again at every repetition.
    return run_measured({std::string(TREVALON_PROGRAM_DIR) + "/trevalon-render", movie, "--skin",
                         skin, "--out", out, "--name", "rendered", "--overwrite"});
}

run_cost render_with_ita(const std::string& movie, const std::string& out) {
    return render_with("ITA", movie, out);
}

// The camera's output settings for the ffmpeg program, before the output.
std::vector<std::string> camera_output_arguments(const std::string& rate) {
    return {"-c:v", "mpeg4",     "-b:v", rate,     "-g", "10",     "-qmin",
            "1",    "-qmax",     "5",    "-qdiff", "1",  "-flags", "+global_header",
            "-c:a", "pcm_mulaw", "-f",   "mov"};
}

void BM_render_against_ffmpeg(benchmark::State& state) {
    const std::string movie = recordings::get().movie(60);
    const std::string out = recordings::get().folder();
    const std::string font = fallback_font_path();
    if (movie.empty() || font.empty()) {
        state.SkipWithError("no recording or no font");
        return;
    }
    const std::string rate = std::to_string(video_bit_rate(movie));
    const std::string texts =
        "drawtext=fontfile=" + font +
        ":text='%{pts\\:hms}':x=60:y=600:fontsize=48:fontcolor=white,"
        "drawtext=fontfile=" +
        font + ":text='545 m  47.37695 8.54211':x=400:y=620:fontsize=34:fontcolor=white";
    run_cost ours, theirs;
    for (auto _ : state) {
        ours = render_with_ita(movie, out);
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-i", movie, "-vf", texts};
        for (const std::string& a : camera_output_arguments(rate))
            args.push_back(a);
        args.push_back(out + "/ffmpeg.mov");
        theirs = run_measured(args);
        if (!ours.ok || !theirs.ok) {
            state.SkipWithError("a render failed");
            return;
        }
    }
    state.counters["ours_wall_s"] = ours.wall_s;
    state.counters["ours_cpu_s"] = ours.cpu_s;
    state.counters["ffmpeg_wall_s"] = theirs.wall_s;
    state.counters["ffmpeg_cpu_s"] = theirs.cpu_s;
    state.counters["wall_ratio"] = ours.wall_s / theirs.wall_s;
    state.counters["cpu_ratio"] = ours.cpu_s / theirs.cpu_s;
    std::printf("60 s 1280x720, ITA: trevalon-render wall %.2f s, cpu %.2f s; ffmpeg + 2 drawtext "
                "wall %.2f s, cpu %.2f s; ratio wall %.2f, cpu %.2f (below 1: faster)\n",
                ours.wall_s, ours.cpu_s, theirs.wall_s, theirs.cpu_s, ours.wall_s / theirs.wall_s,
                ours.cpu_s / theirs.cpu_s);
}
BENCHMARK(BM_render_against_ffmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The whole render with the route and profile (Tour) against the same with
// ITA and against the ffmpeg program's plain transcode to the same settings
// (no overlay at all): the whole-ride widgets must not make a render
// measurably slower than ITA. Medians of interleaved runs.
void BM_tour_render_against_ita(benchmark::State& state) {
    const std::string movie = recordings::get().movie(60);
    const std::string out = recordings::get().folder();
    if (movie.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    std::vector<std::string> plain = {"ffmpeg", "-nostdin", "-y", "-i", movie};
    for (const std::string& a : camera_output_arguments(std::to_string(video_bit_rate(movie))))
        plain.push_back(a);
    plain.push_back(out + "/plain.mov");
    std::vector<double> ita, tour, ffmpeg;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const run_cost a = render_with("ITA", movie, out);
            const run_cost b = render_with("Tour", movie, out);
            const run_cost c = run_measured(plain);
            if (!a.ok || !b.ok || !c.ok) {
                state.SkipWithError("a render failed");
                return;
            }
            ita.push_back(a.cpu_s);
            tour.push_back(b.cpu_s);
            ffmpeg.push_back(c.cpu_s);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double i = median(ita), t = median(tour), f = median(ffmpeg);
    state.counters["ita_cpu_s"] = i;
    state.counters["tour_cpu_s"] = t;
    state.counters["ffmpeg_plain_cpu_s"] = f;
    state.counters["tour_over_ita"] = t / i;
    std::printf("60 s 1280x720 (CPU, medians of 3): ITA %.2f s, Tour %.2f s (%.1f %% over ITA), "
                "ffmpeg plain transcode %.2f s\n",
                i, t, 100 * (t / i - 1), f);
}
BENCHMARK(BM_tour_render_against_ita)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// --format mp4 against the ffmpeg program making the same kind of file
// (libx264 veryfast crf 20, AAC 128 kb/s, faststart) while drawing two
// drawtext texts. Medians of three interleaved runs of each; the goal is a
// wall ratio of at most 1.
void BM_mp4_against_ffmpeg(benchmark::State& state) {
    const std::string movie = recordings::get().movie(60);
    const std::string out = recordings::get().folder();
    const std::string font = fallback_font_path();
    if (movie.empty() || font.empty()) {
        state.SkipWithError("no recording or no font");
        return;
    }
    const std::string texts =
        "drawtext=fontfile=" + font +
        ":text='%{pts\\:hms}':x=60:y=600:fontsize=48:fontcolor=white,"
        "drawtext=fontfile=" +
        font + ":text='545 m  47.37695 8.54211':x=400:y=620:fontsize=34:fontcolor=white";
    const std::vector<std::string> ours_args = {std::string(TREVALON_PROGRAM_DIR) +
                                                    "/trevalon-render",
                                                movie,
                                                "--out",
                                                out,
                                                "--name",
                                                "web",
                                                "--overwrite",
                                                "--format",
                                                "mp4"};
    const std::vector<std::string> theirs_args = {"ffmpeg",     "-nostdin",
                                                  "-y",         "-i",
                                                  movie,        "-vf",
                                                  texts,        "-c:v",
                                                  "libx264",    "-preset",
                                                  "veryfast",   "-crf",
                                                  "20",         "-pix_fmt",
                                                  "yuv420p",    "-c:a",
                                                  "aac",        "-b:a",
                                                  "128k",       "-movflags",
                                                  "+faststart", out + "/ffmpeg.mp4"};
    std::vector<double> ours_wall, ours_cpu, theirs_wall, theirs_cpu;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const run_cost a = run_measured(ours_args);
            const run_cost b = run_measured(theirs_args);
            if (!a.ok || !b.ok) {
                state.SkipWithError("a render failed");
                return;
            }
            ours_wall.push_back(a.wall_s);
            ours_cpu.push_back(a.cpu_s);
            theirs_wall.push_back(b.wall_s);
            theirs_cpu.push_back(b.cpu_s);
        }
    }
    const double ow = median_of(ours_wall), oc = median_of(ours_cpu);
    const double tw = median_of(theirs_wall), tc = median_of(theirs_cpu);
    state.counters["ours_wall_s"] = ow;
    state.counters["ffmpeg_wall_s"] = tw;
    state.counters["wall_ratio"] = ow / tw;
    state.counters["cpu_ratio"] = oc / tc;
    std::printf("60 s 1280x720 as mp4 (medians of 3), ITA: trevalon-render wall %.2f s, cpu %.2f "
                "s; ffmpeg libx264 veryfast crf 20 + aac + 2 drawtext wall %.2f s, cpu %.2f s; "
                "ratio wall %.2f, cpu %.2f (goal: wall at most 1)\n",
                ow, oc, tw, tc, ow / tw, oc / tc);
}
BENCHMARK(BM_mp4_against_ffmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The first two cores this process may run on ("a,b"), so that the render
// stays off cores kept for other work; empty when there are fewer.
std::string two_of_our_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "";
    std::string cores;
    int found = 0;
    for (int c = 0; c < CPU_SETSIZE && found < 2; ++c)
        if (CPU_ISSET(c, &set)) {
            cores += (found++ ? "," : "") + std::to_string(c);
        }
    return found == 2 ? cores : "";
}

// --format overlay (ProRes 4444) and overlay-png of a 30 s 1920 x 1080
// recording, pinned to two cores, against the movie's own length: the goal
// is at least 5 times faster than real time.
void BM_overlay_against_real_time(benchmark::State& state) {
    constexpr int k_seconds = 30;
    const std::string movie = recordings::get().movie(k_seconds, "1920x1080");
    const std::string out = recordings::get().folder();
    const std::string cores = two_of_our_cores();
    if (movie.empty() || cores.empty()) {
        state.SkipWithError("no recording or fewer than two cores");
        return;
    }
    const char* formats[] = {"overlay", "overlay-png"};
    std::vector<double> wall[2], cpu[2];
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            for (int f = 0; f < 2; ++f) {
                const run_cost c = run_measured(
                    {"taskset", "-c", cores, std::string(TREVALON_PROGRAM_DIR) + "/trevalon-render",
                     movie, "--out", out, "--name", std::string("alone-") + formats[f],
                     "--overwrite", "--format", formats[f]});
                if (!c.ok) {
                    state.SkipWithError("a render failed");
                    return;
                }
                wall[f].push_back(c.wall_s);
                cpu[f].push_back(c.cpu_s);
            }
    }
    for (int f = 0; f < 2; ++f) {
        const double w = median_of(wall[f]);
        state.counters[std::string(formats[f]) + "_x_real_time"] = k_seconds / w;
        std::printf("30 s 1920x1080 --format %s on cores %s (medians of 3): wall %.2f s, cpu "
                    "%.2f s; %.1f x faster than real time (goal: at least 5)\n",
                    formats[f], cores.c_str(), w, median_of(cpu[f]), k_seconds / w);
    }
}
BENCHMARK(BM_overlay_against_real_time)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// The whole machine: trevalon-render with ITA (groups of pictures coded on
// every core, see gop_encoder) against the ffmpeg program's plain transcode
// to the same settings without any overlay, side by side in interleaved
// rounds (medians of 3), first on every core this process may use, then
// both pinned to the same two of them with taskset. Ratios below 1: ours is
// faster. The load average before and after says how busy the machine was.
std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    char text[128] = {};
    if (f) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

void BM_render_whole_machine_against_plain_ffmpeg(benchmark::State& state) {
    const std::string movie = recordings::get().movie(60);
    const std::string out = recordings::get().folder();
    if (movie.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    if (cpus.size() < 2) {
        state.SkipWithError("fewer than two cores");
        return;
    }
    const std::string two = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
    std::vector<std::string> plain = {"ffmpeg", "-nostdin", "-y", "-i", movie};
    for (const std::string& a : camera_output_arguments(std::to_string(video_bit_rate(movie))))
        plain.push_back(a);
    plain.push_back(out + "/plain.mov");
    const std::vector<std::string> ours = {std::string(TREVALON_PROGRAM_DIR) + "/trevalon-render",
                                           movie,
                                           "--skin",
                                           "ITA",
                                           "--out",
                                           out,
                                           "--name",
                                           "rendered",
                                           "--overwrite"};
    auto pinned = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"taskset", "-c", two});
        return args;
    };
    struct side {
        std::vector<double> wall, cpu;
    };
    side all_ours, all_theirs, two_ours, two_theirs;
    const std::string load_before = load_average();
    auto measure = [&](const std::vector<std::string>& args, side* s) {
        const run_cost c = run_measured(args);
        s->wall.push_back(c.wall_s);
        s->cpu.push_back(c.cpu_s);
        return c.ok;
    };
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            if (!measure(ours, &all_ours) || !measure(plain, &all_theirs) ||
                !measure(pinned(ours), &two_ours) || !measure(pinned(plain), &two_theirs)) {
                state.SkipWithError("a render failed");
                return;
            }
        }
    }
    const std::string load_after = load_average();
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ow = median(all_ours.wall), oc = median(all_ours.cpu);
    const double fw = median(all_theirs.wall), fc = median(all_theirs.cpu);
    const double tow = median(two_ours.wall), toc = median(two_ours.cpu);
    const double tfw = median(two_theirs.wall), tfc = median(two_theirs.cpu);
    state.counters["cores"] = double(cpus.size());
    state.counters["wall_ratio"] = ow / fw;
    state.counters["cpu_ratio"] = oc / fc;
    state.counters["two_cores_wall_ratio"] = tow / tfw;
    state.counters["two_cores_cpu_ratio"] = toc / tfc;
    std::printf("60 s 1280x720, ITA vs ffmpeg plain transcode (medians of 3), load average "
                "before %s, after %s\n"
                "  %zu cores: ours wall %.2f s cpu %.2f s; ffmpeg wall %.2f s cpu %.2f s; "
                "ratio wall %.2f (goal <= 0.5 on 8 cores or more), cpu %.2f\n"
                "  cores %s: ours wall %.2f s cpu %.2f s; ffmpeg wall %.2f s cpu %.2f s; "
                "ratio wall %.2f, cpu %.2f (goal <= 1 both)\n",
                load_before.c_str(), load_after.c_str(), cpus.size(), ow, oc, fw, fc, ow / fw,
                oc / fc, two.c_str(), tow, toc, tfw, tfc, tow / tfw, toc / tfc);
}
BENCHMARK(BM_render_whole_machine_against_plain_ffmpeg)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_render_peak_memory(benchmark::State& state) {
    const int seconds = int(state.range(0));
    const std::string movie = recordings::get().movie(seconds);
    if (movie.empty()) {
        state.SkipWithError("no recording");
        return;
    }
    run_cost c;
    for (auto _ : state) {
        c = render_with_ita(movie, recordings::get().folder());
        if (!c.ok) {
            state.SkipWithError("the render failed");
            return;
        }
    }
    state.counters["peak_MiB"] = c.peak_mib;
    std::printf("%d s 1280x720 render: peak memory %.1f MiB\n", seconds, c.peak_mib);
}
BENCHMARK(BM_render_peak_memory)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// An hour's ride round a loop with a climb, one point a second, for the
// widgets that draw the whole track.
std::shared_ptr<const ride_track> hour_ride() {
    auto track = std::make_shared<ride_track>();
    constexpr int seconds = 3600;
    for (int k = 0; k < seconds; ++k) {
        const double a = 2 * 3.14159265358979 * k / seconds;
        ride_point p;
        p.time = 1300000000 + k;
        p.latitude = 48.1 + 0.03 * std::sin(a) * (1 + 0.2 * std::sin(5 * a));
        p.longitude = 11.5 + 0.045 * std::cos(a);
        p.altitude = 500 + 300 * std::sin(a / 2) + 10 * std::sin(17 * a);
        p.speed_kmh = 35 + 15 * std::sin(3 * a);
        p.valid = true;
        track->points.push_back(p);
    }
    return track;
}

// What the overlay costs a frame: a skin's widgets drawn onto a 1280 x 720
// picture, the values (and the present second) changing every 30 frames as
// with a 1 Hz track.
void overlay_per_frame(benchmark::State& state, const char* skin,
                       std::shared_ptr<const ride_track> track) {
    video_combiner c;
    c.set_context({overlay_options{}, std::move(track)});
    if (!c.load_skin(std::string(TREVALON_PROGRAM_DIR) + "/skins/" + skin, 1280, 720)) {
        state.SkipWithError("the skin is not built");
        return;
    }
    struct keeper : video_frame_event_handler {
        void on_video_frame(const video_frame_event*) override {}
    } k;
    c.video_events().add_handler(&k);
    video_frame frame(1280, 720, 0, 0);
    int64_t n = 0;
    for (auto _ : state) {
        if (n % 30 == 0) {
            metadata_event m;
            m.slot = OVERLAY_VELOCITY;
            m.value.number = 20 + double(n / 30 % 40);
            c.on_metadata(&m);
            m.slot = OVERLAY_ALTITUDE;
            m.value.number = 500 + double(n / 30 % 60) * 5;
            c.on_metadata(&m);
            metadata_event t;
            t.slot = OVERLAY_DATETIME;
            t.value.seconds = 1300000000 + n / 30 % 3600;
            c.on_metadata(&t);
        }
        video_frame_event e;
        e.frame = &frame;
        c.on_video_frame(&e);
        ++n;
    }
    c.video_events().remove_handler(&k);
    state.SetItemsProcessed(state.iterations());
}

void BM_ita_overlay_per_frame(benchmark::State& state) {
    overlay_per_frame(state, "ITA", nullptr);
}
BENCHMARK(BM_ita_overlay_per_frame);

// Tour draws the route and the profile of the hour's ride beside its texts.
void BM_tour_overlay_per_frame(benchmark::State& state) {
    overlay_per_frame(state, "Tour", hour_ride());
}
BENCHMARK(BM_tour_overlay_per_frame);

// The same without a track: its panels and texts alone, so that the route's
// and profile's share is the difference.
void BM_tour_without_track_per_frame(benchmark::State& state) {
    overlay_per_frame(state, "Tour", nullptr);
}
BENCHMARK(BM_tour_without_track_per_frame);

} // namespace

BENCHMARK_MAIN();
