#include "stop_signals.h"

#include <SDL2/SDL_hints.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

namespace stop_signals {
namespace {

constexpr int k_signals[] = {SIGTERM, SIGINT, SIGHUP};
// How often the closing looks whether the GUI thread is free for it.
constexpr int k_retry_ms = 50;

int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t signal_seen = 0;

extern "C" void on_signal(int number) {
    if (signal_seen != 0) {
        // Asked twice: the program is not ending quickly enough for the
        // user, who gets the default action now.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    signal_seen = number;
    const int saved = errno;
    const char byte = char(number);
    (void)!::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

// Once stopping, a dialog that is asked to run modally ends at once with
// Cancel instead of waiting for a user who has gone.
class cancel_every_dialog : public wxModalDialogHook {
protected:
    int Enter(wxDialog*) override { return wxID_CANCEL; }
    void Exit(wxDialog*) override {}
};

// Closes the main window once the GUI thread has left every modal loop and
// any work of its own.
class closer : public wxTimer {
public:
    explicit closer(main_window_finder find) : find_(std::move(find)) {}

    void begin() {
        if (hook_)
            return;
        hook_ = std::make_unique<cancel_every_dialog>();
        hook_->Register();
        Start(k_retry_ms);
        Notify();
    }

    void Notify() override {
        bool modal_open = false;
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
                modal_open = true;
            }
        }
        if (modal_open)
            return; // their loops end first
        wxEventLoopBase* active = wxEventLoopBase::GetActive();
        if (!active || active->IsYielding() || (wxTheApp && active != wxTheApp->GetMainLoop()))
            return; // work or a loop of its own is running on the GUI thread
        Stop();
        wxWindow* window = find_ ? find_() : nullptr;
        if (window && window->IsShown() && !window->IsBeingDeleted()) {
            window->Close(false);
            // The window goes (and the main loop ends) when the loop is next
            // idle; a timer alone does not make it so.
            wxWakeUpIdle();
        } else if (wxTheApp) {
            wxTheApp->ExitMainLoop();
        }
    }

private:
    main_window_finder find_;
    std::unique_ptr<cancel_every_dialog> hook_;
};

class pipe_reader : public wxEventLoopSourceHandler {
public:
    explicit pipe_reader(closer* close) : close_(close) {}
    void OnReadWaiting() override {
        char bytes[16];
        while (::read(pipe_fds[0], bytes, sizeof bytes) > 0) {
        }
        close_->begin();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    closer* close_;
};

} // namespace

bool install(main_window_finder main_window) {
    // The program decides what a termination signal does; SDL's handlers
    // would only queue a quit event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (pipe_fds[0] >= 0)
        return true;
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Process-wide and for the program's life, like the handlers.
    static closer* close = new closer(std::move(main_window));
    static pipe_reader* reader = new pipe_reader(close);
    // The source is kept, as the handlers are, until the program ends.
    static wxEventLoopSource* source =
        wxEventLoopBase::AddSourceForFD(pipe_fds[0], reader, wxEVENT_SOURCE_INPUT);
    if (!source)
        return false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int number : k_signals)
        ok = ::sigaction(number, &action, nullptr) == 0 && ok;
    return ok;
}

int received() {
    return signal_seen;
}

} // namespace stop_signals
