// wxCustomProgressDialog: the program's progress box in the house style: a
// message, a gauge and, with wxCANCEL in the style, a Cancel button. It has
// no parent and no close box, and opens centred on the studio's window (on
// the screen while that is not shown yet). The caller shows it, drives it
// from its own loop on the GUI thread and destroys it.
//
// Shown modeless around work that keeps the GUI thread busy, each operation
// has the box drawn on the screen before it returns: the toolkit is let to
// handle its drawing and window events (nothing else: no input, timers or
// posted commands), at most every few hundredths of a second so the work is
// not slowed. While such a box is shown the program's other windows take no
// input; what the user does meanwhile waits until the work is done, as for
// any busy program.
//
// Shown modally, its own loop draws it; Cancel ends it with wxID_CANCEL
// (5101). Shown modeless, Cancel hides it and was_cancelled() turns true.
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

#include <memory>
#include <wx/dialog.h>
#include <wx/stopwatch.h>

class wxGauge;
class wxStaticText;
class wxWindowDisabler;

class wxCustomProgressDialog : public wxDialog {
public:
    wxCustomProgressDialog(const wxString& caption, const wxString& message, int maximum,
                           long style = 0);
    ~wxCustomProgressDialog() override;

    void update(int value);
    void pulse();
    void set_message(const wxString& text);

    bool Show(bool show = true) override;

    bool was_cancelled() const { return cancelled_; }
    wxGauge* gauge() const { return gauge_; }
    wxString message() const;
    // How many times the box has been drawn (for checks of the drawing).
    int paint_count() const { return paints_; }

private:
    void repaint_now();
    // Lets the toolkit draw the box until it has been painted at least
    // `paints` times, or `limit_ms` passed.
    void draw_until(int paints, long limit_ms);

    wxStaticText* message_ = nullptr;
    wxGauge* gauge_ = nullptr;
    bool cancelled_ = false;
    int paints_ = 0;
    bool drawn_once_ = false;
    wxStopWatch since_drawn_;
    std::unique_ptr<wxWindowDisabler> others_disabled_;
};
