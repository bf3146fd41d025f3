/*
 * Asks for a login name and a password, with a sign-up link below them. The constructor builds the
 * rows and disables OK; after that, a text change in either field runs on_text, which decides anew
 * whether OK can be pressed. The dialog keeps no copy of the text: login() and password() read the
 * fields, so call them while it still exists.
 */
#include "custom_login_dialog.h"

#include "community_service.h"
#include "dialog_placement.h"
#include "house_style.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
// After the portable header, which the generic one builds on.
#include <wx/generic/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The alignment shows once the sizer makes the label wider than its text: the words then end next
// to their field.
wxStaticText* row_label(wxWindow* parent, const wxString& text) {
    auto* label =
        new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    label->SetForegroundColour(house_accent_colour());
    return label;
}

} // namespace

wxCustomLoginDialog::wxCustomLoginDialog(const std::string& service_address)
    : wxDialog(nullptr, wxID_ANY, "Login to Trevalon Live", wxDefaultPosition, wxSize(400, 150),
               wxDEFAULT_DIALOG_STYLE, "dialog") {
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());

    // Each row centres its own items vertically; the column only shares out
    // the height.
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* login_row = new wxBoxSizer(wxHORIZONTAL);
    // Shares of 1 and 3 line the two fields up: 290 pixels for 3 shares make one share about 97,
    // in both rows, while a label with its gap is narrower than that.
    login_row->Add(row_label(this, "Login:"), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    login_ =
        new wxTextCtrl(this, login_field_id, wxEmptyString, wxDefaultPosition, wxSize(290, 20));
    login_row->Add(login_, 3, wxALIGN_CENTER_VERTICAL);
    column->Add(login_row, 1, wxTOP, 10);

    auto* password_row = new wxBoxSizer(wxHORIZONTAL);
    password_row->Add(row_label(this, "Password:"), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    password_ = new wxTextCtrl(this, password_field_id, wxEmptyString, wxDefaultPosition,
                               wxSize(290, 20), wxTE_PASSWORD);
    password_row->Add(password_, 3, wxALIGN_CENTER_VERTICAL);
    column->Add(password_row, 1);

    signup_ = new wxGenericHyperlinkCtrl(
        this, wxID_ANY, "Signup to Trevalon Live!",
        wxString::FromUTF8(community_address(service_address, community_paths::join)),
        wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxBORDER_NONE);
    signup_->SetNormalColour(wxColour(254, 254, 254));
    signup_->SetHoverColour(wxColour(254, 109, 0));
    signup_->SetVisitedColour(wxColour(80, 191, 0));
    column->Add(signup_, 1, wxALIGN_CENTER);

    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 1, wxEXPAND | wxALL, 10);
    SetSizer(column);
    Layout();

    // No text event has come yet, so the empty fields' state is set by hand. This must follow the
    // button row, or ok_button() finds nothing.
    if (wxButton* ok = ok_button())
        ok->Disable();
    login_->Bind(wxEVT_TEXT, &wxCustomLoginDialog::on_text, this);
    password_->Bind(wxEVT_TEXT, &wxCustomLoginDialog::on_text, this);
    centre_on_studio_window(this);
}

wxString wxCustomLoginDialog::login() const {
    return login_->GetValue();
}
wxString wxCustomLoginDialog::password() const {
    return password_->GetValue();
}

wxButton* wxCustomLoginDialog::ok_button() const {
    return dynamic_cast<wxButton*>(FindWindow(wxID_OK));
}

// Only emptiness counts: a single space enables OK.
void wxCustomLoginDialog::on_text(wxCommandEvent& event) {
    if (wxButton* ok = ok_button())
        ok->Enable(!login_->IsEmpty() && !password_->IsEmpty());
    event.Skip();
}
