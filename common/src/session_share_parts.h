// session_share_parts: the session behind the save-and-share run's
// interfaces: its requests for the upload, its login, and its events handed
// to the page.
//
// Threading: GUI thread, except session_event_relay::on_session_event, which
// runs on the transfer worker and only hands the event to its sink (which
// must only copy and post). Ownership: none of them owns the session, which
// must outlive them; the relay registers in its constructor and leaves in its
// destructor.
#pragma once

#include "session.h"
#include "share_run.h"
#include "video_upload.h"

#include <functional>
#include <string>

class session_upload_transport : public upload_transport {
public:
    explicit session_upload_transport(session& s) : session_(s) {}
    bool get(const std::string& address) override { return session_.get(address); }
    bool post_form(const std::string& address, const http_form& form) override {
        return session_.post_form(address, form);
    }
    bool put_form(const std::string& address, const http_form& form) override {
        return session_.put_form(address, form);
    }
    bool put_file(const std::string& address, const std::string& path) override {
        return session_.put_file(address, path);
    }
    void cancel() override { session_.cancel(); }
    std::string address(const std::string& path) const override { return session_.address(path); }
    // The session counts every start and cancel on its engine.
    uint64_t request_serial() const override { return session_.login().transfer_generation(); }

private:
    session& session_;
};

class session_share_login : public share_login {
public:
    explicit session_share_login(session& s) : session_(s) {}
    bool ensure_logged_in() override { return session_.ensure_logged_in(); }
    bool is_logged_in() override { return session_.is_logged_in(); }
    // A request of the login (token, login form, the key tie after a login)
    // is on the engine or its reply waits for its step.
    bool login_in_progress() override { return session_.login_busy(); }
    void cancel_login() override { session_.cancel_login(); }

private:
    session& session_;
};

class session_event_relay : public session_event_handler {
public:
    // The event with the session's request serial at the time it was fired
    // (the serial of the request it belongs to).
    using sink = std::function<void(const session_event& event, uint64_t serial)>;
    session_event_relay(session& s, sink to) : session_(s), sink_(std::move(to)) {
        session_.session_events().add_handler(this);
    }
    ~session_event_relay() override { session_.session_events().remove_handler(this); }
    session_event_relay(const session_event_relay&) = delete;
    session_event_relay& operator=(const session_event_relay&) = delete;

    void on_session_event(const session_event* event) override {
        sink_(*event, session_.login().transfer_generation());
    }

private:
    session& session_;
    const sink sink_;
};
