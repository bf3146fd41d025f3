// Helpers of the GUI tests: the event loop the tests run in, events sent the
// way the toolkit sends them and answering modal dialogs.
//
// Threading: GUI thread only (the tests' main thread).
#pragma once

#include <functional>
#include <string>
#include <wx/dialog.h>
#include <wx/modalhook.h>

class wxButton;

namespace gui_test {

// Handles every pending event and idle handler, repeatedly, until none is
// left.
void pump();

// Pumps until `done` holds or `timeout_ms` passed; returns `done()`.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000);

// A button click as the toolkit reports it: a wxEVT_BUTTON from the button
// itself, propagating to its parents.
void click(wxButton* button);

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

} // namespace gui_test
