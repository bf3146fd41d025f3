// The GUI tests' entry: a real wxApp with its event loop on a real display
// (Xvfb), then every test on the GUI thread.
#include "gui_test.h"
#include "zuro.h"

#include <curl/curl.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>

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
        if (wxTheApp->ProcessIdle())
            worked = true;
        if (!worked)
            return;
    }
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    wxStopWatch watch;
    while (!done()) {
        if (watch.Time() > timeout_ms)
            return done();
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

} // namespace gui_test

namespace {

class gui_test_app : public wxApp {
public:
    bool OnInit() override { return true; }
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        ADD_FAILURE() << "toolkit assertion at " << wxString(file) << ":" << line << " in "
                      << wxString(func) << ": " << wxString(cond) << " " << wxString(msg);
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    wxApp::SetInstance(new gui_test_app);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "gui_tests: the toolkit did not start (no display?)\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    zuro_init();
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
        gui_test::pump();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
