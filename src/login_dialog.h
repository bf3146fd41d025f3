// login_dialog: the session's long-lived dialog and the login's window side.
// Shown modally in two situations: before an upload when nobody is logged
// in (a link opens the community's login page in the web browser with the
// program's login key; OK is offered once the link was used), and as the
// confirmation before the browser opens the account's social-network
// settings. Hidden otherwise.
//
// It is the login machine's view: it drives the edit page's login controls,
// shows the login's messages and runs the machine's steps for finished
// transfers on the GUI thread (posted as event 50001 from the engine's
// worker).
//
// Threading: GUI thread only, except post_to_gui (any thread).
// Ownership: created without a parent by the studio's session, which
// detaches it from the machine and deletes it before the machine goes.
#pragma once

#include "edit_page_login_controls.h"
#include "login_machine.h"

#include <functional>
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxGenericHyperlinkCtrl;
class wxHyperlinkEvent;
class wxStaticText;
class wxThreadEvent;

class login_dialog : public wxDialog, public login_view {
public:
    static constexpr int window_id = 12000;
    static constexpr int link_id = 12117;
    static constexpr int ok_id = 5100;     // wxID_OK
    static constexpr int cancel_id = 5101; // wxID_CANCEL
    static constexpr int finished_event_id = 50001;

    static constexpr const char* link_label =
        "Login to the Trevalon Community (opens a web browser)";
    static constexpr const char* upload_instruction =
        "To share your videos, log in to the Trevalon Community: click the link below, log in "
        "in the web browser, then press OK.";
    static constexpr const char* social_networks_message =
        "Press OK to open a web browser and change your social media settings at the trevalon "
        "Community, afterwards you will need to click Login to update your trevalon Studio";

    // Created hidden. The machine must outlive the dialog or detach it.
    explicit login_dialog(login_machine& machine);
    ~login_dialog() override;

    // Stops the dialog from calling the machine (before the machine goes).
    void detach() { machine_ = nullptr; }

    // How an address is opened; the default web browser unless replaced
    // (tests record the address instead).
    void set_browser_opener(std::function<void(const std::string&)> opener) {
        browser_ = std::move(opener);
    }

    wxStaticText* message_text() const { return message_; }
    wxGenericHyperlinkCtrl* login_link() const { return link_; }
    wxButton* ok_button() const { return ok_; }
    wxButton* cancel_button() const { return cancel_; }

    // login_view
    void post_to_gui(std::function<void()> step) override;
    void set_status(const std::string& text, const std::string& label, bool enabled) override;
    void enable_community_share() override;
    void set_network_access(social_network network, bool access) override;
    void disable_sharing() override;
    void show_message(const std::string& text) override;
    bool run_login_dialog() override;
    bool confirm_social_networks() override;
    void open_browser(const std::string& address) override;

private:
    void on_ok(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_link(wxHyperlinkEvent& event);
    void on_finished(wxThreadEvent& event);
    void on_erase_background(wxEraseEvent& event);
    void show_login_appearance();
    void finish(int code);

    login_machine* machine_;
    edit_page_login_controls controls_;
    std::function<void(const std::string&)> browser_;
    wxStaticText* message_ = nullptr;
    wxGenericHyperlinkCtrl* link_ = nullptr;
    wxButton* ok_ = nullptr;
    wxButton* cancel_ = nullptr;
};
