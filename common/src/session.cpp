#include "session.h"

#include "zuro.h"

namespace {

// Error identifier users quote in reports: a transfer event of no known phase.
constexpr const char* k_module = "session";
constexpr int32_t k_line_phase = 257;
constexpr int32_t k_code_impossible = 6;

} // namespace

session::session(const session_settings& settings, login_key_store& keys) {
    engine_ = std::make_unique<curl_engine>();
    engine_->set_service_address(settings.service_address);
    engine_->set_dev_server_credentials(settings.dev_credentials);
    engine_->set_time_limit(settings.time_limit_s);
    engine_->transfer_events().add_handler(this);
    login_ = std::make_unique<login_machine>(*engine_, settings.service_address, keys);
}

session::~session() {
    engine_->cancel_transfer(false);
    engine_->transfer_events().remove_handler(this);
    login_.reset();
    engine_.reset();
}

void session::on_transfer_event(const curl_transfer_event* event) {
    if (suspended_.load())
        return;
    const transfer_status& status = engine_->transfer_status();
    session_event forwarded;
    if (event->phase == 1) {
        forwarded.phase = 1;
        forwarded.sent = status.upload_done;
        forwarded.total = status.upload_total;
    } else if (event->phase == 0) {
        forwarded.phase = 2;
        forwarded.reply_path = &status.reply_path;
        forwarded.response_code = status.response_code;
        forwarded.header_lines = &status.header_lines;
    } else {
        zuro_raise(k_module, k_line_phase, k_code_impossible);
    }
    events_.fire(&forwarded);
}

void session::login_or_logout(const std::string& email, const std::string& password) {
    login_->login_or_logout(email, password);
}

bool session::ensure_logged_in() {
    suspended_.store(true);
    bool result = true;
    if (!login_->is_logged_in() && !login_->login_under_way()) {
        if (login_->login_state() != LOGIN_STATE_NONE) {
            // A fresh handle: the service's cookies of the failed attempt go.
            login_->note_transfer_starting();
            engine_->cancel_transfer(true);
            login_->set_login_state(LOGIN_STATE_NONE);
        }
        // The login link ties the key to the account: there must be one.
        login_->ensure_login_key();
        login_view* view = login_->view();
        if (!view || !view->run_login_dialog()) {
            result = false;
        } else {
            // A new token first: one fetched before a renewal belongs to the
            // service session whose cookie was dropped. With the key present
            // the token reply goes straight on to the key login.
            result = login_->start_login();
            if (!result) {
                login_->set_login_state(LOGIN_STATE_NONE);
                view->set_status(login_texts::not_logged_in, login_texts::login_label, true);
            }
        }
    }
    suspended_.store(false);
    return result;
}

void session::set_camera_firmware_version(const std::string& version) {
    camera_firmware_ = version;
    if (update_information_handler* updates = login_->update_handler())
        updates->set_camera_firmware_version(version);
}

http_form session::with_token(const http_form& form) const {
    http_form sent = form;
    sent.add_field("authenticity_token", login_->authenticity_token());
    return sent;
}

bool session::may_start() {
    // The engine refuses a start while a transfer runs; so does the session,
    // before the login is told that another request goes: a refused request
    // must not make the login lose sight of its own one on the way. Only
    // this thread starts transfers, so an idle engine stays idle until the
    // start below.
    if (engine_->busy())
        return false;
    login_->note_transfer_starting();
    return true;
}

bool session::get(const std::string& address) {
    return may_start() && engine_->http_get(address);
}

bool session::post_form(const std::string& address, const http_form& form) {
    return may_start() && engine_->http_post_form(address, with_token(form));
}

bool session::put_form(const std::string& address, const http_form& form) {
    return may_start() && engine_->http_put_form(address, with_token(form));
}

bool session::put_file(const std::string& address, const std::string& file_path) {
    return may_start() && engine_->http_put_file(address, file_path);
}

void session::cancel() {
    login_->note_transfer_starting();
    engine_->cancel_transfer(false);
}
