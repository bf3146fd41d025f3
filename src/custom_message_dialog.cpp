#include "custom_message_dialog.h"

#include "config_store.h"
#include "house_style.h"
#include "transparent_controls.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>

wxCustomMessageDialog::wxCustomMessageDialog(wxWindow* parent, const wxString& message,
                                             const wxString& caption, long style,
                                             const wxPoint& pos, const wxString& config_key)
    : wxDialog(parent, wxID_ANY, caption, pos, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      yes_no_((style & (wxYES | wxNO)) != 0), config_key_(config_key) {
    // The client area is the box's size, so the buttons at the bottom stay
    // inside it whatever the window manager's decorations take.
    SetClientSize(400, 150);
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());

    message_ = new wxTransparentStaticText(this, wxID_ANY, message, wxPoint(10, 10),
                                           wxSize(380, 70), wxALIGN_CENTRE_HORIZONTAL);
    message_->SetForegroundColour(house_accent_colour());

    if (!config_key_.empty()) {
        check_ = new wxCheckBox(this, check_box_id, wxEmptyString, wxPoint(10, 65), wxSize(20, 15),
                                0, wxDefaultValidator, "check");
        check_->SetValue(false);
        auto* text = new wxTransparentStaticText(this, wxID_ANY, "Don't show this message again",
                                                 wxPoint(35, 65), wxSize(330, 20));
        text->SetForegroundColour(house_accent_colour());
        check_->Bind(wxEVT_CHECKBOX, &wxCustomMessageDialog::on_check, this);
    }

    wxButton* focus = nullptr;
    if (yes_no_) {
        new wxButton(this, wxID_YES, "Yes", wxPoint(10, 85));
        focus = new wxButton(this, wxID_NO, "No", wxPoint(310, 85));
        SetAffirmativeId(wxID_YES);
        SetEscapeId(wxID_NO);
    } else {
        focus = new wxButton(this, wxID_OK, "OK", wxPoint(310, 85));
        SetAffirmativeId(wxID_OK);
    }
    focus->SetFocus();
    focus->SetDefault();

    Bind(wxEVT_BUTTON, &wxCustomMessageDialog::on_button, this);
    Bind(wxEVT_CLOSE_WINDOW, &wxCustomMessageDialog::on_close, this);
    // The transparent children draw themselves; the box only validates the
    // area it is asked to paint.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
    Centre(wxBOTH);
}

void wxCustomMessageDialog::finish(int code) {
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

void wxCustomMessageDialog::on_button(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == wxID_YES || id == wxID_NO || id == wxID_OK) {
        finish(id);
        return;
    }
    event.Skip();
}

void wxCustomMessageDialog::on_check(wxCommandEvent& event) {
    // A fresh store object: the choice is on disk before the box closes.
    config_store store;
    store.write(config_key_, event.IsChecked() ? "true" : "false");
}

void wxCustomMessageDialog::on_close(wxCloseEvent&) {
    finish(wxID_CANCEL);
}
