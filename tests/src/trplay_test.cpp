// trplay, the external player, run as the thumbnails start it: with a movie
// path on its command line, on the test display.
#include "gui_test.h"
#include "run_program.h"
#include <algorithm>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib defines short macro names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

const std::string k_trplay = std::string(TREVALON_PROGRAM_DIR) + "/trplay";

// An X server of the test's own, so the player's windows neither cover nor
// are covered by the windows other tests capture at the same time.
class own_display {
public:
    own_display() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd",  fd,          "-screen",
                                         "0",    "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its notes on display numbers already taken are not wanted here.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        char number[16] = {};
        const ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (n > 0) {
            std::string text(number, size_t(n));
            text.erase(std::min(text.find('\n'), text.size()));
            name_ = ":";
            name_ += text;
        }
    }
    ~own_display() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A running trplay on the given display with its standard error going to a
// file.
class trplay_process {
public:
    trplay_process(const std::string& movie, const std::string& err_file,
                   const std::string& display) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv = {const_cast<char*>(k_trplay.c_str())};
        if (!movie.empty())
            argv.push_back(const_cast<char*>(movie.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env_text = {"DISPLAY=" + display};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0)
                env_text.push_back(*e);
        std::vector<char*> env;
        for (std::string& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, k_trplay.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~trplay_process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // The exit status once it has ended within the time, else -1.
    int wait_exit(int timeout_ms) {
        wxStopWatch watch;
        while (watch.Time() < timeout_ms) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            wxMilliSleep(20);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The shown top-level window with this title, or 0.
Window find_window(Display* display, const std::string& title) {
    return gui_test::find_titled_window(display, title);
}

Window wait_for_window(Display* display, const std::string& title, int timeout_ms = 20000) {
    wxStopWatch watch;
    while (watch.Time() < timeout_ms) {
        if (Window w = find_window(display, title))
            return w;
        wxMilliSleep(50);
    }
    return 0;
}

// Asks the window to close, as a window manager's close box does.
void close_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Trplay : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_FALSE(server_.name().empty()) << "Xvfb did not start";
        display_ = XOpenDisplay(server_.name().c_str());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_)
            XCloseDisplay(display_);
    }

    own_display server_;
    gui_test::temp_folder dir_;
    Display* display_ = nullptr;
};

TEST_F(Trplay, PlaysTheMovieAndClosesCleanly) {
    const std::string movie = dir_.file("clip.mov");
    ASSERT_EQ(run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording",
                          {movie, "--seconds", "2", "--size", "small"})
                  .status,
              0);
    trplay_process player(movie, dir_.file("err.txt"), server_.name());
    ASSERT_TRUE(player.started());
    const Window window = wait_for_window(display_, "clip.mov - Trevalon Video Player");
    ASSERT_NE(window, 0u) << read_file(dir_.file("err.txt"));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    // Picture 480 high for a 4:3 movie, plus the control bar.
    EXPECT_GE(attributes.height, 480 + 3 + 78);
    close_window(display_, window);
    EXPECT_EQ(player.wait_exit(15000), 0) << read_file(dir_.file("err.txt"));
}

TEST_F(Trplay, AMissingOrUnplayableMovieGivesAClearMessage) {
    std::ofstream(dir_.file("notes.mov")) << "not a movie";
    struct case_ {
        std::string movie;
        std::string message;
    };
    const case_ cases[] = {
        {dir_.file("gone.mov"), "does not exist"},
        {dir_.file("notes.mov"), "cannot be played"},
        {"", "No movie was given"},
    };
    for (const case_& c : cases) {
        trplay_process player(c.movie, dir_.file("err.txt"), server_.name());
        ASSERT_TRUE(player.started());
        // The message box in the house style, captioned with the player's
        // name, waits for the user.
        const Window box = wait_for_window(display_, "Trevalon Video Player");
        EXPECT_NE(box, 0u) << c.movie;
        EXPECT_NE(read_file(dir_.file("err.txt")).find(c.message), std::string::npos)
            << read_file(dir_.file("err.txt"));
        if (box) {
            close_window(display_, box);
            EXPECT_EQ(player.wait_exit(15000) > 0, true) << "ends with a failure status";
        }
    }
}

} // namespace

namespace {

// The player's picture (a band across its middle) as the screen shows it.
std::string picture_of(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a))
        return {};
    XImage* shot =
        XGetImage(display, window, 0, a.height / 3, unsigned(a.width), 40, AllPlanes, ZPixmap);
    if (!shot)
        return {};
    std::string bytes(shot->data, size_t(shot->bytes_per_line) * 40);
    XDestroyImage(shot);
    return bytes;
}

// Whether the picture changes within the time (the movie plays).
bool picture_moves(Display* display, Window window, int within_ms = 3000) {
    const std::string first = picture_of(display, window);
    wxStopWatch watch;
    while (watch.Time() < within_ms) {
        wxMilliSleep(100);
        if (picture_of(display, window) != first)
            return true;
    }
    return false;
}

// Whether the picture stays the same for a while (the movie is paused).
bool picture_stands(Display* display, Window window, int settle_ms = 2000) {
    wxStopWatch watch;
    std::string last = picture_of(display, window);
    int unchanged_ms = 0;
    while (watch.Time() < settle_ms + 3000) {
        wxMilliSleep(100);
        const std::string now = picture_of(display, window);
        unchanged_ms = now == last ? unchanged_ms + 100 : 0;
        last = now;
        if (unchanged_ms >= 1000)
            return true;
    }
    return false;
}

// Keys as the user presses them, on the display the player runs on: the
// test's own, where the toolkit's simulator types. Without a window manager
// the keyboard follows a click into the window; with one, the window has it
// from the start.
void check_keys(bool under_window_manager) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<gui_test::window_manager> manager;
    if (under_window_manager) {
        manager = std::make_unique<gui_test::window_manager>();
        ASSERT_TRUE(manager->running()) << "openbox did not start";
    }
    gui_test::temp_folder dir;
    const std::string movie = dir.file("keys.mov");
    ASSERT_EQ(run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording",
                          {movie, "--seconds", "6", "--size", "small"})
                  .status,
              0);
    const char* own = std::getenv("DISPLAY");
    ASSERT_NE(own, nullptr);
    Display* display = XOpenDisplay(own);
    ASSERT_NE(display, nullptr);
    trplay_process player(movie, dir.file("err.txt"), own);
    ASSERT_TRUE(player.started());
    const Window window = wait_for_window(display, "keys.mov - Trevalon Video Player");
    ASSERT_NE(window, 0u) << read_file(dir.file("err.txt"));
    wxUIActionSimulator sim;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &a));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), a.width / 2, a.height / 3,
                          &x, &y, &child);
    if (!under_window_manager) {
        // A click into the picture, as the user would to bring the window
        // the keyboard.
        sim.MouseMove(x, y);
        wxMilliSleep(100);
        sim.MouseClick();
        wxMilliSleep(200);
    }
    auto press = [&](int key) {
        sim.Char(key);
        wxMilliSleep(200);
    };
    EXPECT_TRUE(picture_moves(display, window)) << "plays at start";
    press(WXK_SPACE);
    EXPECT_TRUE(picture_stands(display, window)) << "space pauses";
    press(WXK_SPACE);
    EXPECT_TRUE(picture_moves(display, window)) << "space plays on";
    // Played to its end, it stops at its start; space plays it again.
    wxMilliSleep(6500);
    EXPECT_TRUE(picture_stands(display, window)) << "finished";
    press(WXK_SPACE);
    EXPECT_TRUE(picture_moves(display, window)) << "space restarts a finished movie";
    press(WXK_ESCAPE);
    EXPECT_EQ(player.wait_exit(15000), 0) << "Escape closes " << read_file(dir.file("err.txt"));
    XCloseDisplay(display);
}

TEST(TrplayKeys, SpacePausesPlaysAndRestartsEscapeCloses) {
    check_keys(false);
}

TEST(TrplayKeys, UnderAWindowManagerTheKeysWorkAtOnce) {
    check_keys(true);
}

} // namespace
