#include "login_machine.h"

#include "community_service.h"
#include "login_replies.h"

#include <algorithm>
#include <random>

namespace {

// Only the first login reply of a run may fail quietly: that is the login
// with the key stored by an earlier run, which the user did not ask for.
std::atomic<bool> g_quiet_failure{true};

constexpr const char* k_api_version = "1.00";

} // namespace

bool login_machine::quiet_failure() {
    return g_quiet_failure.load();
}
void login_machine::set_quiet_failure(bool quiet) {
    g_quiet_failure.store(quiet);
}

login_machine::login_machine(curl_engine& engine, const std::string& service_address,
                             login_key_store& keys)
    : engine_(engine), keys_(keys), service_address_(service_address) {
    login_key_ = keys_.load_login_key();
    engine_.transfer_events().add_handler(this);
}

login_machine::~login_machine() {
    engine_.transfer_events().remove_handler(this);
}

std::string login_machine::address(const std::string& path) const {
    return community_address(service_address_, path);
}

void login_machine::on_transfer_event(const curl_transfer_event* event) {
    if (event->phase != 0 || login_state() == LOGIN_STATE_LOGGED_IN)
        return;
    // The upload protocol's transfers, sent through the session, are not
    // the login's.
    if (generation_.load() != own_generation_.load())
        return;
    login_view* view = view_.load();
    if (!view)
        return;
    // Copied now: the status belongs to the worker again once this returns.
    finished_transfer result;
    result.generation = generation_.load();
    result.response_code = engine_.transfer_status().response_code;
    result.reply_path = engine_.transfer_status().reply_path;
    posted_generation_.store(result.generation);
    view->post_to_gui([this, result] { on_transfer_finished(result); });
}

void login_machine::on_transfer_finished(const finished_transfer& result) {
    uint64_t posted = result.generation;
    posted_generation_.compare_exchange_strong(posted, 0);
    if (result.generation != generation_.load() || result.generation != own_generation_.load())
        return; // a transfer that was cancelled or followed by another
    switch (login_state()) {
    case LOGIN_STATE_TOKEN:
        on_token_reply(result);
        break;
    case LOGIN_STATE_FORM:
        on_login_reply(result);
        break;
    case LOGIN_STATE_UPDATES:
        on_update_reply(result);
        break;
    case LOGIN_STATE_LOGOUT:
        set_status(login_texts::not_logged_in, login_texts::login_label, true);
        break;
    default:
        break;
    }
}

void login_machine::on_token_reply(const finished_transfer& result) {
    auto failed = [this] {
        // A login typed on the edit page that could not even begin (the
        // service unreachable, a token it did not give) failed as surely as
        // a refused one, and says so; the login by the stored key stays
        // quiet. The typed credentials are not kept for a later login.
        if (!email_.empty() && !password_.empty()) {
            clear_credentials();
            if (login_view* view = view_.load())
                view->show_message(login_texts::login_failed);
        }
        back_to_not_logged_in();
    };
    if (result.response_code != 200) {
        failed();
        return;
    }
    const bool key_was_empty = login_key_.empty();
    std::string token;
    if (!read_token_reply(result.reply_path, &token)) {
        failed();
        return;
    }
    token_ = token;
    if (key_was_empty) {
        // A run without a key takes the first token as its key; the next
        // credential login ties it to the account.
        login_key_ = token_;
        save_login_key();
    }
    if (!email_.empty() && !password_.empty()) {
        http_form form;
        form.add_field("session[email]", email_);
        form.add_field("session[password]", password_);
        form.add_field("authenticity_token", token_);
        form.add_field("api_version", k_api_version);
        post_login(form, true);
    } else if (!key_was_empty) {
        start_key_login();
    } else {
        set_status(login_texts::not_logged_in, login_texts::login_label, true);
    }
}

bool login_machine::start_key_login() {
    http_form form;
    form.add_field("expresscode", login_key_);
    form.add_field("authenticity_token", token_);
    form.add_field("api_version", k_api_version);
    return post_login(form, false);
}

bool login_machine::post_login(const http_form& form, bool with_credentials) {
    own_transfer_starting();
    if (engine_.http_post_form(address(community_paths::session), form)) {
        credentials_sent_ = with_credentials;
        set_login_state(LOGIN_STATE_FORM);
        return true;
    }
    back_to_not_logged_in();
    return false;
}

void login_machine::on_login_reply(const finished_transfer& result) {
    login_view* view = view_.load();
    if (result.response_code == 200) {
        if (view)
            view->enable_community_share();
        set_login_state(LOGIN_STATE_LOGGED_IN);
        account_reply reply = read_account_reply(result.reply_path);
        if (!reply.is_xml) {
            user_name_ = login_texts::unknown_user;
        } else if (reply.is_hash) {
            for (const auto& [name, text] : reply.children) {
                if (name == "username") {
                    user_name_ = text;
                } else if (name == "facebook" || name == "youtube") {
                    if (view)
                        view->set_network_access(name == "facebook" ? social_network::facebook
                                                                    : social_network::youtube,
                                                 text == login_texts::network_access);
                }
            }
        }
        // Logged in must never read "Logging in": a nameless account shows
        // as unknown.
        set_status(user_name_.empty() ? login_texts::unknown_user : user_name_,
                   login_texts::logout_label, true);
        if (!email_.empty() && !password_.empty()) {
            clear_credentials();
            // Ties the login key to the account, so the next run logs in by
            // key. Its reply is not examined (the machine is logged in).
            get(community_paths::tie_login_key + query_value(login_key_));
        }
        set_quiet_failure(false);
        return;
    }
    // A refused key login at start is not worth a message; a refused login
    // the user typed always is.
    if (!quiet_failure() || credentials_sent_) {
        if (view)
            view->show_message(login_texts::login_failed);
    }
    set_quiet_failure(false);
    clear_credentials();
    login_key_.clear();
    save_login_key();
    set_status(login_texts::not_logged_in, login_texts::login_label, true);
}

void login_machine::on_update_reply(const finished_transfer& result) {
    if (result.response_code == 200 && updates_ &&
        !updates_->process_update_information(result.reply_path))
        return; // the program is closing
    if (!start_login())
        back_to_not_logged_in();
}

bool login_machine::check_for_updates() {
    own_transfer_starting();
    if (!engine_.http_get(address(community_paths::info)))
        return false;
    set_login_state(LOGIN_STATE_UPDATES);
    return true;
}

bool login_machine::start_login() {
    own_transfer_starting();
    if (!engine_.http_get(address(community_paths::token)))
        return false;
    set_login_state(LOGIN_STATE_TOKEN);
    set_status(login_texts::logging_in, login_texts::busy_label, false);
    return true;
}

void login_machine::login_or_logout(const std::string& email, const std::string& password) {
    if (is_logged_in()) {
        logout(true);
        return;
    }
    // Whatever exchange of the machine is still under way gives way to the
    // login the user asked for.
    note_transfer_starting();
    engine_.cancel_transfer(false);
    set_login_state(LOGIN_STATE_NONE);
    email_ = email;
    password_ = password;
    if (!start_login())
        back_to_not_logged_in();
}

void login_machine::logout(bool forget_key) {
    // Whatever is still under way (the key tie after a login, say) gives
    // way: the engine takes one transfer at a time, and a logout the engine
    // refused would leave the user name showing over a forgotten key. No run
    // of the save page can be under way here: the wizard is busy then.
    note_transfer_starting();
    engine_.cancel_transfer(false);
    if (forget_key) {
        login_key_.clear();
        save_login_key();
    }
    user_name_.clear();
    if (login_view* view = view_.load())
        view->disable_sharing();
    if (get(community_paths::logout)) {
        set_status(login_texts::logging_out, login_texts::login_label, false);
        set_login_state(LOGIN_STATE_LOGOUT);
        return;
    }
    // The service was not told: dropping its cookies ends the session on
    // this side all the same.
    note_transfer_starting();
    engine_.cancel_transfer(true);
    back_to_not_logged_in();
}

void login_machine::cancel_login() {
    if (is_logged_in())
        return;
    // Only the machine's own request is stopped (another's is not the
    // login's); either way no step of the login follows any more.
    if (generation_.load() == own_generation_.load()) {
        note_transfer_starting();
        engine_.cancel_transfer(false);
    }
    clear_credentials();
    back_to_not_logged_in();
}

bool login_machine::busy() const {
    const uint64_t generation = generation_.load();
    if (generation == own_generation_.load() && engine_.busy())
        return true;
    return posted_generation_.load() == generation && generation != 0;
}

bool login_machine::login_under_way() const {
    if (!busy())
        return false;
    const int32_t state = login_state();
    if (state == LOGIN_STATE_FORM)
        return true;
    // A token reply goes on to a login only with something to log in with.
    return state == LOGIN_STATE_TOKEN &&
           (!login_key_.empty() || (!email_.empty() && !password_.empty()));
}

bool login_machine::change_social_networks() {
    login_view* view = view_.load();
    if (!view || !view->confirm_social_networks())
        return false;
    if (is_logged_in())
        logout(false);
    view->open_browser(address(community_paths::networks));
    return true;
}

void login_machine::dialog_cancelled() {
    const int32_t state = login_state();
    if (state != LOGIN_STATE_LOGGED_IN && state != LOGIN_STATE_UPDATES) {
        set_login_state(LOGIN_STATE_NONE);
        set_status(login_texts::not_logged_in, login_texts::login_label, true);
    }
}

std::string login_machine::dialog_link_address() const {
    if (login_state() == LOGIN_STATE_UPDATES)
        return std::string();
    return address(community_paths::login_page) + community_paths::login_key_parameter +
           query_value(login_key_);
}

void login_machine::ensure_login_key() {
    if (!login_key_.empty())
        return;
    // 32 random bytes in hexadecimal: as hard to guess as a token, and
    // nothing in it needs escaping.
    static const char hex[] = "0123456789abcdef";
    std::random_device source;
    std::string key;
    for (int i = 0; i < 32; ++i) {
        unsigned byte = source() & 0xff;
        key += hex[byte >> 4];
        key += hex[byte & 0x0f];
    }
    login_key_ = key;
    save_login_key();
}

bool login_machine::get(const std::string& path) {
    own_transfer_starting();
    return engine_.http_get(address(path));
}

void login_machine::own_transfer_starting() {
    own_generation_.store(generation_.fetch_add(1) + 1);
}

void login_machine::back_to_not_logged_in() {
    set_login_state(LOGIN_STATE_NONE);
    set_status(login_texts::not_logged_in, login_texts::login_label, true);
}

void login_machine::save_login_key() {
    keys_.save_login_key(login_key_);
}

void login_machine::clear_credentials() {
    // Overwritten before release so the password does not linger in freed
    // memory longer than needed.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    email_.clear();
    credentials_sent_ = false;
}

void login_machine::set_status(const std::string& text, const std::string& label, bool enabled) {
    if (login_view* view = view_.load())
        view->set_status(text, label, enabled);
}
