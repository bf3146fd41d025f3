// The edit page's preview as the studio shows it: the studio's own
// video_player (436 x 296, the settings page's size) in a window on an X
// server of the benchmark's own, the ITA skin drawn in, playing a 20 s
// 1280 x 720 recording from make-recording (".trm" with its track beside
// it) while the toolkit's event loop runs as the studio's does: so the
// window's repaints, the trim bar and the time label count, not only the
// engine (player_bench measures the engine alone).
//
// Goal: under 0.15 of a core while playing (cpu_per_second: the whole
// process, every thread, from getrusage; goal_cpu_per_second beside it,
// meets_goal 1 when it holds). cpu_gui is the toolkit's thread (window
// painting), cpu_<name> each other kind of thread; the X server's own work
// is not counted.
#include "own_display.h"
#include "run_program.h"
#include "temp_dir.h"
#include "trwiz_app.h"
#include "video_player.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

#include <SDL2/SDL_ttf.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

constexpr int k_seconds = 20;
constexpr double k_goal_cpu_per_second = 0.15;

class bench_app : public wxApp {
public:
    bool OnInit() override { return true; }
};

const std::string& hd_recording() {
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

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of each kind of thread of the process (its name without
// digits), from /proc/self/task.
std::map<std::string, double> cpu_by_thread_kind() {
    std::map<std::string, double> out;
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
        std::vector<std::string> fields;
        // After the name: state (3) ... utime (14), stime (15).
        while (fields.size() < 13 && rest >> field)
            fields.push_back(field);
        if (fields.size() < 13)
            continue;
        std::string kind;
        for (char c : line.substr(open + 1, close - open - 1))
            if (!std::isdigit(static_cast<unsigned char>(c)))
                kind += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        out[kind.empty() ? "other" : kind] +=
            (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    }
    return out;
}

// Runs the toolkit's event loop until done() holds (looked at every 50 ms)
// or the time-out passes; false on the time-out.
bool run_loop_until(const std::function<bool()>& done, int timeout_ms) {
    wxEventLoop loop;
    wxTimer timer;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool met = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        met = done();
        if (met || std::chrono::steady_clock::now() > give_up)
            loop.Exit();
    });
    timer.Start(50);
    loop.Run();
    timer.Stop();
    return met;
}

void BM_EditPagePreviewPlaying(benchmark::State& state) {
    const std::string& movie = hd_recording();
    if (movie.empty()) {
        state.SkipWithError("make-recording failed");
        return;
    }
    double cpu = 0;
    int64_t shown = 0, dropped = 0;
    std::map<std::string, double> kinds;
    for (auto _ : state) {
        // The studio's nesting: its frame (with a font of its own, see
        // trwiz_frame), the wizard's panel with the house font, the page, the
        // preview's panel and the player. The wizard's own drawing (its logo)
        // is not there.
        auto* frame =
            new wxFrame(nullptr, wxID_ANY, "edit page preview", wxPoint(0, 0), wxSize(500, 400));
        frame->SetBackgroundStyle(wxBG_STYLE_COLOUR);
        frame->SetOwnFont(frame->GetFont());
        auto* wizard = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(500, 400));
        wizard->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        auto* page = new wxPanel(wizard, wxID_ANY, wxPoint(0, 0), wxSize(480, 380));
        auto* preview = new wxPanel(page, wxID_ANY, wxPoint(12, 14), wxSize(440, 300));
        auto* player = new video_player(preview, wxID_ANY, wxPoint(2, 2), wxSize(436, 296));
        frame->Show();
        player->enable_overlay();
        player->set_overlay(std::string(TREVALON_PROGRAM_DIR) + "/skins/ITA", overlay_options());
        player->open(movie);
        // The decoder's threads start with the movie and keep the program's
        // name; from here on the toolkit's thread is told apart from them.
        pthread_setname_np(pthread_self(), "gui");
        if (!player->showing_overlay() ||
            !run_loop_until([&] { return player->engine().pictures_shown() > 0; }, 10000)) {
            state.SkipWithError("no overlaid first picture");
            frame->Destroy();
            break;
        }
        const auto kinds_before = cpu_by_thread_kind();
        const double cpu_before = process_cpu_seconds();
        player->play();
        run_loop_until([&] { return player->paused(); }, 120000);
        cpu += process_cpu_seconds() - cpu_before;
        for (const auto& [kind, used] : cpu_by_thread_kind()) {
            const auto b = kinds_before.find(kind);
            kinds[kind] += used - (b == kinds_before.end() ? 0 : b->second);
        }
        shown += player->engine().pictures_shown();
        dropped += player->engine().pictures_dropped();
        frame->Destroy();
        run_loop_until([] { return true; }, 1000);
        pthread_setname_np(pthread_self(), "edit_preview_be");
    }
    const double runs = double(std::max<int64_t>(1, state.iterations()));
    const double per_second = cpu / runs / k_seconds;
    state.counters["cpu_per_second"] = per_second;
    state.counters["goal_cpu_per_second"] = k_goal_cpu_per_second;
    state.counters["meets_goal"] = per_second < k_goal_cpu_per_second ? 1 : 0;
    state.counters["pictures_shown"] = double(shown) / runs;
    state.counters["pictures_dropped"] = double(dropped) / runs;
    for (const auto& [kind, used] : kinds)
        if (used / runs / k_seconds >= 0.001)
            state.counters["cpu_" + kind] = used / runs / k_seconds;
}
BENCHMARK(BM_EditPagePreviewPlaying)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    own_display x;
    if (x.name().empty()) {
        std::fprintf(stderr, "edit_preview_bench: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", x.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    wxApp::SetInstance(new bench_app);
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    if (!wxEntryStart(wx_argc, wx_argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "edit_preview_bench: the toolkit did not start\n");
        return 1;
    }
    trwiz_app::start_libraries(TTF_Init);
    zuro_set_main(nullptr);
    zuro_run();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    TTF_Quit();
    return 0;
}
