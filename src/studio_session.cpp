#include "studio_session.h"

#include "custom_login_dialog.h"
#include "login_dialog.h"

studio_session::studio_session(const session_settings& settings, login_key_store& keys)
    : session(settings, keys) {
    dialog_ = new login_dialog(login());
    set_login_view(dialog_);
}

studio_session::~studio_session() {
    // No event may reach the dialog once it is gone: stop the transfer (the
    // engine fires nothing after a cancel), then detach it.
    cancel();
    set_login_view(nullptr);
    dialog_->detach();
    delete dialog_;
}

bool studio_session::login_button_pressed() {
    if (is_logged_in()) {
        login_or_logout(std::string(), std::string());
        return false;
    }
    wxCustomLoginDialog ask(login().service_address());
    if (ask.ShowModal() != wxID_OK)
        return false;
    login_or_logout(ask.login().ToStdString(wxConvUTF8), ask.password().ToStdString(wxConvUTF8));
    return true;
}
