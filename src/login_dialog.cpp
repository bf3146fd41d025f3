/*
 * Builds one dialog and reuses it for two modal questions, switching its text, link and buttons
 * between them. During a login, on_link gets an address from the machine, opens it and enables OK;
 * on_ok or on_cancel then ends the modal loop, and the waiting method turns the button's id into
 * true or false. Work from other threads is queued by post_to_gui and run by on_finished. Handlers
 * that need the machine test machine_ first, because detach() clears it. Changes to the edit
 * page's controls are passed straight to controls_.
 */
#include "login_dialog.h"

#include "community_service.h"
#include "custom_message_dialog.h"
#include "dialog_placement.h"
#include "house_style.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>
// After the portable header, which the generic one builds on.
#include <wx/generic/hyperlink.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

const wxColour k_link(255, 255, 255);
const wxColour k_link_visited(211, 211, 211);

constexpr int k_button_width = 80;
constexpr int k_button_height = 30;

} // namespace

login_dialog::login_dialog(login_machine& machine)
    : wxDialog(nullptr, window_id, "Trevalon Studio", wxDefaultPosition, wxSize(500, 200),
               wxCAPTION | wxSTAY_ON_TOP, "dialog"),
      machine_(&machine) {
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());
    // The 500 by 200 given above includes the window frame, so the buttons are placed from the
    // client area instead.
    const wxSize client = GetClientSize();
    const int w = client.GetWidth();
    const int h = client.GetHeight();

    message_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(20, 20), wxSize(460, 50),
                                wxST_NO_AUTORESIZE);
    message_->SetForegroundColour(house_accent_colour());

    // The address given here is the plain login page, which the context menu can copy; a click
    // opens the one on_link fetches instead.
    link_ = new wxGenericHyperlinkCtrl(
        this, link_id, link_label, wxString::FromUTF8(machine.address(community_paths::login_page)),
        wxPoint(20, 70), wxSize(460, 30), wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxBORDER_NONE);
    link_->SetNormalColour(k_link);
    link_->SetVisitedColour(k_link_visited);

    // With a width of 80, OK ends 25 pixels from the right edge, and Cancel, ending at w - 130,
    // leaves the same gap before it.
    ok_ = new wxButton(this, ok_id, "&OK", wxPoint(w - 105, h - 55),
                       wxSize(k_button_width, k_button_height));
    ok_->Disable();
    cancel_ = new wxButton(this, cancel_id, "&Cancel", wxPoint(w - 210, h - 55),
                           wxSize(k_button_width, k_button_height));

    // Neither button handler skips its event, so wxDialog's own button handling does not run and
    // finish() alone ends the dialog.
    ok_->Bind(wxEVT_BUTTON, &login_dialog::on_ok, this);
    cancel_->Bind(wxEVT_BUTTON, &login_dialog::on_cancel, this);
    link_->Bind(wxEVT_HYPERLINK, &login_dialog::on_link, this);
    Bind(wxEVT_THREAD, &login_dialog::on_finished, this, finished_event_id);
    Bind(wxEVT_ERASE_BACKGROUND, &login_dialog::on_erase_background, this);
    // Escape and the window manager end the dialog as Cancel does.
    SetEscapeId(cancel_id);
    SetAffirmativeId(ok_id);
}

login_dialog::~login_dialog() = default;

void login_dialog::post_to_gui(std::function<void()> step) {
    auto* event = new wxThreadEvent(wxEVT_THREAD, finished_event_id);
    event->SetPayload(std::move(step));
    // wxQueueEvent may be called from any thread and takes ownership of the event, which must not
    // be touched afterwards.
    wxQueueEvent(this, event);
}

// A step queued before detach() can arrive after it, and is then dropped. The test of step also
// keeps an empty function from being called, which would throw.
void login_dialog::on_finished(wxThreadEvent& event) {
    auto step = event.GetPayload<std::function<void()>>();
    if (machine_ && step)
        step();
}

void login_dialog::set_status(const std::string& text, const std::string& label, bool enabled) {
    controls_.set_status(text, label, enabled);
}

void login_dialog::enable_community_share() {
    controls_.enable_community_share();
}

void login_dialog::set_network_access(social_network network, bool access) {
    controls_.set_network_access(network, access);
}

void login_dialog::disable_sharing() {
    controls_.disable_sharing();
}

void login_dialog::show_message(const std::string& text) {
    wxCustomMessageDialog box(nullptr, wxString::FromUTF8(text), trevalon_app_name, wxOK);
    box.ShowModal();
}

void login_dialog::open_browser(const std::string& address) {
    if (browser_)
        browser_(address);
    else
        wxLaunchDefaultBrowser(wxString::FromUTF8(address));
}

// Undoes what confirm_social_networks changes, except the message text, which each caller of
// ShowModal sets itself.
void login_dialog::show_login_appearance() {
    link_->Show();
    ok_->SetLabel("&OK");
    cancel_->SetLabel("&Cancel");
    ok_->Disable();
}

bool login_dialog::run_login_dialog() {
    // The social-network confirmation leaves its own look behind; the login
    // needs its link and an OK that waits for it.
    show_login_appearance();
    message_->SetLabel(upload_instruction);
    centre_on_studio_window(this);
    return ShowModal() == ok_id;
}

// After OK the confirmation's look stays, with OK disabled by on_ok; run_login_dialog resets it
// before the next login. Only a cancel restores the login look here.
bool login_dialog::confirm_social_networks() {
    message_->SetLabel(social_networks_message);
    link_->Hide();
    ok_->SetLabel("Ok");
    cancel_->SetLabel("Cancel");
    // There is no link to wait for here, and the button handlers leave OK disabled after each use,
    // so it must be enabled every time.
    ok_->Enable();
    centre_on_studio_window(this);
    if (ShowModal() == ok_id)
        return true;
    show_login_appearance();
    return false;
}

// EndModal is valid only while a modal loop runs; otherwise the dialog is just hidden and the code
// is dropped.
void login_dialog::finish(int code) {
    if (IsModal())
        EndModal(code);
    else
        Hide();
}

void login_dialog::on_ok(wxCommandEvent&) {
    ok_->Disable();
    finish(ok_id);
}

// Runs for both questions and for Escape. The machine hears of the cancel before ShowModal returns
// to the method that is waiting.
void login_dialog::on_cancel(wxCommandEvent&) {
    ok_->Disable();
    if (machine_)
        machine_->dialog_cancelled();
    finish(cancel_id);
}

void login_dialog::on_link(wxHyperlinkEvent&) {
    // Not skipped: the address to open is the machine's, with the login key.
    if (!machine_)
        return;
    std::string address = machine_->dialog_link_address();
    if (address.empty())
        return; // the update check is running
    // OK opens up once there is an address to visit; it does not show that the user has logged in.
    ok_->Enable();
    open_browser(address);
}

// The event is not skipped, so this fill replaces the default erasing.
void login_dialog::on_erase_background(wxEraseEvent& event) {
    wxDC* dc = event.GetDC();
    if (!dc)
        return;
    dc->SetBackground(wxBrush(house_background_colour()));
    dc->Clear();
}
