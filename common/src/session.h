// session: the program's single point of contact with the community web
// service. It owns the HTTP transfer engine and the login machine, forwards
// the engine's transfer events to its own listeners (the save-and-share
// page) and sends the requests of the upload protocol, adding the
// authenticity token to every form.
//
// Threading and ownership:
// - The wizard creates one session and keeps it for its whole life; the
//   session owns the engine and the login machine and deletes them.
// - Every operation belongs to the GUI thread. on_transfer_event runs on the
//   engine's worker thread and fires session events there, synchronously:
//   listeners copy what they need from the record (it lives on the worker's
//   stack for the call only), must not block, must not add or remove session
//   listeners from inside the handler, and post to their own thread.
// - While `suspended` is set (around the modal login dialog of
//   ensure_logged_in) nothing is forwarded; the flag is atomic because the
//   worker reads it.
#pragma once

#include "curl_engine.h"
#include "event_source.h"
#include "login_machine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct session_event {
    uint8_t kind = 0;  // always 0
    int32_t phase = 0; // 1 = progress, 2 = finished
    double sent = 0;   // request body bytes sent so far (progress; 0 when finished)
    double total = 0;  // request body bytes in all (progress; 0 when finished)
    const std::string* reply_path = nullptr;                // finished only
    int32_t response_code = 0;                              // finished only; 0 for no reply
    const std::vector<std::string>* header_lines = nullptr; // finished only
};

class session_event_handler : public event_handler_base {
public:
    virtual void on_session_event(const session_event* event) = 0;
    virtual ~session_event_handler() = default;
};

// What a session needs to know of the installation.
struct session_settings {
    std::string service_address; // scheme and host of the community service
    std::string dev_credentials; // "user:password" for a development server, or empty
    // Seconds a transfer may take to connect, or go without a byte moving.
    long time_limit_s = curl_engine::default_time_limit_s;
};

class session : public curl_transfer_event_handler {
public:
    using session_event_source = event_source<session_event_handler, session_event,
                                              &session_event_handler::on_session_event>;

    // Creates the engine, listens to it and creates the login machine, which
    // reads the stored login key from `keys` (not owned; it must outlive the
    // session).
    session(const session_settings& settings, login_key_store& keys);
    // Cancels any transfer (keeping the handle), stops listening, deletes the
    // login machine, then the engine.
    ~session() override;
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // The GUI side of the login (edit page controls, dialogs, browser) and
    // the update processing. Not owned; set null before they go.
    void set_login_view(login_view* view) { login_->set_view(view); }
    void set_update_handler(update_information_handler* handler) {
        login_->set_update_handler(handler);
    }

    session_event_source& session_events() { return events_; }
    bool is_logged_in() const { return login_->is_logged_in(); }

    // The edit page's Login/Logout button (empty texts for a logout).
    void login_or_logout(const std::string& email, const std::string& password);
    // Before an upload: true when a login exists, is under way (a login from
    // the edit page whose reply has not come yet is waited for, not thrown
    // away) or has just been started; false when the user turned the login
    // dialog down or the login could not be started. While the dialog is up
    // nothing is forwarded; the login's own exchanges after it are
    // (listeners judge by is_logged_in() and login_busy()).
    bool ensure_logged_in();
    // The login's own exchanges (token, login, the key tie after a login)
    // are still under way: a request of the upload must wait.
    bool login_busy() const { return login_->busy(); }
    // Abandons a login that has not succeeded yet: back to "Not logged in".
    void cancel_login() { login_->cancel_login(); }
    // GET "/info" at start; its reply goes to the update processing, then the
    // login with the stored key follows.
    bool check_for_updates() { return login_->check_for_updates(); }
    // Kept for the update processing's firmware check.
    void set_camera_firmware_version(const std::string& version);
    const std::string& camera_firmware_version() const { return camera_firmware_; }
    bool change_social_networks() { return login_->change_social_networks(); }

    // The requests of the upload protocol: each returns whether the engine
    // started it. Addresses are complete (see address()).
    bool get(const std::string& address);
    // The form with "authenticity_token" (the current token) appended.
    bool post_form(const std::string& address, const http_form& form);
    bool put_form(const std::string& address, const http_form& form);
    bool put_file(const std::string& address, const std::string& file_path);
    // Stops the transfer in progress, keeping the handle (and the cookies).
    void cancel();

    // The service's base address followed by `path`.
    std::string address(const std::string& path) const { return login_->address(path); }

    void on_transfer_event(const curl_transfer_event* event) override;

    curl_engine& engine() { return *engine_; }
    login_machine& login() { return *login_; }
    const login_machine& login() const { return *login_; }
    bool suspended() const { return suspended_.load(); }

private:
    http_form with_token(const http_form& form) const;
    // Whether a request of the upload may go now (no transfer is running);
    // when it may, the login is told first.
    bool may_start();

    session_event_source events_;
    std::unique_ptr<login_machine> login_;
    std::unique_ptr<curl_engine> engine_;
    std::atomic<bool> suspended_{false};
    std::string camera_firmware_;
};
