// studio_session: the session as the studio uses it, with its window side:
// the hidden login dialog as the login's view, the login key kept by the
// configuration store, the update check's windows as the login's update
// handler, and the edit page's Login button.
//
// Threading: GUI thread only (the session's events excepted, see session.h).
// Ownership: the wizard creates one and deletes it; it owns the login dialog
// and deletes it (after detaching it from the login) before the session's
// engine and login go, and likewise its update manager.
#pragma once

#include "session.h"

#include <memory>
#include <string>

class login_dialog;
struct installation_settings;
class update_manager;

// The login key under "/accounts/live/loginkey" of the configuration store,
// which keeps it where only the user can read it. A store object per access.
class config_login_key_store : public login_key_store {
public:
    std::string load_login_key() override;
    void save_login_key(const std::string& key) override;
};

// Base first, so the store exists before the session reads the key from it.
struct studio_session_key_store {
    config_login_key_store config_keys;
};

class studio_session : private studio_session_key_store, public session {
public:
    // The login key in the configuration store.
    explicit studio_session(const session_settings& settings);
    // The login key in `keys` (not owned; it must outlive the session).
    studio_session(const session_settings& settings, login_key_store& keys);
    ~studio_session() override;

    // The service address and development-server credentials of the
    // installation.
    static session_settings settings_of(const installation_settings& installation);

    login_dialog* dialog() const { return dialog_; }
    update_manager* updates() const { return updates_.get(); }

    // The edit page's Login/Logout button: logged in, it logs out (and the
    // key is forgotten); otherwise it asks for the e-mail address and password
    // and logs in with them. True when a login was started from the
    // credentials dialog.
    bool login_button_pressed();

    // Once the main loop runs: the update check, which goes on to the login
    // with the stored key; straight to the login when the check cannot start.
    void start();

private:
    void create_dialog();

    login_dialog* dialog_ = nullptr;
    std::unique_ptr<update_manager> updates_;
};
