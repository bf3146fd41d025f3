// Test support for the session and the login machine: a login view that
// records what the login shows and answers its dialogs as the test says, a
// login key store in memory, a browser that logs in on the local community
// server, and a pump that runs posted steps on the test's thread (which
// plays the GUI thread).
//
// Threading: post_to_gui may be called from the engine's worker; everything
// else belongs to the test's thread.
#pragma once

#include "local_community_server.h"
#include "login_machine.h"

#include <curl/curl.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class memory_key_store : public login_key_store {
public:
    explicit memory_key_store(std::string key = std::string()) : key_(std::move(key)) {}
    std::string load_login_key() override { return key_; }
    void save_login_key(const std::string& key) override {
        key_ = key;
        ++saves_;
    }
    const std::string& key() const { return key_; }
    int saves() const { return saves_; }

private:
    std::string key_;
    int saves_ = 0;
};

class test_login_view : public login_view {
public:
    struct control {
        bool enabled = false;
        bool white = false; // the label's or connect control's colour
    };

    void post_to_gui(std::function<void()> step) override {
        std::lock_guard<std::mutex> guard(lock_);
        posted_.push_back(std::move(step));
    }

    // Runs the posted steps until `done` holds (timeout: false).
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            run_posted();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Runs whatever arrives during `ms` milliseconds.
    void pump_for(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void run_posted() {
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (posted_.empty())
                    return;
                step = std::move(posted_.front());
                posted_.pop_front();
            }
            step();
            ++steps_run;
        }
    }

    void set_status(const std::string& text, const std::string& label, bool enabled) override {
        if (!text.empty())
            status_text = text;
        if (!label.empty())
            button_label = label;
        button_enabled = enabled;
        statuses.push_back(text + "|" + label + "|" + (enabled ? "on" : "off"));
    }
    void enable_community_share() override {
        community_share = {true, true};
        community_label_white = true;
    }
    void set_network_access(social_network network, bool access) override {
        network_state& n = network == social_network::facebook ? facebook : youtube;
        if (access) {
            n.share = {true, true};
            n.connect.enabled = false;
        } else {
            n.connect = {true, true};
        }
        ++network_updates;
    }
    void disable_sharing() override {
        community_share = {false, false};
        community_label_white = false;
        facebook.share = {false, false};
        facebook.connect.enabled = false;
        youtube.share = {false, false};
        youtube.connect.enabled = false;
        ++sharing_disabled;
    }
    void show_message(const std::string& text) override { messages.push_back(text); }
    bool run_login_dialog() override {
        ++dialogs_shown;
        return answer_login_dialog ? answer_login_dialog() : false;
    }
    bool confirm_social_networks() override {
        ++confirmations;
        return answer_confirmation;
    }
    void open_browser(const std::string& address) override { browser.push_back(address); }

    struct network_state {
        control share;
        control connect;
    };

    std::string status_text = "(initial)";
    std::string button_label = "(initial)";
    bool button_enabled = true;
    std::vector<std::string> statuses;
    control community_share;
    bool community_label_white = false;
    network_state facebook;
    network_state youtube;
    int network_updates = 0;
    int sharing_disabled = 0;
    std::vector<std::string> messages;
    std::function<bool()> answer_login_dialog;
    int dialogs_shown = 0;
    bool answer_confirmation = false;
    int confirmations = 0;
    std::vector<std::string> browser;
    int steps_run = 0;

private:
    std::mutex lock_;
    std::deque<std::function<void()>> posted_;
};

// What the user does in the web browser: logs in on the service's page with
// e-mail address and password and opens the given address (the login link
// with its "&loginkey="), which ties the key to the account. A libcurl handle
// of its own with its own cookies, as a browser has. Returns the final
// status code of the page.
inline long browser_login_and_open(const local_community_server& server, const std::string& email,
                                   const std::string& password, const std::string& address) {
    CURL* easy = curl_easy_init();
    if (!easy)
        return 0;
    std::string body;
    auto append = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    auto fetch = [&](const std::string& url) {
        body.clear();
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_perform(easy);
    };
    // The login page carries the form's authenticity token.
    fetch(server.base() + "/session/new.txt");
    std::string token = body;
    char* unescaped =
        curl_easy_unescape(easy, token.c_str(), static_cast<int>(token.size()), nullptr);
    token = unescaped ? unescaped : "";
    curl_free(unescaped);
    curl_mime* mime = curl_mime_init(easy);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"authenticity_token", token},
                                                          {"session[email]", email},
                                                          {"session[password]", password},
                                                          {"return_to", "/"}}) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
    }
    body.clear();
    curl_easy_setopt(easy, CURLOPT_URL, (server.base() + "/session").c_str());
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
    curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(mime);
    fetch(address);
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(easy);
    return code;
}
