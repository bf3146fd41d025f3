// wxCustomProgressDialog: the program's progress box in the house style: a
// message, a gauge and, with wxCANCEL in the style, a Cancel button. It has
// no parent and no close box. The caller shows it, drives it from its own
// loop on the GUI thread and destroys it; every operation repaints the box at
// once without processing other events.
//
// Shown modally, Cancel ends it with wxID_CANCEL (5101); shown modeless,
// Cancel hides it and was_cancelled() turns true.
//
// Typical use:
//
//   wxCustomProgressDialog progress(trevalon_app_name, "Building video list, please wait..",
//                                   count);
//   progress.Show();
//   for (int i = 0; i < count; ++i) { ...; progress.update(i + 1); }
//
// Threading: GUI thread only. Ownership: the caller's.
#pragma once

#include <wx/dialog.h>

class wxGauge;
class wxStaticText;

class wxCustomProgressDialog : public wxDialog {
public:
    wxCustomProgressDialog(const wxString& caption, const wxString& message, int maximum,
                           long style = 0);

    void update(int value);
    void pulse();
    void set_message(const wxString& text);

    bool was_cancelled() const { return cancelled_; }
    wxGauge* gauge() const { return gauge_; }
    wxString message() const;

private:
    void repaint_now();

    wxStaticText* message_ = nullptr;
    wxGauge* gauge_ = nullptr;
    bool cancelled_ = false;
};
