// wxCustomLoginDialog: asks for the community account's e-mail address
// ("Login:") and password when the user presses Login on the edit page. OK is
// offered only while both fields hold text; a link leads to the sign-up page.
//
// Threading: GUI thread only. Ownership: created for one question (on the
// stack) and destroyed after it; the caller reads the fields after OK.
#pragma once

#include <string>
#include <wx/dialog.h>

class wxButton;
class wxGenericHyperlinkCtrl;
class wxTextCtrl;

class wxCustomLoginDialog : public wxDialog {
public:
    static constexpr int login_field_id = 8000;
    static constexpr int password_field_id = 8001;

    // `service_address`: the community's base address (the sign-up link goes
    // to its "/join").
    explicit wxCustomLoginDialog(const std::string& service_address);

    wxString login() const;
    wxString password() const;

    wxTextCtrl* login_field() const { return login_; }
    wxTextCtrl* password_field() const { return password_; }
    wxGenericHyperlinkCtrl* signup_link() const { return signup_; }
    wxButton* ok_button() const;

private:
    void on_text(wxCommandEvent& event);

    wxTextCtrl* login_ = nullptr;
    wxTextCtrl* password_ = nullptr;
    wxGenericHyperlinkCtrl* signup_ = nullptr;
};
