// Test support for the upload: a transport that talks to the local community
// server through a real curl_engine (logging in the way the session does:
// token, then the login form, the token added to every form), the tools with
// the real GPS clipper, and a listener that queues what the upload reports.
//
// Threading: the test's thread drives everything; the engine's worker and the
// clipper threads only queue (under one mutex) and notify. Ownership: each
// object owns what it queued; the engine belongs to the transport.
#pragma once

#include "clipper.h"
#include "curl_engine.h"
#include "gps_clipper.h"
#include "share_run.h"
#include "video_processing_engine.h"
#include "video_upload.h"

#include "nmea_track.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A finished transfer, as the session would forward it.
// A marked recording in folder: a stand-in movie file of that name and a
// 30-second track beside it, the title from the name, cut from 2 s to 12 s.
inline std::unique_ptr<video_entry>
make_marked_ride(const std::string& folder, const std::string& name, bool save, bool share) {
    std::filesystem::create_directories(folder);
    const std::string movie = folder + "/" + name;
    std::ofstream(movie, std::ios::binary) << "movie " << name;
    nmea_track::options o;
    o.seconds = 30;
    std::ofstream(std::filesystem::path(movie).replace_extension(".gps"), std::ios::binary)
        << nmea_track::generate(o);
    auto e = std::make_unique<video_entry>();
    e->set_movie_path(movie);
    e->set_title(std::filesystem::path(name).stem().string());
    e->set_cut(2'000, 12'000);
    e->set_marked(true);
    e->set_save_to_disk(save);
    e->set_share_to_community(share ? 1 : 0);
    return e;
}

struct finished_reply {
    std::string reply_path;
    int32_t response_code = 0;
    std::vector<std::string> header_lines;
};

// One queue for everything the test's loop waits on.
class upload_mailbox {
public:
    void post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_all();
    }
    // Runs queued work until done() or the time is up; true when done().
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); }))
                    return done();
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
        return true;
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

class engine_transport : public upload_transport, public curl_transfer_event_handler {
public:
    engine_transport(upload_mailbox& mailbox, const std::string& base)
        : mailbox_(mailbox), base_(base) {
        engine_.set_service_address(base);
        engine_.transfer_events().add_handler(this);
    }
    ~engine_transport() override {
        engine_.cancel_transfer(false);
        engine_.transfer_events().remove_handler(this);
    }

    // Worker thread: the finished reply is copied and posted.
    void on_transfer_event(const curl_transfer_event* event) override {
        const transfer_status& s = engine_.transfer_status();
        if (on_worker) {
            on_worker(event->phase, s);
            return;
        }
        if (event->phase != 0) {
            const double sent = s.upload_done, total = s.upload_total;
            mailbox_.post([this, sent, total] {
                if (on_progress)
                    on_progress(sent, total);
            });
            return;
        }
        finished_reply reply{s.reply_path, s.response_code, s.header_lines};
        mailbox_.post([this, reply] {
            ++replies_;
            if (on_reply)
                on_reply(reply);
        });
    }

    // Logs in as the session does; blocks the test until the login reply.
    bool login(const std::string& email, const std::string& password) {
        finished_reply got;
        bool have = false;
        on_reply = [&](const finished_reply& r) {
            got = r;
            have = true;
        };
        if (!engine_.http_get(base_ + "/session/new.txt") ||
            !mailbox_.run_until([&] { return have; }) || got.response_code != 200)
            return false;
        token_ = decode(read(got.reply_path).substr(0, 63));
        have = false;
        http_form form;
        form.add_field("session[email]", email);
        form.add_field("session[password]", password);
        form.add_field("authenticity_token", token_);
        form.add_field("api_version", "1.00");
        const bool ok = engine_.http_post_form(base_ + "/session.xml", form) &&
                        mailbox_.run_until([&] { return have; }) && got.response_code == 200;
        on_reply = nullptr;
        return ok;
    }

    bool get(const std::string& address) override {
        ++serial_;
        requests.push_back("GET " + address);
        return engine_.http_get(address);
    }
    bool post_form(const std::string& address, const http_form& form) override {
        ++serial_;
        requests.push_back("POST " + address);
        forms.push_back(form);
        return engine_.http_post_form(address, with_token(form));
    }
    bool put_form(const std::string& address, const http_form& form) override {
        ++serial_;
        requests.push_back("PUT " + address);
        forms.push_back(form);
        return engine_.http_put_form(address, with_token(form));
    }
    bool put_file(const std::string& address, const std::string& path) override {
        ++serial_;
        requests.push_back("PUT " + address + " " + path);
        return engine_.http_put_file(address, path);
    }
    void cancel() override {
        ++cancels;
        engine_.cancel_transfer(false);
    }
    std::string address(const std::string& path) const override { return base_ + path; }
    uint64_t request_serial() const override { return serial_; }

    curl_engine& engine() { return engine_; }
    int replies() const { return replies_; }

    std::function<void(const finished_reply&)> on_reply;
    std::function<void(double, double)> on_progress;
    // Set after the login: every transfer event goes to it on the engine's
    // worker, as the session forwards them (nothing is posted then).
    std::function<void(int32_t phase, const transfer_status&)> on_worker;
    std::vector<std::string> requests;
    std::vector<http_form> forms;
    int cancels = 0;

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    http_form with_token(const http_form& form) const {
        http_form sent = form;
        sent.add_field("authenticity_token", token_);
        return sent;
    }
    static std::string decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() &&
                std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    upload_mailbox& mailbox_;
    std::string base_;
    std::string token_;
    int replies_ = 0;
    uint64_t serial_ = 100; // as if requests had gone before
    curl_engine engine_;
};

// A movie "clip" made by copying the recording's bytes on a thread of its
// own, reporting like the movie clipper: progress events and a last one with
// position = total, carrying a summary. Stands in for the movie clipper where
// a test is about the exchange, not about cutting movies.
class copying_clipper : public clipper {
public:
    copying_clipper(const std::string& movie, const std::string& output, int32_t duration_s,
                    const clip_summary& summary, int32_t result, std::pair<int32_t, int32_t>* range)
        : range_(range), movie_(movie), output_(output), duration_(duration_s), summary_(summary),
          result_(result) {}
    ~copying_clipper() override {
        if (worker_.joinable())
            worker_.join();
    }
    int32_t clip(int32_t start_s, int32_t end_s, bool wait) override {
        if (result_ != 0)
            return result_;
        *range_ = {start_s, end_s};
        worker_ = std::thread([this, start_s, end_s] {
            std::ofstream(output_, std::ios::binary) << engine_transport::read(movie_);
            const double total = double(end_s - start_s) * 1000;
            fire(total / 2, total);
            fire(total, total);
        });
        if (wait)
            worker_.join();
        return 0;
    }
    int32_t duration_s() override { return duration_; }
    void cancel() override { cancelled = true; }

    std::pair<int32_t, int32_t>* range_; // where the range asked for is noted
    bool cancelled = false;

private:
    void fire(double position, double total) {
        clipper_status_event e;
        e.position = position;
        e.total = total;
        e.summary = &summary_;
        status_events.fire(&e);
    }

    std::string movie_, output_;
    int32_t duration_;
    clip_summary summary_;
    int32_t result_;
    std::thread worker_;
};

class test_upload_tools : public upload_tools {
public:
    std::unique_ptr<clipper> make_track_clipper(const std::string& track_path,
                                                const std::string& output_path) override {
        track_requests.push_back(track_path + " -> " + output_path);
        auto c = std::make_unique<gps_clipper>(
            track_path, track_output.empty() ? output_path : track_output, true);
        return c;
    }
    std::unique_ptr<clipper> make_movie_clipper(const std::string& movie_path,
                                                const std::string& output_path,
                                                const std::string& track_output_path) override {
        movie_requests.push_back(movie_path + " -> " + output_path + " + " + track_output_path);
        if (!track_output_path.empty() && !quicktime_track.empty())
            std::ofstream(track_output_path, std::ios::binary) << quicktime_track;
        ++movie_clippers;
        return std::make_unique<copying_clipper>(movie_path, output_path, movie_duration_s, summary,
                                                 clip_result, &movie_range);
    }
    const rgb_image* screenshot(video_entry&) override {
        return have_screenshot ? &picture : nullptr;
    }

    std::vector<std::string> track_requests, movie_requests;
    // Where the track clipper writes instead of the upload's file ("/dev/full":
    // a disk that is full).
    std::string track_output;
    int32_t movie_duration_s = 60;
    int32_t clip_result = 0;
    clip_summary summary;
    std::string quicktime_track; // what a QuickTime clip writes as its track
    int movie_clippers = 0;
    std::pair<int32_t, int32_t> movie_range{-1, -1}; // of the last movie clip
    bool have_screenshot = true;
    rgb_image picture{4, 2, std::vector<uint8_t>(4 * 2 * 3, 0x80)};
};

class test_upload_listener : public upload_listener {
public:
    explicit test_upload_listener(upload_mailbox& mailbox) : mailbox_(mailbox) {}

    // Set before the upload runs: where posted clip statuses go.
    std::function<void(const clip_status_copy&)> deliver;

    void post_clip_status(const clip_status_copy& status) override {
        mailbox_.post([this, status] {
            ++clip_statuses;
            if (deliver)
                deliver(status);
        });
    }
    void upload_status_text(const std::string& text) override { status_texts.push_back(text); }
    void upload_log(const std::string& line) override { log += line; }
    void upload_progress(double position, double total) override {
        progress.push_back({position, total});
    }
    void upload_ended(const std::string& message) override {
        ended = true;
        messages.push_back(message);
    }
    void upload_confirmed() override {
        ended = true;
        confirmed = true;
    }

    std::vector<std::string> status_texts;
    std::string log;
    std::vector<std::pair<double, double>> progress;
    std::vector<std::string> messages;
    bool ended = false;
    bool confirmed = false;
    int clip_statuses = 0;

private:
    upload_mailbox& mailbox_;
};

// Renders by copying the recording into the save folder on a thread of its
// own, reporting like the processing engine: a progress event, then the last
// one with state 0. The output name follows the engine's rule.
class copying_renderer : public share_renderer {
public:
    explicit copying_renderer(upload_mailbox& mailbox) : mailbox_(mailbox) {}
    ~copying_renderer() override { join(); }

    // Status events: posted to the mailbox for deliver, or, with on_thread
    // set, handed to it on the render's thread (as the engine fires them).
    std::function<void(double, double, uint8_t)> deliver;
    std::function<void(double, double, uint8_t)> on_thread;

    std::string output_path(const video_entry& entry, const std::string& folder) override {
        return render_output_path(folder, entry.title(), entry.movie_path(),
                                  output_format_extension(format));
    }
    void set_output_format(output_format f) override { format = f; }
    bool start_render(const video_entry& entry, const std::string& out) override {
        if (!start_result)
            return false;
        join();
        const std::string movie = entry.movie_path();
        order.push_back("render " + std::filesystem::path(movie).filename().string());
        worker_ = std::thread([this, movie, out] {
            std::ofstream(out, std::ios::binary) << "rendered " << engine_transport::read(movie);
            for (auto [position, state] : {std::pair{500.0, 1}, std::pair{1000.0, 0}}) {
                if (on_thread) {
                    on_thread(position, 1000, uint8_t(state));
                    continue;
                }
                mailbox_.post([this, position, state] {
                    if (deliver)
                        deliver(position, 1000, uint8_t(state));
                });
            }
        });
        return true;
    }
    render_outcome render_result() override { return result; }
    void cancel_render() override { ++cancels; }
    void release_render() override { ++releases; }

    bool start_result = true;
    output_format format = output_format::camera;
    render_outcome result = render_outcome::complete;
    int cancels = 0, releases = 0;
    std::vector<std::string> order;

private:
    void join() {
        if (worker_.joinable())
            worker_.join();
    }
    upload_mailbox& mailbox_;
    std::thread worker_;
};

class scripted_login : public share_login {
public:
    bool ensure_logged_in() override {
        ++ensures;
        return ensure_result;
    }
    bool is_logged_in() override { return logged_in; }
    bool login_in_progress() override { return in_progress; }
    void cancel_login() override {
        ++login_cancels;
        in_progress = false;
    }

    bool ensure_result = true, logged_in = true, in_progress = false;
    int ensures = 0, login_cancels = 0;
};
