// login_machine: the community login. It fetches an authenticity token, logs
// in with an e-mail address and password or with the stored login key, reads
// the account's reply, logs out, and keeps the login key between runs. It
// also starts the update check that comes before the first login and hands
// its reply to the update processing.
//
// The machine draws nothing itself: the edit page's login controls, the
// message box, the login dialog and the browser are behind login_view, the
// persistent login key behind login_key_store and the update processing
// behind update_information_handler, so the whole logic runs without a
// window.
//
// Threading and ownership:
// - The session owns the machine; the machine shares the session's engine
//   and listens to it. The view, key store and update handler are not owned
//   and must outlive their registration (set them to null before they go).
// - on_transfer_event runs on the engine's worker thread: it only decides
//   whether the finished transfer is the machine's business and hands a copy
//   of its result to view->post_to_gui(). Everything else, the posted step
//   included, runs on the GUI thread.
// - The login state is atomic because the worker reads it.
#pragma once

#include "curl_engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

enum : int32_t {
    LOGIN_STATE_NONE = 0,      // not logged in, nothing pending
    LOGIN_STATE_TOKEN = 1,     // token request started (or finished without a login)
    LOGIN_STATE_FORM = 2,      // login form sent (or refused)
    LOGIN_STATE_UPDATES = 6,   // update information requested
    LOGIN_STATE_LOGGED_IN = 8, // logged in
    LOGIN_STATE_LOGOUT = 9,    // logout requested (or finished)
};

namespace login_texts {
inline constexpr const char* logging_in = "Logging in";
inline constexpr const char* logging_out = "Logging out";
inline constexpr const char* not_logged_in = "Not logged in";
inline constexpr const char* unknown_user = "unknown";
inline constexpr const char* busy_label = "...";
inline constexpr const char* login_label = "Login";
inline constexpr const char* logout_label = "Logout";
inline constexpr const char* login_failed = "Failed to login, please try again";
// The account reply's text for a linked social network.
inline constexpr const char* network_access = "ACCESS";
} // namespace login_texts

enum class social_network { facebook, youtube };

// What the login shows and asks. GUI thread, except post_to_gui.
class login_view {
public:
    virtual ~login_view() = default;

    // Worker thread: runs `step` later on the GUI thread. Must not block.
    virtual void post_to_gui(std::function<void()> step) = 0;

    // The edit page's status: the status text takes `text` unless it is
    // empty, the Login/Logout button takes `label` unless it is empty, and
    // the button is enabled or disabled as given.
    virtual void set_status(const std::string& text, const std::string& label, bool enabled) = 0;
    // After a login: the community-share check box enabled, its label white.
    virtual void enable_community_share() = 0;
    // With access: the network's share check box enabled, its label white,
    // its connect control disabled. Without: the connect control enabled and
    // white.
    virtual void set_network_access(social_network network, bool access) = 0;
    // At logout: the three share check boxes and both connect controls
    // disabled, the three labels grey.
    virtual void disable_sharing() = 0;

    // A message box (caption "Trevalon Studio", OK).
    virtual void show_message(const std::string& text) = 0;
    // The login dialog, modally; true when it closes with OK.
    virtual bool run_login_dialog() = 0;
    // The social-network confirmation, modally; true when it closes with OK.
    virtual bool confirm_social_networks() = 0;
    virtual void open_browser(const std::string& address) = 0;
};

// The persistent login key ("/accounts/live/loginkey", a credential).
class login_key_store {
public:
    virtual ~login_key_store() = default;
    virtual std::string load_login_key() = 0; // empty when none is stored
    virtual void save_login_key(const std::string& key) = 0;
};

// The update processing: the machine hands it the update information reply
// (a 200 reply of "/info") and the camera's firmware version.
class update_information_handler {
public:
    virtual ~update_information_handler() = default;
    // False when the program is closing (an update was installed); the
    // machine then starts no login.
    virtual bool process_update_information(const std::string& reply_path) = 0;
    virtual void set_camera_firmware_version(const std::string& version) = 0;
};

// The result of a finished transfer, copied on the worker thread.
struct finished_transfer {
    uint64_t generation = 0; // which start it belongs to
    int32_t response_code = 0;
    std::string reply_path;
};

class login_machine : public curl_transfer_event_handler {
public:
    // Reads the stored login key and registers with the engine.
    login_machine(curl_engine& engine, const std::string& service_address, login_key_store& keys);
    ~login_machine() override;
    login_machine(const login_machine&) = delete;
    login_machine& operator=(const login_machine&) = delete;

    void set_view(login_view* view) { view_.store(view); }
    login_view* view() const { return view_.load(); }
    void set_update_handler(update_information_handler* handler) { updates_ = handler; }
    update_information_handler* update_handler() const { return updates_; }

    // Worker thread.
    void on_transfer_event(const curl_transfer_event* event) override;

    // GUI thread: the step for a finished transfer, by login state.
    void on_transfer_finished(const finished_transfer& result);

    // GET "/info"; state 6 when it starts.
    bool check_for_updates();
    // GET "/session/new.txt"; state 1 and "Logging in" when it starts.
    bool start_login();
    // The edit page's Login/Logout button: logs in with the credentials, or,
    // when logged in, logs out and forgets the login key.
    void login_or_logout(const std::string& email, const std::string& password);
    // GET "/logout"; with forget_key the login key is cleared first. Any
    // transfer still under way gives way to it. The user name goes at once;
    // when the request cannot be sent, the service's cookies are dropped
    // instead and the status reads "Not logged in" straight away.
    void logout(bool forget_key);
    // Abandons a login that has not succeeded yet (the token or login
    // request is stopped, its reply ignored): not logged in, "Not logged
    // in", Login enabled. Nothing happens once logged in.
    void cancel_login();
    // Whether one of the machine's own exchanges is still under way: its
    // request is on the engine, or its reply waits for its step on the GUI
    // thread. GUI thread.
    bool busy() const;
    // A login that may yet succeed is under way: the login form, or a token
    // request with a login key or credentials to follow it.
    bool login_under_way() const;
    // The social-network settings: confirmation, logout keeping the key,
    // the browser at "/networks".
    bool change_social_networks();

    // The login dialog's buttons and link.
    void dialog_cancelled();
    // The address the login link opens, or empty while the update check runs
    // (the link is inert then).
    std::string dialog_link_address() const;
    // Makes a login key when there is none, so the login link has one to
    // tie to the account.
    void ensure_login_key();

    // Called before every start or cancel of a transfer on the engine that
    // is not the machine's own (the session's requests): the machine then
    // takes no notice of its result. Before, not after: the transfer may
    // finish before the start call has returned.
    void note_transfer_starting() { generation_.fetch_add(1); }
    // The generation a step posted now would carry.
    uint64_t transfer_generation() const { return generation_.load(); }

    int32_t login_state() const { return state_.load(); }
    void set_login_state(int32_t state) { state_.store(state); }
    bool is_logged_in() const { return login_state() == LOGIN_STATE_LOGGED_IN; }
    const std::string& authenticity_token() const { return token_; }
    const std::string& login_key() const { return login_key_; }
    const std::string& user_name() const { return user_name_; }
    const std::string& service_address() const { return service_address_; }
    std::string address(const std::string& path) const;

    // Process-wide: true from the program's start until the first login
    // reply; while true a refused key login shows no message.
    static bool quiet_failure();
    static void set_quiet_failure(bool quiet);

private:
    void on_token_reply(const finished_transfer& result);
    void on_login_reply(const finished_transfer& result);
    void on_update_reply(const finished_transfer& result);
    bool post_login(const http_form& form, bool with_credentials);
    bool start_key_login();
    bool get(const std::string& path);
    // Before each start of the machine's own transfers.
    void own_transfer_starting();
    // The login could not be sent (no token, or the request did not start).
    void login_not_sent();
    void back_to_not_logged_in();
    void save_login_key();
    void clear_credentials();
    void set_status(const std::string& text, const std::string& label, bool enabled);

    curl_engine& engine_;
    login_key_store& keys_;
    std::string service_address_;
    std::atomic<login_view*> view_{nullptr};
    update_information_handler* updates_ = nullptr;

    std::string token_;
    std::string login_key_;
    std::string user_name_;
    std::atomic<int32_t> state_{LOGIN_STATE_NONE};
    std::string email_;
    std::string password_;
    bool credentials_sent_ = false; // the login form in flight carries them
    // Counts the starts and cancels on the engine; own_generation_ is the
    // count at the machine's last own start. Only the result of that
    // transfer, while no other has followed it, is the machine's business.
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> own_generation_{0};
    // The generation of a finished transfer whose step was posted and has not
    // run yet (0 for none).
    std::atomic<uint64_t> posted_generation_{0};
};
