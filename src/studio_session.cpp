/*
 * Joins the session to its login dialog, update manager and key store. Both constructors finish in
 * create_dialog, which registers the dialog and the update manager with the session; the
 * destructor unregisters them before deleting them.
 */
#include "studio_session.h"

#include "config_store.h"
#include "custom_login_dialog.h"
#include "installation_settings.h"
#include "login_dialog.h"
#include "update_manager.h"

std::string config_login_key_store::load_login_key() {
    config_store store;
    return store.login_key().ToStdString(wxConvUTF8);
}

void config_login_key_store::save_login_key(const std::string& key) {
    config_store store;
    store.set_login_key(wxString::FromUTF8(key));
}

studio_session::studio_session(const session_settings& settings) : session(settings, config_keys) {
    create_dialog();
}

studio_session::studio_session(const session_settings& settings, login_key_store& keys)
    : session(settings, keys) {
    create_dialog();
}

void studio_session::create_dialog() {
    // Runs from the constructors' bodies, when the session base is complete and login() can be
    // used.
    dialog_ = new login_dialog(login());
    set_login_view(dialog_);
    updates_ = std::make_unique<update_manager>(login().service_address());
    set_update_handler(updates_.get());
}

studio_session::~studio_session() {
    // No event may reach the dialog once it is gone: stop the transfer (the
    // engine fires nothing after a cancel), then detach it.
    cancel();
    set_login_view(nullptr);
    set_update_handler(nullptr);
    dialog_->detach();
    delete dialog_;
    updates_.reset();
}

session_settings studio_session::settings_of(const installation_settings& installation) {
    session_settings s;
    s.service_address = installation.service_url;
    // One of the two is enough: user "a" without a password gives "a:". With both empty,
    // dev_credentials keeps its default.
    if (!installation.dev_user.empty() || !installation.dev_password.empty())
        s.dev_credentials = installation.dev_user + ":" + installation.dev_password;
    return s;
}

void studio_session::start() {
    // The login is tried here only when the update check did not start; the state is reset only
    // when neither did.
    if (!check_for_updates() && !login().start_login())
        login().set_login_state(LOGIN_STATE_NONE);
}

bool studio_session::login_button_pressed() {
    if (is_logged_in()) {
        // Logging out needs no credentials, and the result is false because no login was started.
        login_or_logout(std::string(), std::string());
        return false;
    }
    wxCustomLoginDialog ask(login().service_address());
    if (ask.ShowModal() != wxID_OK)
        return false;
    login_or_logout(ask.login().ToStdString(wxConvUTF8), ask.password().ToStdString(wxConvUTF8));
    return true;
}
