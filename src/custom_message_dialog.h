// wxCustomMessageDialog: the program's message box in the house style. Yes
// and No (when the style has wxYES or wxNO) or a single OK; showing it
// modally returns the button's identifier (wxID_YES 5103, wxID_NO 5104,
// wxID_OK 5100), or wxID_CANCEL (5101) when it is closed with its close box.
//
// The box is 400 pixels wide and at least 150 high; a message longer than
// its first three lines makes it taller, so every word shows. Lines break
// between words, and inside a word too long for a line (an address). The
// message can be selected and copied (a read-only, borderless text field in
// the house colours); the buttons keep the keyboard focus.
//
// With a configuration key the box carries a "Don't show this message again"
// check box that writes "true" or "false" under the key at once, whenever it
// is clicked. Whether to show the box at all is the caller's decision.
//
// It opens centred on the studio's window (on the screen while that is not
// shown yet).
//
// Typical use (a question that may be turned off):
//
//   if (!config_store().copy_to_camera_disabled()) {
//       wxCustomMessageDialog box(this, text, trevalon_app_name, wxYES_NO,
//                                 wxDefaultPosition, config_keys::copy_to_camera);
//       if (box.ShowModal() == wxID_YES) { ... }   // 5101 (close box) counts as No
//   }
//
// Tests answer it without showing it through wxTEST_DIALOG (wx/testing.h),
// with an expectation for wxCustomMessageDialog that returns the button's
// code (the GUI tests' gui_test::expect_modal).
//
// Threading: GUI thread only. Ownership: a toolkit dialog; modal users create
// it on the stack.
#pragma once

#include <functional>
#include <wx/dialog.h>

class wxCheckBox;
class wxTextCtrl;

class wxCustomMessageDialog : public wxDialog {
public:
    static constexpr int check_box_id = 9000;

    wxCustomMessageDialog(wxWindow* parent, const wxString& message,
                          const wxString& caption = "Trevalon Studio",
                          long style = wxDEFAULT_DIALOG_STYLE,
                          const wxPoint& pos = wxDefaultPosition,
                          const wxString& config_key = wxEmptyString);

    bool has_yes_no() const { return yes_no_; }
    wxCheckBox* check_box() const { return check_; }
    wxString message() const;
    // The control showing the message.
    wxTextCtrl* message_text() const { return message_; }

    // The number of lines `text` takes when broken as the box breaks it, at
    // `width` pixels with the width of a string measured by `measure`.
    static int count_lines(const wxString& text, int width,
                           const std::function<int(const wxString&)>& measure);

private:
    void on_button(wxCommandEvent& event);
    void on_check(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void finish(int code);

    bool yes_no_;
    wxString config_key_;
    wxTextCtrl* message_ = nullptr;
    wxCheckBox* check_ = nullptr;
};
