// studio_session: the session as the studio uses it, with its window side:
// the hidden login dialog as the login's view, and the edit page's Login
// button and Help links.
//
// Threading: GUI thread only (the session's events excepted, see session.h).
// Ownership: the wizard creates one and deletes it; it owns the login dialog
// and deletes it (after detaching it from the login) before the session's
// engine and login go. The key store is not owned.
#pragma once

#include "session.h"

#include <string>

class login_dialog;

class studio_session : public session {
public:
    studio_session(const session_settings& settings, login_key_store& keys);
    ~studio_session() override;

    login_dialog* dialog() const { return dialog_; }

    // The edit page's Login/Logout button: logged in, it logs out (and the
    // key is forgotten); otherwise it asks for the e-mail address and password
    // and logs in with them. True when a login was started from the
    // credentials dialog.
    bool login_button_pressed();

private:
    login_dialog* dialog_ = nullptr;
};
