// The studio's start: from starting build/program/trevalon-studio to its
// window being on the screen with its first page painted, without a camera
// (an empty mount table, the volume monitor off) and with empty settings, on
// an X server of the benchmark's own (Xvfb, started with -displayfd).
//
// The window counts as painted when a top-level window of at least 400 x 300
// is viewable and its pixels are not all one colour (what the X server
// shows, read with XGetImage, as a screenshot tool would). The studio is
// then closed (SIGTERM) and the next run starts with fresh settings.
//
// Expectation: under 0.3 s (goal_ratio = seconds / 0.3, below 1 meets it).
// shared_libraries: what the dynamic loader maps for the studio (ldd).
#include "own_display.h"
#include "run_program.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr double k_goal_seconds = 0.3;

// Whether a top-level window of the studio's size is viewable and painted.
bool painted_window(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
            a.width < 400 || a.height < 300)
            continue;
        XImage* image = XGetImage(display, children[i], 0, 0, unsigned(a.width), unsigned(a.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            continue;
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < a.height && !found; y += 3)
            for (int x = 0; x < a.width && !found; x += 3)
                found = XGetPixel(image, x, y) != first;
        XDestroyImage(image);
    }
    if (children)
        XFree(children);
    return found;
}

int count_libraries(const std::string& program) {
    const program_result r = run_program("/usr/bin/ldd", {program});
    int lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    return lines;
}

void BM_StudioToFirstPaintedWindow(benchmark::State& state) {
    const std::string studio = std::string(TREVALON_PROGRAM_DIR) + "/trevalon-studio";
    own_display x;
    if (x.name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Display* display = XOpenDisplay(x.name().c_str());
    if (!display) {
        state.SkipWithError("cannot open the benchmark's display");
        return;
    }
    double total = 0, worst = 0;
    for (auto _ : state) {
        temp_dir home;
        const std::string h = home.path();
        for (const char* sub : {"/config", "/data", "/cache", "/Documents", "/tmp", "/runtime"})
            std::filesystem::create_directories(h + sub);
        std::ofstream(h + "/mounts").close();
        const std::vector<std::string> env = {
            "DISPLAY=" + x.name(),
            "HOME=" + h,
            "PATH=/usr/bin:/bin",
            "XDG_CONFIG_HOME=" + h + "/config",
            "XDG_DATA_HOME=" + h + "/data",
            "XDG_CACHE_HOME=" + h + "/cache",
            "XDG_DOCUMENTS_DIR=" + h + "/Documents",
            "XDG_RUNTIME_DIR=" + h + "/runtime",
            "TMPDIR=" + h + "/tmp",
            "TREVALON_MOUNT_TABLE=" + h + "/mounts",
            "TREVALON_VOLUME_MONITOR=off",
            "TREVALON_SECRET_STORE=file",
            // Nothing answers there: the update check fails at once.
            "TREVALON_SERVICE_URL=http://127.0.0.1:9",
            "GTK_A11Y=none",
            "NO_AT_BRIDGE=1",
        };
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = spawn({studio}, env);
        if (pid < 0) {
            state.SkipWithError("cannot start the studio");
            break;
        }
        bool shown = false;
        const auto give_up = started + std::chrono::seconds(20);
        while (!(shown = painted_window(display)) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("no painted window within 20 s");
            break;
        }
        state.SetIterationTime(took);
        total += took;
        worst = std::max(worst, took);
    }
    XCloseDisplay(display);
    const double mean = state.iterations() ? total / double(state.iterations()) : 0;
    state.counters["seconds"] = mean;
    state.counters["worst_seconds"] = worst;
    state.counters["goal_ratio"] = mean / k_goal_seconds;
    state.counters["shared_libraries"] = count_libraries(studio);
}
BENCHMARK(BM_StudioToFirstPaintedWindow)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
