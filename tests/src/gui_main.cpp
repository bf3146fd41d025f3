// The GUI tests' entry: a real wxApp with its event loop on a real display
// (Xvfb under ./test), then every test on the GUI thread.
#include "config_store.h"
#include "gui_test.h"
#include "trwiz_app.h"
#include "zuro.h"

#include <SDL2/SDL_ttf.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stopwatch.h>

#include <glib.h>

extern char** environ;

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui_test {

void pump() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (int round = 0; round < 1000; ++round) {
        bool worked = false;
        if (loop) {
            while (loop->Pending()) {
                loop->Dispatch();
                worked = true;
            }
        }
        if (wxTheApp->HasPendingEvents()) {
            wxTheApp->ProcessPendingEvents();
            worked = true;
        }
        if (wxTheApp->ProcessIdle()) {
            worked = true;
        }
        if (!worked) {
            return;
        }
    }
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    wxStopWatch watch;
    while (!done()) {
        if (watch.Time() > timeout_ms) {
            return done();
        }
        pump();
        wxMilliSleep(5);
    }
    return true;
}

std::string chooser_folder(wxDialog* chooser, const std::string& awaited, int timeout_ms) {
    // GTK comes with the toolkit; its chooser is asked at run time, as the
    // studio asks GTK for its theme, so the tests need no GTK headers.
    using folder_getter = char* (*)(void*);
    auto get_folder =
        reinterpret_cast<folder_getter>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    if (!get_folder || !chooser || !chooser->GetHandle()) {
        return std::string();
    }
    std::string folder;
    auto read = [&] {
        char* text = get_folder(chooser->GetHandle());
        folder = text ? text : "";
        g_free(text);
        return folder == awaited;
    };
    pump_until(read, timeout_ms);
    return folder;
}

void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

void toggle(wxCheckBox* box, bool checked) {
    box->SetValue(checked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(checked ? 1 : 0);
    event.SetEventObject(box);
    box->HandleWindowEvent(event);
}

void choose(wxChoice* choice, int index) {
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetInt(index);
    event.SetString(choice->GetString(static_cast<unsigned>(index)));
    event.SetEventObject(choice);
    choice->HandleWindowEvent(event);
}

temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevalon-gui-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

temp_config::temp_config() {
    config_store::set_locations({user_file(), machine_file()});
    config_store::set_secret_backend(nullptr);
}

temp_config::~temp_config() {
    config_store::set_locations({std::string(), std::string()});
    config_store::set_secret_backend(nullptr);
}

std::string temp_config::user_file() const {
    return folder_.file("trevalon/trevalon.conf");
}
std::string temp_config::machine_file() const {
    return folder_.file("machine.conf");
}

modal_answer::modal_answer(std::function<void(wxDialog*)> action) : action_(std::move(action)) {
    Register();
}

modal_answer::~modal_answer() {
    Unregister();
}

int modal_answer::Enter(wxDialog* dialog) {
    ++shown_;
    // Queued: it runs inside the dialog's own modal loop.
    dialog->CallAfter([this, dialog] { action_(dialog); });
    return wxID_NONE;
}

void modal_answer::Exit(wxDialog*) {}

wxImage read_screen(const wxRect& area) {
    // A connection of our own, as a screenshot tool would use: it sees what
    // the server shows, not what the toolkit caches.
    wxImage image(std::max(area.width, 1), std::max(area.height, 1));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return image;
    }
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.x, area.y, area.width,
                             area.height, AllPlanes, ZPixmap);
    if (shot) {
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                image.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
            }
        }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

namespace {

bool same_pixels(const wxImage& a, const wxImage& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           std::memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

wxImage read_client_area(wxWindow* window) {
    return read_screen(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
}

} // namespace

wxBitmap capture(wxWindow* window) {
    // The toolkit draws on its frame clock and the X server maps and exposes
    // windows asynchronously; on a loaded machine that takes a while. The
    // picture counts once it has stopped changing for two reads in a row.
    window->Refresh();
    window->Update();
    wxStopWatch watch;
    wxImage last;
    int unchanged = 0;
    while (watch.Time() < 3000) {
        pump();
        wxMilliSleep(30);
        pump();
        wxImage now = read_client_area(window);
        unchanged = last.IsOk() && same_pixels(last, now) ? unchanged + 1 : 0;
        last = now;
        if (unchanged >= 2 && watch.Time() >= 150) {
            break;
        }
    }
    return wxBitmap(last);
}

wxImage capture_until(wxWindow* window, const std::function<bool(const wxImage&)>& done,
                      int timeout_ms) {
    wxStopWatch watch;
    wxImage image = capture(window).ConvertToImage();
    while (!done(image) && watch.Time() < timeout_ms) {
        image = capture(window).ConvertToImage();
    }
    return image;
}

namespace {

// Every viewable window with this title among the root's children and, under
// a window manager, their children (the manager's frames hold the programs'
// windows): those of one level before those below it, each level bottom of
// the stack first.
void collect_titled(Display* display, Window parent, const std::string& title, int depth,
                    std::vector<Window>* found) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) {
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                found->push_back(children[i]);
            }
            XFree(name);
        }
    }
    for (unsigned i = 0; i < count && depth > 1; ++i) {
        collect_titled(display, children[i], title, depth - 1, found);
    }
    if (children) {
        XFree(children);
    }
}

Window find_titled(Display* display, Window parent, const std::string& title, int depth) {
    std::vector<Window> found;
    collect_titled(display, parent, title, depth, &found);
    return found.empty() ? 0 : found.front();
}

} // namespace

std::vector<wxRect> top_windows(const std::string& title) {
    std::vector<wxRect> rects;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return rects;
    }
    const Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    collect_titled(display, root, title, 2, &windows);
    for (Window window : windows) {
        int x = 0;
        int y = 0;
        Window child = 0;
        XWindowAttributes attributes;
        if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) &&
            XGetWindowAttributes(display, window, &attributes)) {
            rects.emplace_back(x, y, attributes.width, attributes.height);
        }
    }
    XCloseDisplay(display);
    return rects;
}

unsigned long find_titled_window(_XDisplay* display, const std::string& title) {
    return find_titled(display, DefaultRootWindow(display), title, 2);
}

bool find_top_window(const std::string& title, wxPoint* origin) {
    const std::vector<wxRect> windows = top_windows(title);
    if (windows.empty()) {
        return false;
    }
    *origin = windows.front().GetPosition();
    return true;
}

window_manager::window_manager() {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "openbox", &actions, nullptr, const_cast<char* const*>(argv),
                     environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) {
        return;
    }
    // Running once it has announced itself on the root window.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return;
    }
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    wxStopWatch watch;
    while (!running_ && watch.Time() < 10000) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            items > 0) {
            running_ = true;
        }
        if (data) {
            XFree(data);
        }
        if (!running_) {
            wxMilliSleep(20);
        }
    }
    // And managing windows: a window mapped now gets the manager's frame. A
    // window mapped while it was still starting may be left alone: it is
    // mapped again until framed.
    if (running_) {
        const Window root = DefaultRootWindow(display);
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        bool framed = false;
        for (int attempt = 0; !framed && watch.Time() < 20000; ++attempt) {
            if (attempt % 25 == 0) {
                XUnmapWindow(display, probe);
                XMapWindow(display, probe);
                XSync(display, False);
            }
            Window up = 0;
            Window top = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, probe, &top, &up, &children, &count)) {
                framed = up != root;
                if (children) {
                    XFree(children);
                }
            }
            if (!framed) {
                wxMilliSleep(20);
            }
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
        running_ = framed;
    }
    XCloseDisplay(display);
}

window_manager::~window_manager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pump();
    }
}

std::string save_capture(const wxBitmap& bitmap, const std::string& name) {
    const std::string folder = std::string(TREVALON_BINARY_DIR) + "/screenshots";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + name + ".png";
    bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
    return path;
}

} // namespace gui_test

namespace {

// Each test process draws on an X server of its own: tests run in parallel,
// read the screen and click on it, and must never see another process's
// windows. TREVALON_GUI_TEST_DISPLAY=shared keeps the display the process was
// given (to watch the tests on a desktop). Returns the server's process, or 0
// when the given display is used.
pid_t start_own_display() {
    if (const char* choice = std::getenv("TREVALON_GUI_TEST_DISPLAY");
        choice && std::string(choice) == "shared") {
        return 0;
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return 0;
    }
    const std::string fd = std::to_string(pipe_fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = 0;
    const int spawned =
        posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return 0; // no Xvfb: the display the process was given
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipe_fds[0]);
    if (number.empty()) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return 0;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    return server;
}

void stop_own_display(pid_t server) {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

// No command-line parsing of its own: the arguments are GoogleTest's.
class gui_test_app : public wxApp {
public:
    bool OnInit() override { return true; }

    // A failed toolkit check fails the running test instead of waiting for
    // someone to answer the toolkit's assertion dialog.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        ADD_FAILURE() << "toolkit assertion at " << wxString(file) << ":" << line << " in "
                      << wxString(func) << ": " << wxString(cond) << " " << wxString(msg);
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Child processes of death tests start afresh instead of forking a
    // process that holds a display connection and the toolkit's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // test discovery needs no display
    }

    // Nothing a test does may touch the user's real configuration.
    gui_test::temp_folder home;
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    setenv("TREVALON_SECRET_STORE", "file", 1);
    // Nor may a camera card plugged into this machine: no volume is mounted
    // unless a test gives its own mount table or camera search, and the
    // desktop's volume monitor is not asked unless a test gives a stand-in.
    {
        std::ofstream(home.file("mounts")) << "";
        setenv("TREVALON_MOUNT_TABLE", home.file("mounts").c_str(), 1);
        setenv("TREVALON_VOLUME_MONITOR", "off", 1);
    }
    // Nor a package of the studio that this machine keeps: the package
    // folder is empty unless a test puts one there.
    std::filesystem::create_directories(home.file("packages"));
    setenv("TREVALON_PACKAGE_FOLDER", home.file("packages").c_str(), 1);
    config_store::set_locations({home.file("config/trevalon/trevalon.conf"), std::string()});
    config_store::set_secret_backend(nullptr);

    // A death test's child process uses its parent's server: it may end
    // without a chance to stop one of its own.
    const bool death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    const pid_t server = death_test_child ? 0 : start_own_display();
    wxApp::SetInstance(new gui_test_app);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "gui_tests: the toolkit did not start (no display?)\n");
        stop_own_display(server);
        return 1;
    }
    trwiz_app::start_libraries(TTF_Init);
    trwiz_app::apply_house_theme();
    // The run phase, as trwiz_app::OnRun enters it: every wizard owns a
    // session whose engine has a worker thread, and a window that goes
    // joins it, which needs the thread to have passed the run gate.
    zuro_set_main(nullptr);
    zuro_run();

    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
        gui_test::pump();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    TTF_Quit();
    stop_own_display(server);
    return result;
}
