// wxCustomMessageDialog: the program's message box in the house style. Yes
// and No (when the style has wxYES or wxNO) or a single OK; showing it
// modally returns the button's identifier (wxID_YES 5103, wxID_NO 5104,
// wxID_OK 5100), or wxID_CANCEL (5101) when it is closed with its close box.
//
// With a configuration key the box carries a "Don't show this message again"
// check box that writes "true" or "false" under the key at once, whenever it
// is clicked. Whether to show the box at all is the caller's decision.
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

#include <wx/dialog.h>

class wxCheckBox;
class wxTransparentStaticText;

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

private:
    void on_button(wxCommandEvent& event);
    void on_check(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void finish(int code);

    bool yes_no_;
    wxString config_key_;
    wxTransparentStaticText* message_ = nullptr;
    wxCheckBox* check_ = nullptr;
};
