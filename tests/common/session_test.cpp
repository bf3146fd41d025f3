// The session and the login machine against the local community server.
#include "community_service.h"
#include "local_community_server.h"
#include "login_test_view.h"
#include "session.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

const std::string k_email = "rider@example.org";
const std::string k_password = "s3cret";

// Records the session events a listener sees.
class session_recorder : public session_event_handler {
public:
    // Tests read these fields while a transfer may still be reporting, so each event is recorded
    // under the lock. The expectations here check the shape of an event for any test that adds a
    // recorder: phase 1 carries counts and no reply, phase 2 carries the reply and zero counts.
    void on_session_event(const session_event* event) override {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(event->kind, 0);
        if (event->phase == 1) {
            ++progress;
            EXPECT_EQ(event->reply_path, nullptr);
            EXPECT_EQ(event->header_lines, nullptr);
            // The largest value is kept because the finished event carries zeros, so the latest
            // value would say nothing. A 300 KiB upload that ran to its end leaves 307200 in both.
            max_sent = std::max(max_sent, event->sent);
            max_total = std::max(max_total, event->total);
        } else if (event->phase == 2) {
            ++finished;
            EXPECT_EQ(event->sent, 0);
            EXPECT_EQ(event->total, 0);
            response_code = event->response_code;
            // The file is read during the event and its text copied, so the test needs neither the
            // path nor the file later. A null path leaves the reply of the previous transfer in
            // place, and the header lines below behave alike.
            if (event->reply_path)
                reply = local_community_server::read_file(*event->reply_path);
            if (event->header_lines)
                header_lines = *event->header_lines;
        } else {
            ++other;
        }
    }
    // This takes the lock itself, and std::mutex is not recursive, so a test must not call it
    // while it holds the recorder's lock. It is meant for polling inside pump_until; the other
    // fields are read under a guard taken afterwards.
    int finished_count() {
        std::lock_guard<std::mutex> guard(lock);
        return finished;
    }

    std::mutex lock;
    int progress = 0;
    int finished = 0;
    int other = 0;
    double max_sent = 0;
    double max_total = 0;
    // It stays -1 until a first finished event arrives, so "nothing finished yet" differs from
    // every HTTP status.
    int32_t response_code = -1;
    std::string reply;
    std::vector<std::string> header_lines;
};

// Records what the update processing was given.
class recording_updates : public update_information_handler {
public:
    // The flag becomes the answer to each update reply. With false the session must stop after the
    // update check, and with true it goes on to fetch a login token.
    explicit recording_updates(bool keep_running) : keep_running_(keep_running) {}
    bool process_update_information(const std::string& reply_path) override {
        ++calls;
        reply = local_community_server::read_file(reply_path);
        return keep_running_;
    }
    void set_camera_firmware_version(const std::string& version) override { firmware = version; }
    int calls = 0;
    std::string reply;
    std::string firmware;

private:
    bool keep_running_;
};

// GoogleTest builds a new fixture for each test, so every test gets its own server with its own
// accounts, faults and request list. What outlives a test is process-wide: the libraries started
// once below and the static quiet-failure flag.
class Session : public testing::Test {
protected:
    // This runs once, before the first test of the suite. curl_global_init comes first because
    // libcurl wants its global set-up done before other use and, in general, before further
    // threads run.
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_ALL);
        zuro_init();
        zuro_set_main(nullptr);
        zuro_run();
    }

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start, and the log says why.
        ASSERT_TRUE(server.running()) << server.log();
        // The flag is static and a login or a refusal switches it off, so it would leak from one
        // test into the next. Setting it here makes every test begin like a fresh run of the
        // program.
        login_machine::set_quiet_failure(true);
    }

    // An empty base means the fixture's server; tests of an unreachable service pass another
    // address. The session works with the caller's key store and view, so both must outlive it:
    // the tests declare them before the session, which is therefore destroyed first.
    std::unique_ptr<session> make_session(memory_key_store& keys, test_login_view& view,
                                          const std::string& base = std::string()) {
        auto s = std::make_unique<session>(
            session_settings{base.empty() ? server.base() : base, std::string()}, keys);
        s->set_login_view(&view);
        return s;
    }

    // Logs in with the credentials from the edit page and waits for the key
    // to be tied to the account (the run that follows can log in by key).
    void credential_login(session& s, test_login_view& view) {
        // An ASSERT in a helper returns only from the helper, so after a failure here the calling
        // test carries on and may fail again further down. The first failure reported is the one
        // to look at.
        s.login_or_logout(k_email, k_password);
        ASSERT_TRUE(view.pump_until([&] { return s.is_logged_in(); })) << server.log();
        ASSERT_TRUE(
            view.pump_until([&] { return tied_account(s.login().login_key()) == k_email; }));
    }

    // This asks the service, not the session, which account a key belongs to. The key is escaped
    // for the query, since it can hold characters such as "+", "/" and "=".
    std::string tied_account(const std::string& key) {
        return inspect_value("/_inspect?format=text&loginkey=" + query_value(key),
                             "loginkey_account");
    }

    // The inspect reply is text with one name=value pair per line, and the first match wins. The
    // "=" in the compared prefix keeps "sessions" from matching a line such as
    // "sessions.1.logged_in_as=...". The value runs to the end of the line and may contain "="
    // itself.
    std::string inspect_value(const std::string& path, const std::string& name) {
        std::istringstream in(server.request("GET", path));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + "=", 0) == 0)
                return line.substr(name.size() + 1);
        // The marker keeps an absent name apart from an empty value. Tests also compare with it to
        // prove that a request was not made.
        return "<missing>";
    }

    // Logs in from the edit page while the service is slow to tie the key
    // to the account: that request is still on its way on return.
    void login_while_the_key_tie_waits(session& s, test_login_view& view) {
        // The fault must be in place before the login starts. It holds back only the key tie, so
        // the login itself succeeds at normal speed.
        ASSERT_TRUE(server.control(R"({"faults": ["step=loginkey,delay=1"]})"));
        s.login_or_logout(k_email, k_password);
        ASSERT_TRUE(view.pump_until([&] { return s.is_logged_in(); })) << server.log();
        // Logged in and still busy is the state the callers rely on. If the tie were already over,
        // their checks on refused requests and early logout would prove nothing.
        ASSERT_TRUE(s.login_busy());
    }

    // The form field names of the service's requests to `path`, in order.
    std::vector<std::string> form_of_last(const std::string& path) {
        // The whole request list is fetched and searched here rather than asking for one value at
        // a time, because the index of the wanted request is not known beforehand.
        std::istringstream in(server.request("GET", "/_inspect?format=text"));
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(in, line);) {
            // The split is at the first "=", so a value that itself contains "=" stays whole.
            auto eq = line.find('=');
            if (eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Requests are numbered from 0 and the loop runs until a number is missing. A later match
        // overwrites an earlier one, so with logins at 2 and 5 the result is "requests.5" and only
        // the latest form is returned.
        std::string last;
        for (int i = 0; values.count("requests." + std::to_string(i) + ".path"); ++i)
            if (values["requests." + std::to_string(i) + ".path"] == path)
                last = "requests." + std::to_string(i);
        // If the path was never requested, the prefix is empty and the lookup starts at ".form.0",
        // which gives an empty list instead of an error.
        std::vector<std::string> names;
        for (int j = 0; values.count(last + ".form." + std::to_string(j)); ++j)
            names.push_back(values[last + ".form." + std::to_string(j)]);
        return names;
    }

    local_community_server server;
};

// With an empty key store the run goes from update check to token and stops there. The token then
// serves as the login key, both in the login machine and in the store, so that a later login has a
// key to tie to the account.
TEST_F(Session, FirstRunWithoutKeyTakesTheFirstTokenAsKey) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE);
    ASSERT_TRUE(s->check_for_updates());
    // The state changes inside check_for_updates itself, before anything is pumped; the steps that
    // follow need pump_until.
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_UPDATES);
    ASSERT_TRUE(view.pump_until([&] { return view.status_text == login_texts::not_logged_in; }))
        << server.log();
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_TOKEN);
    EXPECT_EQ(view.button_label, "Login");
    EXPECT_TRUE(view.button_enabled);
    EXPECT_FALSE(s->login().authenticity_token().empty());
    EXPECT_EQ(s->login().login_key(), s->login().authenticity_token());
    EXPECT_EQ(keys.key(), s->login().authenticity_token());
    EXPECT_TRUE(view.messages.empty());
    // "Logging in" with the busy button while the token was on its way.
    ASSERT_FALSE(view.statuses.empty());
    // The view records each status as text, button label and on or off, joined by bars. The first
    // entry is checked because the wait above ended on a later one.
    EXPECT_EQ(view.statuses.front(), "Logging in|...|off");
    // Each test has its own server, so request numbers start at 0 and show the order: the update
    // check goes before the token request.
    EXPECT_EQ(inspect_value("/_inspect?format=text", "requests.0.path"), "/info");
    EXPECT_EQ(inspect_value("/_inspect?format=text", "requests.1.path"), "/session/new.txt");
    EXPECT_EQ(inspect_value("/_inspect?format=text", "requests.2.path"), "<missing>")
        << "no login without a key or credentials";
}

TEST_F(Session, CredentialLoginTiesTheKeySoTheNextRunLogsInByKey) {
    // The account is given a display name and one connected network, so that the test can tell the
    // two network states apart and the name from the e-mail address.
    ASSERT_TRUE(server.control(R"({"accounts": {"rider@example.org":
        {"username": "Rider One", "facebook": "ACCESS", "youtube": ""}}})"));
    memory_key_store keys;
    {
        // The inner scope ends the first session and its view. Only the key store survives it, as
        // between two runs of the program, so the second login can rest on nothing but the key.
        test_login_view view;
        auto s = make_session(keys, view);
        ASSERT_TRUE(s->check_for_updates());
        ASSERT_TRUE(view.pump_until([&] {
            return s->login().login_state() == LOGIN_STATE_TOKEN &&
                   view.status_text == "Not logged in";
        }));
        credential_login(*s, view);
        // The order matters as well as the names: the form is compared as a list, with the token
        // after the credentials and the version last.
        EXPECT_EQ(form_of_last("/session.xml"),
                  (std::vector<std::string>{"session[email]", "session[password]",
                                            "authenticity_token", "api_version"}));
        EXPECT_EQ(view.status_text, "Rider One");
        EXPECT_EQ(view.button_label, "Logout");
        EXPECT_TRUE(view.button_enabled);
        EXPECT_TRUE(view.community_share.enabled);
        EXPECT_TRUE(view.community_label_white);
        // "ACCESS" enables sharing; anything else (here empty) the connect control.
        EXPECT_TRUE(view.facebook.share.enabled);
        EXPECT_FALSE(view.facebook.connect.enabled);
        EXPECT_FALSE(view.youtube.share.enabled);
        EXPECT_TRUE(view.youtube.connect.enabled);
        EXPECT_TRUE(view.youtube.connect.white);
        EXPECT_EQ(s->login().user_name(), "Rider One");
        // A successful login also switches the quiet mode off, which is why the flag has to be set
        // again for the second run below.
        EXPECT_FALSE(login_machine::quiet_failure());
        EXPECT_TRUE(view.messages.empty());
    }
    ASSERT_FALSE(keys.key().empty());

    // The next run: update check, token, key login.
    login_machine::set_quiet_failure(true);
    test_login_view view;
    auto s = make_session(keys, view);
    ASSERT_TRUE(s->check_for_updates());
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    // A login by key sends "expresscode" in place of the e-mail address and password; seeing only
    // these three fields proves that no credentials were kept from the first run.
    EXPECT_EQ(form_of_last("/session.xml"),
              (std::vector<std::string>{"expresscode", "authenticity_token", "api_version"}));
    EXPECT_EQ(view.status_text, "Rider One");
    EXPECT_TRUE(view.messages.empty());
    // Sessions are numbered from 0, so index 1 is the second one, and the service itself confirms
    // that the key led to the right account.
    EXPECT_EQ(inspect_value("/_inspect?format=text", "sessions.1.logged_in_as"), k_email);
}

// Two rules are tested together: a refusal clears the key in both the machine and the store, and
// only the first refusal of a run, when it comes from a stored key, passes without a message.
TEST_F(Session, RefusedStoredKeyIsClearedQuietlyThenRefusalsShowTheMessage) {
    memory_key_store keys("a-key-the-service-never-saw");
    {
        test_login_view view;
        auto s = make_session(keys, view);
        ASSERT_TRUE(s->check_for_updates());
        // The list is checked for entries first because back() on an empty vector is undefined,
        // and no status may have been set when the polling begins.
        ASSERT_TRUE(view.pump_until([&] {
            return !view.statuses.empty() && view.statuses.back() == "Not logged in|Login|on";
        })) << server.log();
        // A refusal leaves the state at the form step rather than resetting it. A later dialog
        // therefore has to start the login afresh.
        EXPECT_EQ(s->login().login_state(), LOGIN_STATE_FORM);
        EXPECT_TRUE(view.messages.empty()) << "the first refusal of the run is quiet";
        EXPECT_EQ(s->login().login_key(), "");
        EXPECT_EQ(keys.key(), "");
        EXPECT_FALSE(login_machine::quiet_failure());

        // The user types a wrong password: refused, and said so.
        s->login_or_logout(k_email, "wrong");
        ASSERT_TRUE(view.pump_until([&] { return !view.messages.empty(); })) << server.log();
        EXPECT_EQ(view.messages, std::vector<std::string>{"Failed to login, please try again"});
        EXPECT_EQ(view.status_text, "Not logged in");
        EXPECT_EQ(keys.key(), "") << "a refused login forgets the key";
    }
    // A second refused key login in the same run shows the message too.
    keys.save_login_key("another-unknown-key");
    // A new session does not bring the quiet mode back, because the flag belongs to the process.
    // This refusal is therefore shown, though it is this session's first.
    test_login_view view;
    auto s = make_session(keys, view);
    ASSERT_TRUE(s->login().start_login());
    ASSERT_TRUE(view.pump_until([&] { return !view.messages.empty(); })) << server.log();
    EXPECT_EQ(view.messages.front(), "Failed to login, please try again");
    EXPECT_EQ(keys.key(), "");
}

// The quiet mode is still on here, yet the message must appear: it covers a stored key tried on
// the user's behalf, not a password the user has just typed.
TEST_F(Session, AWrongPasswordFirstInTheRunIsReported) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    ASSERT_TRUE(login_machine::quiet_failure());
    s->login_or_logout(k_email, "wrong");
    ASSERT_TRUE(view.pump_until([&] { return !view.messages.empty(); })) << server.log();
    EXPECT_EQ(view.messages.front(), "Failed to login, please try again");
    EXPECT_FALSE(s->is_logged_in());
}

TEST_F(Session, TokenEscapesOfEitherCaseAndOnly63Bytes) {
    struct token_case {
        std::string encoded;
        std::string trailer;
        std::string token;
    };
    // The 56 filler bytes and the 7 of "%2Bx%3d" make exactly 63 encoded bytes. The limit counts
    // bytes before decoding, so the token comes out as 56 + 3 = 59 characters and the trailer is
    // cut off.
    const std::string filler(56, 'k');
    const token_case cases[] = {
        {"ab%2Fcd%3dEF", "", "ab/cd=EF"},
        {"Lower%2fUPPER%3D", "", "Lower/UPPER="},
        // 63 bytes in all; what follows is not read.
        {filler + "%2Bx%3d", "IGNORED-TRAILER", filler + "+x="},
    };
    for (const token_case& c : cases) {
        ASSERT_TRUE(server.control("{\"token\": {\"encoded\": \"" + c.encoded +
                                   "\", \"trailer\": \"" + c.trailer + "\"}}"));
        // A fresh key store and session for each case make the stored key come from this case's
        // token; a key left by the previous case would be kept instead and sent for login.
        memory_key_store keys;
        test_login_view view;
        auto s = make_session(keys, view);
        ASSERT_TRUE(s->login().start_login());
        ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));
        EXPECT_EQ(s->login().authenticity_token(), c.token) << c.encoded;
        EXPECT_EQ(keys.key(), c.token);
    }

    // The decoded token is the one the service checks: a login with it works.
    ASSERT_TRUE(server.control(R"({"token": {"encoded": "tok%2Fen%3d%3D"}})"));
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    s->login_or_logout(k_email, k_password);
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    // The encoded "tok%2Fen%3d%3D" mixes both cases of the escape digits, and the login above
    // would have been refused had either been decoded wrongly.
    EXPECT_EQ(s->login().authenticity_token(), "tok/en==");
}

// The login request itself succeeds and only its body cannot be parsed. The user counts as logged
// in under the name "unknown", and no network control is touched.
TEST_F(Session, LoginReplyThatIsNotXmlGivesUnknown) {
    ASSERT_TRUE(server.control(R"({"faults": ["step=login,not-xml"]})"));
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    s->login_or_logout(k_email, k_password);
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    EXPECT_EQ(s->login().user_name(), "unknown");
    EXPECT_EQ(view.status_text, "unknown");
    EXPECT_EQ(view.network_updates, 0);
}

// The login reply's step run directly on documents the service does not send.
TEST_F(Session, AccountReplyDocuments) {
    // Each case feeds one document to the login step and states what it leaves behind. The user
    // name is set beforehand, so "before" means the document did not change it.
    struct reply_case {
        std::string document;
        std::string user_after; // the user name was "before"
        int network_updates;
        bool facebook_connect;
    };
    // An empty network element counts as one update and enables the connect control, while
    // "ACCESS" leaves it off. A well-formed document with another root, such as "errors", is
    // passed over with its user name. "<html>" is never closed, so parsing fails and the name
    // becomes "unknown".
    const reply_case cases[] = {
        {"<hash><facebook></facebook></hash>", "before", 1, true},
        {"<hash><facebook>ACCESS</facebook><youtube>NONE</youtube></hash>", "before", 2, false},
        {"<hash><username>new</username></hash>", "new", 0, false},
        {"<errors><username>x</username></errors>", "before", 0, false},
        {"<html>", "unknown", 0, false},
    };
    for (const reply_case& c : cases) {
        memory_key_store keys;
        test_login_view view;
        auto s = make_session(keys, view);
        // A first reply sets the user name to "before".
        std::string path = server.data_dir() + "/reply.xml";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the login step reads it.
        std::ofstream(path) << "<hash><username>before</username></hash>";
        // What a finished transfer means depends on the login state, so the form state has to be
        // set by hand. The first reply moves the state to logged in, hence the same line again
        // before the second reply.
        s->login().set_login_state(LOGIN_STATE_FORM);
        // The current generation is passed so that the step is taken as belonging to the present
        // transfer; an older one would be ignored.
        s->login().on_transfer_finished({s->login().transfer_generation(), 200, path});
        ASSERT_EQ(s->login().user_name(), "before");

        std::ofstream(path, std::ios::trunc) << c.document;
        s->login().set_login_state(LOGIN_STATE_FORM);
        // The counter is reset so that it holds only the updates caused by the document under
        // test.
        view.network_updates = 0;
        s->login().on_transfer_finished({s->login().transfer_generation(), 200, path});
        EXPECT_TRUE(s->is_logged_in());
        EXPECT_EQ(s->login().user_name(), c.user_after) << c.document;
        EXPECT_EQ(view.status_text, c.user_after) << c.document;
        EXPECT_EQ(view.network_updates, c.network_updates) << c.document;
        EXPECT_EQ(view.facebook.connect.enabled, c.facebook_connect) << c.document;
    }
}

TEST_F(Session, AStepOfAnEarlierTransferDoesNothing) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    std::string path = server.data_dir() + "/reply.xml";
    std::ofstream(path) << "<hash><username>late</username></hash>";
    s->login().set_login_state(LOGIN_STATE_FORM);
    // The generation must be read before the cancel, while it still names the transfer being
    // abandoned. Read afterwards it would match the current one, and the step would not be a late
    // one at all.
    uint64_t old = s->login().transfer_generation();
    s->cancel();
    // The reply is a success with a readable user name, so only the outdated generation and the
    // cancel stand between it and a login.
    s->login().on_transfer_finished({old, 200, path});
    EXPECT_FALSE(s->is_logged_in());
    EXPECT_EQ(s->login().user_name(), "");
}

TEST_F(Session, LogoutForgetsTheKeyAndDisablesSharing) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    credential_login(*s, view);
    ASSERT_FALSE(keys.key().empty());

    // The same call logs in or out depending on the current state; here the session is logged in,
    // so the empty credentials are not used.
    s->login_or_logout("", "");
    // Nothing has been pumped since the call, so these checks show that the key, the sharing
    // controls and the status change at once, without waiting for the service to answer.
    EXPECT_EQ(keys.key(), "");
    EXPECT_EQ(s->login().login_key(), "");
    EXPECT_EQ(view.sharing_disabled, 1);
    EXPECT_FALSE(view.community_share.enabled);
    EXPECT_FALSE(view.community_label_white);
    EXPECT_FALSE(view.facebook.connect.enabled);
    EXPECT_FALSE(view.youtube.connect.enabled);
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_LOGOUT);
    EXPECT_EQ(view.statuses.back(), "Logging out|Login|off");
    ASSERT_TRUE(view.pump_until([&] { return view.statuses.back() == "Not logged in|Login|on"; }));
    // The state stays at logout after the service has answered. The end of a logout therefore
    // shows in the status, not in the state, and tests wait for the status.
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_LOGOUT);
    EXPECT_FALSE(s->is_logged_in());
    // The service ended the session.
    EXPECT_EQ(inspect_value("/_inspect?format=text", "sessions"), "[]");
}

TEST_F(Session, ARequestWhileTheKeyIsBeingTiedIsRefusedAndTheLoginStaysWhole) {
    // The save page asks for its first request while the key tie runs.
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    login_while_the_key_tie_waits(*s, view);
    // The session runs one transfer at a time, and the key tie holds it. The refusal is reported
    // by the return value, and the tie must not be cut short by it.
    EXPECT_FALSE(s->get(s->address("/videos/new.xml")));
    EXPECT_FALSE(s->put_file(s->address("/_echo"), server.data_dir() + "/community.sqlite3"));
    ASSERT_TRUE(view.pump_until([&] { return !s->login_busy(); })) << server.log();
    EXPECT_EQ(tied_account(s->login().login_key()), k_email) << "the tie went through";

    // Nothing is jammed: the page's request goes now, and the logout after it.
    session_recorder recorder;
    s->session_events().add_handler(&recorder);
    ASSERT_TRUE(s->get(s->address("/videos/new.xml")));
    ASSERT_TRUE(view.pump_until([&] { return recorder.finished_count() == 1; }));
    EXPECT_EQ(recorder.response_code, 200);
    // The recorder is declared after the session and so destroyed before it. Removing it first
    // keeps the session from holding a pointer to a dead handler.
    s->session_events().remove_handler(&recorder);
    s->login_or_logout("", "");
    ASSERT_TRUE(view.pump_until([&] { return view.statuses.back() == "Not logged in|Login|on"; }));
    EXPECT_EQ(inspect_value("/_inspect?format=text", "sessions"), "[]");
}

TEST_F(Session, LogoutWhileTheKeyIsBeingTiedShowsNoUserName) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    login_while_the_key_tie_waits(*s, view);
    EXPECT_EQ(view.status_text, "rider");

    s->login_or_logout("", "");
    // The logout does not wait for the tie to end: key and user name are gone before anything is
    // pumped, though the tie was still on its way.
    EXPECT_EQ(keys.key(), "");
    EXPECT_EQ(s->login().user_name(), "");
    EXPECT_EQ(view.statuses.back(), "Logging out|Login|off");
    ASSERT_TRUE(view.pump_until([&] { return view.statuses.back() == "Not logged in|Login|on"; }))
        << server.log();
    EXPECT_FALSE(s->is_logged_in());
    EXPECT_EQ(inspect_value("/_inspect?format=text", "sessions"), "[]");
    view.pump_for(1200); // the abandoned tie's time is up: nothing of it shows
    EXPECT_EQ(view.status_text, "Not logged in");

    // And the next login works as the first did.
    s->login_or_logout(k_email, k_password);
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    EXPECT_EQ(view.status_text, "rider");
}

TEST_F(Session, ALoginUnderWayIsWaitedForOrAbandonedWhole) {
    // The delay applies twice because this test makes two slow logins, one that is waited for and
    // one that is abandoned. The logout in between is not a login step and uses none of them.
    ASSERT_TRUE(server.control(R"({"faults": [{"step": "login", "delay": 1, "times": 2}]})"));
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);

    // Start pressed while the edit page's login is on its way: no dialog,
    // the login goes on.
    s->login_or_logout(k_email, k_password);
    ASSERT_TRUE(view.pump_until([&] { return s->login().login_state() == LOGIN_STATE_FORM; }));
    // True here does not mean logged in yet, only that a login is under way and no dialog is
    // needed. The caller still has to wait, as the lines below do.
    EXPECT_TRUE(s->ensure_logged_in());
    EXPECT_EQ(view.dialogs_shown, 0);
    EXPECT_TRUE(s->login_busy());
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    s->cancel_login();
    EXPECT_TRUE(s->is_logged_in()) << "a login that succeeded stays";
    s->login_or_logout("", "");
    ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));

    // Abandoned: logged out at once, and its late reply changes nothing.
    s->login_or_logout(k_email, k_password);
    ASSERT_TRUE(view.pump_until([&] { return s->login().login_state() == LOGIN_STATE_FORM; }));
    EXPECT_EQ(view.statuses.back(), "Logging in|...|off");
    s->cancel_login();
    // The cancel takes effect inside the call: state, status and busy flag are all back before
    // anything is pumped.
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE);
    EXPECT_EQ(view.statuses.back(), "Not logged in|Login|on");
    EXPECT_FALSE(s->login_busy());
    // 1500 ms outlasts the one second the reply is held back, so a reply that still had an effect
    // would show in the checks below.
    view.pump_for(1500);
    EXPECT_FALSE(s->is_logged_in());
    EXPECT_EQ(view.statuses.back(), "Not logged in|Login|on");
    EXPECT_TRUE(view.messages.empty());
}

// A stalled request must end by the client's own time limit and then be handled as a failure of
// the step it was in. The token step with a stored key fails silently, while the typed login gives
// the message.
TEST_F(Session, AStalledLoginEndsWithItsStepsFailure) {
    struct stall_case {
        const char* fault;
        bool credentials; // from the edit page, else the stored key
        const char* message;
    };
    // The token request goes unanswered; the login form is sent and its
    // reply never comes (that one ends a few seconds later: libcurl averages
    // the speed over a few seconds).
    const stall_case cases[] = {
        {"step=token,delay=60", false, nullptr},
        {"step=login,delay=60", true, "Failed to login, please try again"},
    };
    for (const stall_case& c : cases) {
        ASSERT_TRUE(server.control(std::string(R"({"faults": [")") + c.fault + "\"]}"));
        // SetUp runs once per test, not once per case, so the flag is set again for each round of
        // the loop.
        login_machine::set_quiet_failure(true);
        memory_key_store keys("stored");
        test_login_view view;
        auto s = make_session(keys, view);
        // One second against the service's delay of 60 makes it certain that the client gives up
        // first. The wait below allows 15 seconds, far below 60 but enough for the speed
        // averaging.
        s->engine().set_time_limit(1);
        if (c.credentials)
            s->login_or_logout(k_email, k_password);
        else
            ASSERT_TRUE(s->login().start_login());
        // Well before the service would have answered.
        ASSERT_TRUE(view.pump_until(
            [&] { return view.statuses.back() == "Not logged in|Login|on"; }, 15000))
            << c.fault;
        EXPECT_FALSE(s->is_logged_in());
        EXPECT_FALSE(s->login_busy());
        if (c.message) {
            EXPECT_EQ(view.messages, std::vector<std::string>{c.message}) << c.fault;
        } else {
            EXPECT_TRUE(view.messages.empty()) << c.fault;
        }
        // The delay would otherwise still be in force for the next case and could stall a
        // different step from the one it is about.
        ASSERT_TRUE(server.control(R"({"clear_faults": true})"));
    }
}

TEST_F(Session, FailuresOfTheTokenRequestAndAnUnreachableService) {
    {
        ASSERT_TRUE(server.control(R"({"faults": ["step=token,status=500"]})"));
        memory_key_store keys("stored");
        test_login_view view;
        auto s = make_session(keys, view);
        ASSERT_TRUE(s->login().start_login());
        ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));
        EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE);
        // Only a refusal by the service clears the key. A server error says nothing about the key,
        // so it stays for the next attempt, and the failure is not shown as a message.
        EXPECT_EQ(keys.key(), "stored");
        EXPECT_TRUE(view.messages.empty());
    }
    memory_key_store keys("stored");
    test_login_view view;
    auto s = make_session(
        keys, view, "http://127.0.0.1:" + std::to_string(local_community_server::unused_port()));
    // The call returns true although nothing listens on that port, because it only reports that
    // the request was started. The failed update check leads on to the token step, whose failure
    // brings the status waited for below.
    ASSERT_TRUE(s->check_for_updates());
    ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE);
    EXPECT_EQ(keys.key(), "stored");
    EXPECT_TRUE(view.messages.empty());
}

// The credentials are kept while the token is fetched, because the login form needs both. The test
// makes that fetch fail and checks that they do not survive into a later login.
TEST_F(Session, ATypedLoginWhoseTokenRequestFailsSaysSoAndForgetsThePassword) {
    struct token_case {
        const char* fault;
        bool unreachable; // no service at all
    };
    const token_case cases[] = {
        {"step=token,status=500", false},
        {"step=token,drop,times=2", false},
        {nullptr, true},
    };
    for (const token_case& c : cases) {
        const std::string label = c.fault ? c.fault : "unreachable";
        if (c.fault) {
            ASSERT_TRUE(server.control(std::string(R"({"faults": [")") + c.fault + "\"]}"));
        }
        memory_key_store keys("stored");
        test_login_view view;
        auto s =
            make_session(keys, view,
                         c.unreachable ? "http://127.0.0.1:" +
                                             std::to_string(local_community_server::unused_port())
                                       : std::string());
        // The key store already holds a key, but the typed credentials are what this attempt is
        // about; its failure must be reported and must leave the stored key alone.
        s->login_or_logout(k_email, k_password);
        ASSERT_TRUE(view.pump_until([&] { return !s->login_busy(); })) << label;
        EXPECT_EQ(view.status_text, "Not logged in") << label;
        // The user pressed Login: a failure is told, as for a refused password.
        EXPECT_EQ(view.messages, std::vector<std::string>{login_texts::login_failed}) << label;
        // The stored key of an earlier login is not what failed: it stays.
        EXPECT_EQ(keys.key(), "stored") << label;
        ASSERT_TRUE(server.control(R"({"clear_faults": true})"));
        if (c.unreachable)
            continue;
        // The credentials went with the failed attempt: a later login by key
        // (the stored one is tied to no account) must not send them.
        ASSERT_TRUE(s->login().start_login());
        // Waiting for the end of the work rather than for a status covers both outcomes, so a
        // login that wrongly succeeded would be caught by the next check instead of running into a
        // time-out.
        ASSERT_TRUE(view.pump_until([&] { return !s->login_busy(); })) << label;
        EXPECT_FALSE(s->is_logged_in()) << label << ": logged in with a password not typed for it";
        // The service's own record of the form is the real proof: it must hold the key and neither
        // the e-mail address nor the password.
        EXPECT_EQ(form_of_last("/session.xml"),
                  (std::vector<std::string>{"expresscode", "authenticity_token", "api_version"}))
            << label;
    }
}

TEST_F(Session, UpdateReplyGoesToTheUpdateProcessingFirst) {
    struct update_case {
        std::string fault; // for "/info"
        bool keep_running;
        int calls;
        bool login_follows;
    };
    // The handler is called only for a reply that arrived with success. On an error status or a
    // dropped connection it is passed over, with 0 calls, and the login follows anyway; only a
    // handler answering false holds the login back.
    const update_case cases[] = {
        {"", true, 1, true},
        {"", false, 1, false}, // the program is closing
        {"step=info,status=503", true, 0, true},
        {"step=info,drop", true, 0, true},
    };
    for (const update_case& c : cases) {
        if (!c.fault.empty()) {
            ASSERT_TRUE(server.control("{\"faults\": [\"" + c.fault + "\"]}"));
        }
        memory_key_store keys;
        test_login_view view;
        recording_updates updates(c.keep_running);
        auto s = make_session(keys, view);
        s->set_update_handler(&updates);
        s->set_camera_firmware_version("7.10");
        // The version is handed to the handler as soon as it is set, before the update check
        // begins, so the handler must be attached first.
        EXPECT_EQ(updates.firmware, "7.10");
        EXPECT_EQ(s->camera_firmware_version(), "7.10");
        ASSERT_TRUE(s->check_for_updates());
        if (c.login_follows) {
            ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }))
                << c.fault;
        } else {
            ASSERT_TRUE(view.pump_until([&] { return updates.calls > 0; }));
            // That nothing happens can only be shown by waiting: the extra 200 ms give a login
            // that should not start the time to show itself. The state must still be that of the
            // update check and no status set.
            view.pump_for(200);
            EXPECT_EQ(s->login().login_state(), LOGIN_STATE_UPDATES);
            EXPECT_TRUE(view.statuses.empty());
        }
        EXPECT_EQ(updates.calls, c.calls) << c.fault;
        if (c.calls) {
            EXPECT_NE(updates.reply.find("<trstudio-win32>"), std::string::npos);
        }
        s->set_update_handler(nullptr);
    }
}

TEST_F(Session, ALoginAskedForDuringTheUpdateCheckGoesFirst) {
    // The delayed update reply leaves a window in which the typed login can be asked for while the
    // check is still running.
    ASSERT_TRUE(server.control(R"({"faults": ["step=info,delay=1"]})"));
    memory_key_store keys;
    test_login_view view;
    recording_updates updates(true);
    auto s = make_session(keys, view);
    s->set_update_handler(&updates);
    ASSERT_TRUE(s->check_for_updates());
    s->login_or_logout(k_email, k_password);
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    // This outlasts the one-second delay, so the abandoned update reply would have arrived by now.
    // If it were still handled, the call count would be 1.
    view.pump_for(1200);
    EXPECT_EQ(updates.calls, 0) << "the update check gave way";
    EXPECT_TRUE(s->is_logged_in());
    s->set_update_handler(nullptr);
}

TEST_F(Session, EnsureLoggedIn) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);

    // Logged in already: no dialog.
    credential_login(*s, view);
    EXPECT_TRUE(s->ensure_logged_in());
    EXPECT_EQ(view.dialogs_shown, 0);
    // The old key is remembered so that the one made for the dialog can be shown to be a new one.
    const std::string key = keys.key();
    s->login_or_logout("", "");
    ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));
    ASSERT_EQ(keys.key(), "");

    // Turned down: false, and nothing is forwarded while the dialog is up.
    session_recorder recorder;
    s->session_events().add_handler(&recorder);
    // The view calls this from within ensure_logged_in, so the expectations in it see the session
    // as it is while the dialog is up: suspended, and with the login back at its start.
    view.answer_login_dialog = [&] {
        EXPECT_TRUE(s->suspended());
        EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE);
        return false;
    };
    EXPECT_FALSE(s->ensure_logged_in());
    EXPECT_FALSE(s->suspended());
    EXPECT_EQ(view.dialogs_shown, 1);
    // The logout emptied the key; the dialog's link still has one to tie.
    const std::string new_key = s->login().login_key();
    // The machine and the store must agree on the new key, because the dialog's link carries it
    // and the next login by key relies on the same value.
    EXPECT_FALSE(new_key.empty());
    EXPECT_NE(new_key, key);
    EXPECT_EQ(keys.key(), new_key);

    // The user follows the link, logs in in the browser and presses OK.
    view.answer_login_dialog = [&] {
        std::string link = s->login().dialog_link_address();
        EXPECT_EQ(link, server.base() +
                            "/users/0/edit?from_wizard=true&loginkey=" + query_value(new_key));
        EXPECT_EQ(browser_login_and_open(server, k_email, k_password, link), 200);
        return true;
    };
    // Pressing OK makes this return true as soon as the login has been started, so it is not
    // finished yet; the wait below is needed before the user name can be checked.
    EXPECT_TRUE(s->ensure_logged_in());
    // Opening the link in the browser ties the key, so the service knows the account before the
    // session's own login by key arrives.
    EXPECT_EQ(tied_account(new_key), k_email);
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    EXPECT_EQ(view.status_text, "rider");
    s->session_events().remove_handler(&recorder);
}

TEST_F(Session, EnsureLoggedInAfterARefusalStartsAfresh) {
    // The strict service binds tokens to its session cookie, which the
    // renewal drops: the login after the dialog must fetch a new token.
    memory_key_store keys("refused-key");
    test_login_view view;
    auto s = make_session(keys, view);
    ASSERT_TRUE(s->login().start_login());
    // Both parts are checked because the state alone is already at the form step while the login
    // is still on its way; the status shows that the refusal has been handled.
    ASSERT_TRUE(view.pump_until([&] {
        return view.statuses.back() == "Not logged in|Login|on" &&
               s->login().login_state() == LOGIN_STATE_FORM;
    }));
    view.answer_login_dialog = [&] {
        // The refused login left the form state behind, and it must have been reset by the time
        // the dialog shows. Otherwise the link and the login after it would work with what
        // remained of the refused attempt.
        EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE);
        browser_login_and_open(server, k_email, k_password, s->login().dialog_link_address());
        return true;
    };
    EXPECT_TRUE(s->ensure_logged_in());
    ASSERT_TRUE(view.pump_until([&] { return s->is_logged_in(); })) << server.log();
    // The refusal was the first of the run and came from a stored key, so it was quiet, and the
    // login after the dialog succeeded.
    EXPECT_EQ(view.messages.size(), 0u);
}

TEST_F(Session, LoginDialogCancelAndLink) {
    // The key holds three characters that mean something in a URL, so the link at the end shows
    // whether it is escaped: "k+y/=" must become "k%2By%2F%3D".
    memory_key_store keys("k+y/=");
    test_login_view view;
    auto s = make_session(keys, view);
    struct cancel_case {
        int32_t state;
        int32_t after;
        bool status_set;
    };
    // Cancelling the dialog resets a login or logout under way to the start and sets the status.
    // An update check or a finished login is left as it is, and the view is not touched.
    const cancel_case cases[] = {
        {LOGIN_STATE_UPDATES, LOGIN_STATE_UPDATES, false},
        {LOGIN_STATE_LOGGED_IN, LOGIN_STATE_LOGGED_IN, false},
        {LOGIN_STATE_TOKEN, LOGIN_STATE_NONE, true},
        {LOGIN_STATE_FORM, LOGIN_STATE_NONE, true},
        {LOGIN_STATE_LOGOUT, LOGIN_STATE_NONE, true},
    };
    for (const cancel_case& c : cases) {
        // The statuses are cleared for each case, so an entry found afterwards can only come from
        // this cancel.
        view.statuses.clear();
        s->login().set_login_state(c.state);
        s->login().dialog_cancelled();
        EXPECT_EQ(s->login().login_state(), c.after) << c.state;
        EXPECT_EQ(!view.statuses.empty(), c.status_set) << c.state;
        if (c.status_set) {
            EXPECT_EQ(view.statuses.back(), "Not logged in|Login|on");
        }
    }
    s->login().set_login_state(LOGIN_STATE_UPDATES);
    EXPECT_EQ(s->login().dialog_link_address(), "") << "inert during the update check";
    s->login().set_login_state(LOGIN_STATE_NONE);
    EXPECT_EQ(s->login().dialog_link_address(),
              server.base() + "/users/0/edit?from_wizard=true&loginkey=k%2By%2F%3D");
}

TEST_F(Session, ChangeSocialNetworks) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    // A refused confirmation must end the call before anything is done: it returns false and no
    // page is opened.
    view.answer_confirmation = false;
    EXPECT_FALSE(s->change_social_networks());
    EXPECT_TRUE(view.browser.empty());

    credential_login(*s, view);
    const std::string key = keys.key();
    view.answer_confirmation = true;
    EXPECT_TRUE(s->change_social_networks());
    // The count covers both calls, the refused one and the accepted one, so the question is asked
    // each time, logged in or not.
    EXPECT_EQ(view.confirmations, 2);
    ASSERT_EQ(view.browser.size(), 1u);
    EXPECT_EQ(view.browser[0], server.base() + "/networks");
    // Logged out, the key kept for the login that follows.
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_LOGOUT);
    EXPECT_EQ(keys.key(), key);
    ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));
}

TEST_F(Session, FormsCarryTheTokenLast) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    ASSERT_TRUE(s->login().start_login());
    ASSERT_TRUE(view.pump_until([&] { return view.status_text == "Not logged in"; }));
    // The token is sent with every form the session posts. The test reads it from the login
    // machine to compare it with what the service echoes back.
    const std::string token = s->login().authenticity_token();

    session_recorder recorder;
    s->session_events().add_handler(&recorder);
    http_form form;
    form.add_field("video[title]", "Ride");
    form.add_field("trwiz", "true");
    for (bool put : {false, true}) {
        // One recorder serves both rounds, so the wait is for a count above the one taken before
        // the request; a fixed number would be right in only one of them.
        int before = recorder.finished_count();
        ASSERT_TRUE(put ? s->put_form(s->address("/_echo"), form)
                        : s->post_form(s->address("/_echo"), form));
        ASSERT_TRUE(view.pump_until([&] { return recorder.finished_count() > before; }));
        // The guard is taken after the last call of finished_count, which locks the same mutex. It
        // lasts to the end of the round.
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.response_code, 200);
        EXPECT_NE(recorder.reply.find(put ? "method PUT" : "method POST"), std::string::npos);
        // The text from the first "field " to the end is compared whole, so an extra field, a
        // missing one or another order fails the test, not just a wrong token.
        std::string fields = recorder.reply.substr(recorder.reply.find("field "));
        EXPECT_EQ(fields, "field video[title]=Ride\nfield trwiz=true\nfield authenticity_token=" +
                              token + "\n");
        ASSERT_FALSE(recorder.header_lines.empty());
        EXPECT_EQ(recorder.header_lines.front().rfind("HTTP/1.1 200", 0), 0u);
    }
    // The caller's form is left as it was.
    EXPECT_EQ(form.parts().size(), 2u);
    s->session_events().remove_handler(&recorder);
}

TEST_F(Session, ForwardsProgressAndTheFinishedUpload) {
    memory_key_store keys;
    test_login_view view;
    auto s = make_session(keys, view);
    session_recorder recorder;
    s->session_events().add_handler(&recorder);

    std::string path = server.data_dir() + "/upload.bin";
    // The file is 300 * 1024 = 307200 bytes, the figure the service reports as the body size
    // further down. The stream closes at the end of the statement, so the upload finds the file
    // complete.
    std::ofstream(path, std::ios::binary) << std::string(300 * 1024, 'u');
    // Slow enough for progress events on the way (the service waits before
    // it reads the body, then refuses the unknown address).
    ASSERT_TRUE(server.control(R"({"faults": ["path=/slow-upload,delay=0.3"]})"));
    ASSERT_TRUE(s->put_file(s->address("/slow-upload"), path));
    ASSERT_TRUE(view.pump_until([&] { return recorder.finished_count() == 1; }));
    {
        // The guard has its own block so that it is released before the next wait, which locks the
        // same mutex through finished_count.
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_GT(recorder.progress, 0);
        EXPECT_EQ(recorder.max_total, 300 * 1024);
        EXPECT_EQ(recorder.max_sent, 300 * 1024);
        EXPECT_EQ(recorder.other, 0);
        // A refusal by the service still counts as a finished transfer. Listeners must look at the
        // response code to tell success from failure.
        EXPECT_EQ(recorder.response_code, 404);
    }
    ASSERT_TRUE(s->put_file(s->address("/_echo"), path));
    ASSERT_TRUE(view.pump_until([&] { return recorder.finished_count() == 2; }));
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.response_code, 200);
        EXPECT_NE(recorder.reply.find("body-size 307200"), std::string::npos);
    }
    // A missing file is refused at once by the return value. No transfer starts, so no finished
    // event follows and the count stays at 2.
    EXPECT_FALSE(s->put_file(s->address("/_echo"), path + ".missing"));

    // A cancelled transfer is never reported finished.
    ASSERT_TRUE(server.control(R"({"faults": ["step=info,delay=1"]})"));
    ASSERT_TRUE(s->get(s->address("/info")));
    // The short wait lets the request get under way, so that the cancel meets a running transfer;
    // the service holds the reply for a second, well beyond these 100 ms.
    view.pump_for(100);
    s->cancel();
    // This outlasts the delayed reply, so a finished event that escaped the cancel would have
    // raised the count to 3.
    view.pump_for(1200);
    EXPECT_EQ(recorder.finished_count(), 2) << server.log();
    // The login takes no notice of the page's transfers.
    EXPECT_EQ(view.steps_run, 0);
    s->session_events().remove_handler(&recorder);
}

} // namespace
