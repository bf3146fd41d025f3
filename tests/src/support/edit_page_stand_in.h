// The edit page's login controls, with their identifiers, on a frame of
// their own: what the login shows (status text, Login/Logout button, the
// share check boxes and their labels) where a test has no edit page.
//
// Threading: GUI thread only. Ownership: owns its frame.
#pragma once

#include "edit_page_login_controls.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

namespace gui_test {

class edit_page_stand_in {
public:
    edit_page_stand_in() {
        frame_ = new wxFrame(nullptr, wxID_ANY, "edit page");
        auto check = [&](int id) { return new wxCheckBox(frame_, id, wxEmptyString); };
        auto label = [&](int id) { return new wxStaticText(frame_, id, "label"); };
        check(edit_page_ids::facebook_share);
        label(edit_page_ids::facebook_label);
        new wxHyperlinkCtrl(frame_, edit_page_ids::facebook_connect, "Help", "https://example.org");
        check(edit_page_ids::youtube_share);
        label(edit_page_ids::youtube_label);
        new wxHyperlinkCtrl(frame_, edit_page_ids::youtube_connect, "Help", "https://example.org");
        check(edit_page_ids::community_share);
        label(edit_page_ids::community_label);
        new wxStaticText(frame_, edit_page_ids::login_status, "Currently not logged in.");
        new wxButton(frame_, edit_page_ids::login_button, "Login");
        for (int id = edit_page_ids::facebook_share; id <= edit_page_ids::community_label; ++id) {
            window(id)->Disable();
            window(id)->SetForegroundColour(wxColour(194, 198, 196));
        }
        frame_->Show();
    }
    ~edit_page_stand_in() { delete frame_; }
    edit_page_stand_in(const edit_page_stand_in&) = delete;
    edit_page_stand_in& operator=(const edit_page_stand_in&) = delete;

    wxWindow* window(int id) const { return frame_->FindWindow(id); }
    wxString label(int id) const { return window(id)->GetLabel(); }
    bool enabled(int id) const { return window(id)->IsEnabled(); }
    wxColour colour(int id) const { return window(id)->GetForegroundColour(); }

private:
    wxFrame* frame_;
};

} // namespace gui_test
