// The GUI tests' entry: a real wxApp with its event loop on a real display
// (Xvfb under ./test), then every test on the GUI thread.
#include "config_store.h"
#include "gui_test.h"
#include "trwiz_app.h"

#include <SDL2/SDL_ttf.h>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stopwatch.h>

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

std::string temp_config::user_file() const { return folder_.file("trevalon/trevalon.conf"); }
std::string temp_config::machine_file() const { return folder_.file("machine.conf"); }

modal_answer::modal_answer(std::function<void(wxDialog*)> action) : action_(std::move(action)) {
    Register();
}

modal_answer::~modal_answer() { Unregister(); }

int modal_answer::Enter(wxDialog* dialog) {
    ++shown_;
    // Queued: it runs inside the dialog's own modal loop.
    dialog->CallAfter([this, dialog] { action_(dialog); });
    return wxID_NONE;
}

void modal_answer::Exit(wxDialog*) {}

wxBitmap capture(wxWindow* window) {
    // The X server maps and exposes windows asynchronously: give it a few
    // rounds to draw everything before reading the screen.
    window->Refresh();
    window->Update();
    for (int round = 0; round < 10; ++round) {
        pump();
        wxMilliSleep(20);
    }
    // Read the screen through a connection of our own, as a screenshot tool
    // would: it sees what the server shows, not what the toolkit caches.
    const wxSize size = window->GetClientSize();
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return wxBitmap();
    }
    XImage* shot = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y, size.x,
                             size.y, AllPlanes, ZPixmap);
    wxImage image(size.x, size.y);
    if (shot) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                image.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
            }
        }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return wxBitmap(image);
}

bool find_top_window(const std::string& title, wxPoint* origin) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display, children[i], &name) && name) {
                if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    int x = 0;
                    int y = 0;
                    Window child = 0;
                    XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
                    *origin = wxPoint(x, y);
                    found = true;
                }
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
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
    config_store::set_locations({home.file("config/trevalon/trevalon.conf"), std::string()});
    config_store::set_secret_backend(nullptr);

    wxApp::SetInstance(new gui_test_app);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "gui_tests: the toolkit did not start (no display?)\n");
        return 1;
    }
    trwiz_app::start_libraries(TTF_Init);
    trwiz_app::apply_house_theme();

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
    return result;
}
