/*
 * Shows the login's state on the edit page by looking controls up afresh on each call, so no
 * window pointer is kept that could outlive its page. The public setters work through find(),
 * enable() and colour(), which make a missing control a no-op. Enabling is done per service, while
 * disable_sharing() resets all of them together.
 */
#include "edit_page_login_controls.h"

#include <wx/window.h>

wxWindow* edit_page_login_controls::find(int id) {
    return wxWindow::FindWindowById(id);
}

void edit_page_login_controls::enable(int id, bool enabled) {
    if (wxWindow* w = find(id))
        w->Enable(enabled);
}

void edit_page_login_controls::colour(int id, const wxColour& colour) {
    if (wxWindow* w = find(id)) {
        w->SetForegroundColour(colour);
        w->Refresh();
    }
}

// An empty text or label leaves what is shown, but the button's enabled state is applied every
// time: with ("", "", false) the button is greyed and both texts stay.
void edit_page_login_controls::set_status(const std::string& text, const std::string& label,
                                          bool enabled) {
    if (!text.empty()) {
        if (wxWindow* status = find(edit_page_ids::login_status)) {
            status->SetLabel(wxString::FromUTF8(text));
            status->Refresh();
        }
    }
    if (wxWindow* button = find(edit_page_ids::login_button)) {
        if (!label.empty())
            button->SetLabel(wxString::FromUTF8(label));
        button->Enable(enabled);
    }
}

void edit_page_login_controls::enable_community_share() {
    enable(edit_page_ids::community_share, true);
    colour(edit_page_ids::community_label, active_colour());
}

void edit_page_login_controls::set_network_access(social_network network, bool access) {
    // Any value other than facebook selects the YouTube controls.
    const bool facebook = network == social_network::facebook;
    const int share = facebook ? edit_page_ids::facebook_share : edit_page_ids::youtube_share;
    const int label = facebook ? edit_page_ids::facebook_label : edit_page_ids::youtube_label;
    const int connect = facebook ? edit_page_ids::facebook_connect : edit_page_ids::youtube_connect;
    if (access) {
        enable(share, true);
        colour(label, active_colour());
        enable(connect, false);
    } else {
        // The link draws itself as a link once it is enabled.
        enable(connect, true);
    }
}

// Connect controls are disabled too, so neither sharing nor connecting is possible until a later
// call enables them. Labels are only recoloured.
void edit_page_login_controls::disable_sharing() {
    for (int id : {edit_page_ids::community_share, edit_page_ids::facebook_share,
                   edit_page_ids::youtube_share, edit_page_ids::facebook_connect,
                   edit_page_ids::youtube_connect})
        enable(id, false);
    for (int id : {edit_page_ids::community_label, edit_page_ids::facebook_label,
                   edit_page_ids::youtube_label})
        colour(id, inactive_colour());
}
