// Helpers of the GUI tests: the event loop the tests run in, events sent the
// way the toolkit sends them, answering modal dialogs, temporary folders and
// window captures.
//
// Threading: GUI thread only (the tests' main thread).
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

struct _XDisplay;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxWindow;

namespace gui_test {

// Handles every pending event and idle handler, repeatedly, until none is
// left.
void pump();

// Pumps until `done` holds or `timeout_ms` passed; returns `done()`.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000);

// A button click as the toolkit reports it: a wxEVT_BUTTON from the button
// itself, propagating to its parents.
void click(wxButton* button);

// The check box changes state, then reports it as the toolkit does.
void toggle(wxCheckBox* box, bool checked);

// The choice shows item `index`, then reports it as the toolkit does.
void choose(wxChoice* choice, int index);

// A fresh folder under the system's temporary folder, removed with the
// object.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points the configuration store at files in a new temporary folder (user
// file trevalon/trevalon.conf, machine file machine.conf) for the lifetime
// of the object, with the credentials in the file unless a backend is set.
class temp_config {
public:
    temp_config();
    ~temp_config();
    std::string user_file() const;
    std::string machine_file() const;
    const temp_folder& folder() const { return folder_; }

private:
    temp_folder folder_;
};

// While it lives, every modal dialog that is shown runs its real modal loop
// and, once the loop runs, gets `action` called on it (which should end it).
class modal_answer : public wxModalDialogHook {
public:
    explicit modal_answer(std::function<void(wxDialog*)> action);
    ~modal_answer() override;
    int shown() const { return shown_; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::function<void(wxDialog*)> action_;
    int shown_ = 0;
};

// The folder the toolkit's folder chooser shows (the GTK chooser reads a
// folder asynchronously): waits up to `timeout_ms` for it to show `awaited`
// and returns what it shows then; empty when it shows none (its "Recent"
// view).
std::string chooser_folder(wxDialog* chooser, const std::string& awaited, int timeout_ms = 3000);

// A mapped top-level window with this title (another program's, or under a
// window manager inside the manager's frame): its origin on the screen.
// False when there is none.
bool find_top_window(const std::string& title, wxPoint* origin);
// Every mapped top-level window with this title, as rectangles of the
// screen, bottom of the stack first (a program's boxes often share its
// main window's title).
std::vector<wxRect> top_windows(const std::string& title);
// The same window's X identifier on a connection of the caller's (0: none).
unsigned long find_titled_window(_XDisplay* display, const std::string& title);

// A window manager (openbox) on the test's display while the object lives,
// as a user's desktop has one: it maps, decorates, places and focuses the
// windows.
class window_manager {
public:
    window_manager();
    ~window_manager();
    window_manager(const window_manager&) = delete;
    window_manager& operator=(const window_manager&) = delete;
    bool running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

// Answers a modal dialog of type T through the toolkit's test hook
// (wxTEST_DIALOG) with `code`, without showing it.
template <class T> class expect_modal : public wxExpectModalBase<T> {
public:
    explicit expect_modal(int code) : code_(code) {}

protected:
    int OnInvoked(T*) const override { return code_; }

private:
    int code_;
};

// The window's client area as it is on the screen, once the toolkit and the
// X server have finished drawing it (the picture stopped changing).
wxBitmap capture(wxWindow* window);

// Captures again until `done` accepts the picture or `timeout_ms` passed;
// returns the last picture. For checks of what a window shows, so that a
// slow machine only waits longer.
wxImage capture_until(wxWindow* window, const std::function<bool(const wxImage&)>& done,
                      int timeout_ms = 5000);

// A rectangle of the screen (root window coordinates) as the server shows it.
wxImage read_screen(const wxRect& area);

// Saves a capture under <build>/screenshots/<name>.png; returns the path.
std::string save_capture(const wxBitmap& bitmap, const std::string& name);

} // namespace gui_test
