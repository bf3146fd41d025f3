// The run through the real session: its requests carry the authenticity
// token, and a login started by Start is waited for before the first
// request.
#include "session_share_parts.h"

#include "community_service.h"

#include "local_community_server.h"
#include "login_test_view.h"
#include "nmea_track.h"
#include "temp_dir.h"
#include "upload_test_parts.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

const char* const k_email = "rider@example.org";
const char* const k_password = "s3cret";

class quiet_view : public share_view {
public:
    void show_message(const std::string& text) override { messages.push_back(text); }
    bool ask_yes_no(const std::string&) override { return true; }
    void set_start_label(const std::string& l) override { label = l; }
    void set_status_text(const std::string&) override {}
    void append_log(const std::string& line) override { log += line; }
    void set_gauge_range(int) override {}
    void set_gauge_value(int) override {}
    void set_busy(bool) override {}
    void show_completed(const std::string& text) override { completed = text; }
    std::vector<std::string> messages;
    std::string label, log, completed;
};

class SessionShare : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!zuro_gate_open()) {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            zuro_init();
            zuro_run();
        }
    }

    void SetUp() override {
        ASSERT_TRUE(server_.running());
        session_ = std::make_unique<session>(session_settings{server_.base(), ""}, keys_);
        session_->set_login_view(&login_view_);
        transport_ = std::make_unique<session_upload_transport>(*session_);
        login_ = std::make_unique<session_share_login>(*session_);
        run_ = std::make_unique<share_run>(
            view_, renderer_, *login_, *transport_, tools_,
            [this] {
                std::vector<video_entry*> out;
                for (auto& e : entries_)
                    out.push_back(e.get());
                return out;
            },
            [this](const clip_status_copy& c) {
                mailbox_.post([this, c] { run_->on_clip_status(c); });
            },
            share_settings{"http://community.test", "", "support@trevalon.example"});
        run_->set_save_folder(dir_.path());
        relay_ = std::make_unique<session_event_relay>(*session_, [this](const session_event& e,
                                                                         uint64_t serial) {
            if (e.phase == 1) {
                const double sent = e.sent, total = e.total;
                mailbox_.post([this, sent, total] { run_->on_session_progress(sent, total); });
            } else {
                finished_reply r{*e.reply_path, e.response_code, *e.header_lines};
                mailbox_.post([this, r, serial] {
                    run_->on_session_reply(r.reply_path, r.response_code, r.header_lines, serial);
                });
            }
        });
        renderer_.deliver = [this](double p, double t, uint8_t s) {
            run_->on_movie_status(p, t, s);
        };

        nmea_track::options o;
        o.seconds = 20;
        const std::string movie = dir_.write("RIDE.TRM", "movie bytes");
        dir_.write("RIDE.gps", nmea_track::generate(o));
        auto e = std::make_unique<video_entry>();
        e->set_movie_path(movie);
        e->set_title("Ride");
        e->set_cut(1'000, 9'000);
        e->set_marked(true);
        e->set_share_to_community(1);
        entries_.push_back(std::move(e));
    }
    void TearDown() override {
        relay_.reset();
        run_.reset();
        session_.reset();
    }

    // Plays the GUI thread: the login's posted steps, the run's events and
    // the login poll, until done.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 20000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        auto next_tick = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            login_view_.run_posted();
            mailbox_.run_until(done, std::chrono::milliseconds(10));
            if (std::chrono::steady_clock::now() >= next_tick) {
                run_->login_tick();
                next_tick += std::chrono::milliseconds(share_run::login_poll_ms);
            }
        }
        return true;
    }

    // The step of each request the service saw, in order.
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        const std::map<std::string, std::string> state = inspect();
        for (int i = 0; state.count("requests." + std::to_string(i) + ".step"); ++i)
            out.push_back(state.at("requests." + std::to_string(i) + ".step"));
        return out;
    }

    // Logs in from the edit page and lets the key tie end, as a user who
    // takes a moment before pressing Start.
    void log_in() {
        session_->login_or_logout(k_email, k_password);
        ASSERT_TRUE(login_view_.pump_until([&] {
            return session_->is_logged_in() && !session_->login_busy();
        })) << server_.log();
    }

    // The account the studio's login key is tied to.
    std::string tied_account() {
        const std::string key = query_value(session_->login().login_key());
        return ::inspect(server_, "&loginkey=" + key)["loginkey_account"];
    }

    // The login dialog, when it is shown: the user logs in in the browser,
    // which ties the studio's key to the account, and presses OK.
    void answer_the_dialog_with_a_browser_login() {
        login_view_.answer_login_dialog = [&] {
            browser_login_and_open(server_, k_email, k_password,
                                   session_->login().dialog_link_address());
            return true;
        };
    }

    std::map<std::string, std::string> inspect() {
        std::map<std::string, std::string> out;
        std::istringstream lines(server_.request("GET", "/_inspect?format=text"));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }

    temp_dir dir_;
    local_community_server server_;
    memory_key_store keys_;
    test_login_view login_view_;
    upload_mailbox mailbox_;
    std::unique_ptr<session> session_;
    std::unique_ptr<session_upload_transport> transport_;
    std::unique_ptr<session_share_login> login_;
    std::unique_ptr<session_event_relay> relay_;
    test_upload_tools tools_;
    copying_renderer renderer_{mailbox_};
    quiet_view view_;
    std::vector<std::unique_ptr<video_entry>> entries_;
    std::unique_ptr<share_run> run_;
};

TEST_F(SessionShare, LoggedInUploadCarriesTheToken) {
    session_->login_or_logout(k_email, k_password);
    ASSERT_TRUE(login_view_.pump_until([&] { return session_->is_logged_in(); }));
    // The login goes on to tie the key to the account; that request ends
    // before the user gets to press Start.
    ASSERT_TRUE(login_view_.pump_until([&] {
        const std::map<std::string, std::string> state = inspect();
        for (int i = 0; state.count("requests." + std::to_string(i) + ".step"); ++i)
            if (state.at("requests." + std::to_string(i) + ".step") == "loginkey")
                return true;
        return false;
    }));
    login_view_.pump_for(300);
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); }));
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_FALSE(view_.completed.empty());
    std::map<std::string, std::string> state = inspect();
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(state["csrf"], "strict"); // the token was checked, and it held
}

TEST_F(SessionShare, LoginStartedByStartIsWaitedFor) {
    // The key login follows the login in the browser.
    answer_the_dialog_with_a_browser_login();
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    EXPECT_EQ(login_view_.dialogs_shown, 1);
    ASSERT_TRUE(run_->waiting_for_login());
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); }));
    EXPECT_TRUE(session_->is_logged_in());
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    std::map<std::string, std::string> state = inspect();
    EXPECT_EQ(state["videos.0.stored"], "true");
    // The key request went out only after the login's own requests.
    int login_at = -1, key_at = -1;
    for (int i = 0; state.count("requests." + std::to_string(i) + ".step"); ++i) {
        const std::string step = state["requests." + std::to_string(i) + ".step"];
        if (step == "login")
            login_at = i;
        if (step == "key" && key_at < 0)
            key_at = i;
    }
    ASSERT_GE(login_at, 0);
    EXPECT_GT(key_at, login_at);
}

TEST_F(SessionShare, StartRightAfterALoginWaitsForTheKeyTie) {
    // The request that ties the key to the account is still running when
    // the user presses Start.
    ASSERT_TRUE(server_.control(R"({"faults": ["step=loginkey,delay=1"]})"));
    session_->login_or_logout(k_email, k_password);
    ASSERT_TRUE(login_view_.pump_until([&] { return session_->is_logged_in(); }));
    ASSERT_TRUE(session_->login_busy());
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    EXPECT_TRUE(run_->waiting_for_login());
    EXPECT_EQ(view_.label, "Cancel");
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); })) << server_.log();
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_FALSE(view_.completed.empty());
    std::map<std::string, std::string> state = inspect();
    EXPECT_EQ(state["videos.0.stored"], "true");
    const std::vector<std::string> seen = steps();
    const auto tie = std::find(seen.begin(), seen.end(), "loginkey");
    ASSERT_NE(tie, seen.end());
    EXPECT_NE(std::find(tie, seen.end(), "key"), seen.end()) << "the key request waited";
    EXPECT_EQ(tied_account(), k_email) << "the tie went through";

    // The session is whole afterwards: logout and login again.
    session_->login_or_logout("", "");
    ASSERT_TRUE(login_view_.pump_until([&] { return login_view_.status_text == "Not logged in"; }));
    EXPECT_EQ(inspect()["sessions"], "[]");
}

TEST_F(SessionShare, CancelWhileWaitingForALoginStartedByStartLogsOut) {
    ASSERT_TRUE(server_.control(R"({"faults": ["step=login,delay=1.5"]})"));
    answer_the_dialog_with_a_browser_login();
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(run_->waiting_for_login());
    ASSERT_TRUE(pump_until([&] { return session_->login().login_state() == LOGIN_STATE_FORM; }));
    EXPECT_EQ(login_view_.statuses.back(), "Logging in|...|off");

    run_->start_pressed(); // Cancel
    EXPECT_FALSE(run_->busy());
    EXPECT_EQ(view_.label, "Start");
    EXPECT_EQ(session_->login().login_state(), LOGIN_STATE_NONE);
    EXPECT_EQ(login_view_.statuses.back(), "Not logged in|Login|on");
    login_view_.pump_for(2000); // the abandoned login's reply comes and goes
    EXPECT_FALSE(session_->is_logged_in());
    EXPECT_EQ(login_view_.statuses.back(), "Not logged in|Login|on");
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(run_->tasks_remaining(), 1);

    // Start again: the dialog, the login, and this time the upload.
    run_->start_pressed();
    EXPECT_EQ(login_view_.dialogs_shown, 2);
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); })) << server_.log();
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_EQ(inspect()["videos.0.stored"], "true");
}

TEST_F(SessionShare, AFileUploadAddressIsRefused) {
    const std::string victim = dir_.write("settings.txt", "camera settings\n");
    log_in();
    ASSERT_TRUE(server_.control("{\"faults\": [\"step=key,gpsurl=file://" + victim + "\"]}"));
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); })) << server_.log();
    EXPECT_EQ(view_.messages, std::vector<std::string>{std::string(upload_texts::track_failed) +
                                                       "support@trevalon.example."});
    EXPECT_EQ(local_community_server::read_file(victim), "camera settings\n");
    EXPECT_EQ(inspect()["uploads"], "[]");
    EXPECT_EQ(run_->tasks_remaining(), 1);
}

TEST_F(SessionShare, AServiceThatStopsAnsweringEndsTheStepWithItsMessage) {
    log_in();
    session_->engine().set_time_limit(1);
    struct stall_case {
        const char* step;
        std::string message;
    };
    // A request that goes unanswered, and an upload whose body was sent but
    // whose reply never comes (libcurl averages the speed over a few
    // seconds, so that one ends a few seconds later).
    const stall_case cases[] = {
        {"key", upload_texts::no_connection},
        {"gps", std::string(upload_texts::track_failed) + "support@trevalon.example."},
    };
    for (const stall_case& c : cases) {
        ASSERT_TRUE(
            server_.control(std::string(R"({"faults": ["step=)") + c.step + ",delay=60\"]}"));
        view_.messages.clear();
        ASSERT_EQ(run_->count_tasks(), 1);
        run_->start_pressed();
        // Far sooner than the service would answer.
        ASSERT_TRUE(pump_until([&] { return !run_->busy(); }, 15000)) << c.step;
        EXPECT_EQ(view_.messages, std::vector<std::string>{c.message}) << c.step;
        EXPECT_EQ(run_->tasks_remaining(), 1) << c.step;
    }
    // Once the service answers again, the same session uploads.
    session_->engine().set_time_limit(curl_engine::default_time_limit_s);
    view_.messages.clear();
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); })) << server_.log();
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
}

TEST_F(SessionShare, RefusedLoginStartedByStartOnlyLogs) {
    // The dialog is confirmed but nobody logged in: the key login is refused.
    login_view_.answer_login_dialog = [] { return true; };
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(run_->waiting_for_login());
    ASSERT_TRUE(pump_until([&] { return !run_->busy(); }));
    EXPECT_EQ(view_.log, "Failed server login\n");
    EXPECT_EQ(view_.label, "Start");
    EXPECT_EQ(run_->tasks_remaining(), 1);
    EXPECT_EQ(inspect().count("upload_keys.0.identifier"), 0u);
}

} // namespace
