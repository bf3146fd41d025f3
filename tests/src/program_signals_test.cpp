// The studio and trplay, run as programs on the test's display, end on
// SIGTERM, SIGINT and SIGHUP as they end by their close box: exit status 0,
// nothing of theirs left in the temporary folder.
#include "gui_test.h"
#include "local_community_server.h"
#include "run_program.h"
#include "test_movies.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string k_program_dir = TREVALON_PROGRAM_DIR;

// A program of the build started with its own environment additions, its
// output going to files in `folder`.
class running_program {
public:
    running_program(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env_additions, const std::string& folder)
        : err_(folder + "/stderr.txt") {
        std::vector<std::string> env_text = env_additions;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& added : env_additions)
                replaced = replaced || added.rfind(name, 0) == 0;
            if (!replaced)
                env_text.push_back(entry);
        }
        std::vector<char*> env;
        for (std::string& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> arg_text = {program};
        arg_text.insert(arg_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : arg_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (folder + "/stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~running_program() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void send(int signal) { kill(pid_, signal); }
    // "exit N", "signal N", or "running" when it has not ended in time.
    std::string wait_end(int timeout_ms) {
        wxStopWatch watch;
        while (watch.Time() < timeout_ms) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                if (WIFEXITED(status))
                    return "exit " + std::to_string(WEXITSTATUS(status));
                return "signal " + std::to_string(WTERMSIG(status));
            }
            wxMilliSleep(20);
        }
        return "running";
    }
    std::string errors() const {
        std::ifstream in(err_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string err_;
};

bool wait_for_window(const std::string& title, int timeout_ms = 30000) {
    wxStopWatch watch;
    wxPoint origin;
    while (watch.Time() < timeout_ms) {
        if (gui_test::find_top_window(title, &origin))
            return true;
        wxMilliSleep(50);
    }
    return false;
}

// The program's files in the temporary folder: reply files, clips,
// screenshots, downloads.
std::vector<std::string> left_behind(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        for (const char* prefix : {"wiz", "clip", "trwiz", "trdown"})
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
    }
    return names;
}

// Pixels that differ between two pictures of the same area.
int differing_pixels(const wxImage& a, const wxImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return a.GetWidth() * a.GetHeight();
    const unsigned char* p = a.GetData();
    const unsigned char* q = b.GetData();
    int count = 0;
    for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i, p += 3, q += 3)
        count += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    return count;
}

// A blinking text caret changes fewer pixels than this.
constexpr int k_caret_pixels = 80;
// The studio's pages head the window with their title and step in a band
// this high; another page's heading changes more pixels than this.
constexpr int k_heading_height = 70;
constexpr int k_heading_change = 300;

// The area's picture once it has stopped changing (three reads in a row that
// differ by no more than a caret). A machine too loaded to settle gets the
// last read after `timeout_ms`.
wxImage settled_screen(const wxRect& area, int timeout_ms = 30000) {
    wxStopWatch watch;
    wxImage last = gui_test::read_screen(area);
    int unchanged = 0;
    while (unchanged < 3 && watch.Time() < timeout_ms) {
        wxMilliSleep(100);
        wxImage now = gui_test::read_screen(area);
        unchanged = differing_pixels(last, now) <= k_caret_pixels ? unchanged + 1 : 0;
        last = now;
    }
    return last;
}

// The studio's main window once it is the only window of its title on the
// screen, with its picture settled.
bool studio_window_alone(wxRect* area, int timeout_ms = 60000) {
    wxStopWatch watch;
    while (watch.Time() < timeout_ms) {
        const std::vector<wxRect> windows = gui_test::top_windows("Trevalon Studio");
        if (windows.size() == 1) {
            *area = windows.front();
            settled_screen(*area);
            if (gui_test::top_windows("Trevalon Studio").size() == 1)
                return true;
        }
        wxMilliSleep(100);
    }
    return false;
}

std::string signal_name(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
}

// The studio's surroundings: temporary, configuration and documents folders
// of its own, no camera unless a test mounts one, the local community
// server as its service.
class StudioSignals : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        for (const char* sub : {"tmp", "config", "Documents"})
            fs::create_directories(folder_.file(sub));
        std::ofstream(folder_.file("mounts")) << mounts_;
        ASSERT_TRUE(make_test_movie(folder_.file("Documents/ride.trm"), 1));
    }
    std::vector<std::string> environment() const {
        return {"TMPDIR=" + folder_.file("tmp"),
                "XDG_CONFIG_HOME=" + folder_.file("config"),
                "XDG_DOCUMENTS_DIR=" + folder_.file("Documents"),
                "TREVALON_MOUNT_TABLE=" + folder_.file("mounts"),
                "TREVALON_SERVICE_URL=" + server_.base(),
                "TREVALON_SECRET_STORE=file",
                "SDL_AUDIODRIVER=dummy"};
    }
    // The studio has asked the service for its update information and a
    // session: its reply files have been made.
    bool talked_to_service(int timeout_ms = 20000) const {
        wxStopWatch watch;
        while (watch.Time() < timeout_ms) {
            if (server_.log().find("/session/new.txt") != std::string::npos)
                return true;
            wxMilliSleep(50);
        }
        return false;
    }

    local_community_server server_;
    gui_test::temp_folder folder_;
    std::string mounts_;
};

TEST_F(StudioSignals, EndsOnEachSignalAsByItsCloseBox) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        running_program studio(k_program_dir + "/trevalon-studio", {}, environment(),
                               folder_.path());
        ASSERT_TRUE(studio.started());
        ASSERT_TRUE(wait_for_window("Trevalon Studio")) << studio.errors();
        ASSERT_TRUE(talked_to_service()) << server_.log();
        wxMilliSleep(300);
        studio.send(signal);
        EXPECT_EQ(studio.wait_end(20000), "exit 0") << signal_name(signal) << studio.errors();
        EXPECT_EQ(left_behind(folder_.file("tmp")), std::vector<std::string>())
            << signal_name(signal);
    }
}

// A camera at start: the studio asks, before its window is up, whether to
// copy itself to the card. A signal then answers the question with No and
// ends the studio once it has started.
class StudioSignalsWithCamera : public StudioSignals {
protected:
    void SetUp() override {
        const std::string card = folder_.file("media/TR-VIDEOS");
        fs::create_directories(card + "/DCIM/100VXCAM");
        mounts_ = "/dev/sdz1 " + card + " vfat rw,relatime 0 0\n";
        StudioSignals::SetUp();
    }
};

TEST_F(StudioSignalsWithCamera, ASignalWhileAQuestionWaitsEndsTheStudio) {
    running_program studio(k_program_dir + "/trevalon-studio", {}, environment(), folder_.path());
    ASSERT_TRUE(studio.started());
    // The question is the first window: a box of the studio's own.
    ASSERT_TRUE(wait_for_window("Trevalon Studio")) << studio.errors();
    wxMilliSleep(300);
    studio.send(SIGTERM);
    EXPECT_EQ(studio.wait_end(20000), "exit 0") << studio.errors();
    EXPECT_EQ(left_behind(folder_.file("tmp")), std::vector<std::string>());
    // Nothing was copied to the card.
    EXPECT_FALSE(fs::exists(folder_.file("media/TR-VIDEOS/PLAYERS")));
}

TEST(TrplaySignals, EndsOnEachSignalAsByItsCloseBox) {
    gui_test::temp_folder folder;
    fs::create_directories(folder.file("tmp"));
    const std::string movie = folder.file("ride.mov");
    ASSERT_EQ(run_program(k_program_dir + "/make-recording",
                          {movie, "--seconds", "20", "--size", "small"})
                  .status,
              0);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Playing, with its sound started (SDL's dummy device).
        running_program player(k_program_dir + "/trplay", {movie},
                               {"TMPDIR=" + folder.file("tmp"), "SDL_AUDIODRIVER=dummy"},
                               folder.path());
        ASSERT_TRUE(player.started());
        ASSERT_TRUE(wait_for_window("ride.mov - Trevalon Video Player")) << player.errors();
        wxMilliSleep(500);
        player.send(signal);
        EXPECT_EQ(player.wait_end(20000), "exit 0") << signal_name(signal) << player.errors();
        EXPECT_TRUE(fs::is_empty(folder.file("tmp"))) << signal_name(signal);
    }
}

} // namespace

namespace {

// The studio on its save page, rendering a recording long enough to be
// stopped half-way (small pictures render at thousands a second: 40 s of
// them were at times done before the signal): SIGTERM cancels the render and removes its partial
// movie, as closing the window does.
TEST_F(StudioSignals, ASignalDuringARenderRemovesItsPartialMovie) {
    fs::remove(folder_.file("Documents/ride.trm"));
    ASSERT_EQ(run_program(k_program_dir + "/make-recording",
                          {folder_.file("Documents/ride.trm"), "--seconds", "400"})
                  .status,
              0);
    running_program studio(k_program_dir + "/trevalon-studio", {}, environment(), folder_.path());
    ASSERT_TRUE(studio.started());
    ASSERT_TRUE(wait_for_window("Trevalon Studio")) << studio.errors();
    ASSERT_TRUE(talked_to_service()) << server_.log();
    // The catalogue's box carries the studio's title too: the clicks go to
    // the main window once it is alone and has stopped changing.
    wxRect window;
    ASSERT_TRUE(studio_window_alone(&window)) << studio.errors();
    // The simulator takes its scale from a window of this process.
    auto* anchor = new wxFrame(nullptr, wxID_ANY, "anchor");
    wxUIActionSimulator sim;
    // Each click waits for the window to have settled, so that it lands on
    // the page drawn there and not on the one before it.
    auto click = [&](int x, int y) {
        settled_screen(window);
        sim.MouseMove(window.x + x, window.y + y);
        wxMilliSleep(50);
        sim.MouseClick();
    };
    // A page is told by its heading ("Edit video 1 properties..", "Step
    // 2/3"): the rest of the window changes on its own too (the Next button
    // lights up under the pointer), and the click after Next must wait for
    // the next page itself.
    const wxRect heading(window.x, window.y, window.width, k_heading_height);
    auto next_page = [&] {
        const wxImage before = settled_screen(heading);
        click(830, 460);
        wxStopWatch watch;
        while (watch.Time() < 30000) {
            if (differing_pixels(before, gui_test::read_screen(heading)) > k_heading_change)
                return true;
            wxMilliSleep(50);
        }
        return false;
    };
    click(100, 70 + 82 + 40); // the recording's tile: marked
    ASSERT_TRUE(next_page()) << "no edit page";
    click(700, 95); // its title
    settled_screen(window);
    sim.Text("ride");
    click(598, 295); // "Save to disk."
    ASSERT_TRUE(next_page()) << "no save page";
    click(545, 70 + 251); // Start
    // A render writes into a hidden temporary file beside its movie and
    // names it only once it is whole.
    const std::string output = folder_.file("Documents/ride.mov");
    auto partial_files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.file("Documents")))
            if (entry.path().filename().string().rfind(".ride.part", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    };
    wxStopWatch watch;
    while (partial_files().empty() && !fs::exists(output) && watch.Time() < 60000)
        wxMilliSleep(20);
    ASSERT_FALSE(partial_files().empty()) << "the render did not start; the studio said:\n"
                                          << studio.errors();
    ASSERT_FALSE(fs::exists(output)) << "the render ended before the signal";
    wxMilliSleep(300);
    studio.send(SIGTERM);
    EXPECT_EQ(studio.wait_end(20000), "exit 0") << studio.errors();
    EXPECT_FALSE(fs::exists(output)) << "the partial movie was named";
    EXPECT_EQ(partial_files(), std::vector<std::string>()) << "the partial movie is left";
    EXPECT_TRUE(fs::exists(folder_.file("Documents/ride.trm"))) << "the recording stays";
    EXPECT_EQ(left_behind(folder_.file("tmp")), std::vector<std::string>());
    anchor->Destroy();
}

} // namespace
