// Test support: an update_ui that answers like a user following a script,
// records everything it is asked to show, and runs downloads on a real
// worker thread (run_download), handing their events to the processor from
// inside show_progress the way the studio's modal progress box does.
//
// Threading: everything but the worker's listener runs on the test's thread.
#pragma once

#include "download_transfer.h"
#include "update_check.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the user's side of an update for an update_processor and keeps what it was asked, told and
// shown. Public fields set before the run choose the answers, and others collect the results.
// start_download launches a worker whose events are queued under mutex_; show_progress takes them
// off one by one and passes them to the processor on the caller's thread. The processor closes the
// box by calling end_progress or destroy_progress from inside that loop, so attach and
// start_download must come before show_progress.
class scripted_update_ui : public update_ui, private download_listener {
public:
    // What the user does once the progress box is up.
    enum class user { waits, cancels_at_first_progress };

    // Joins the worker while the queue and mutex it uses still exist; destroying a joinable
    // std::thread would end the program.
    ~scripted_update_ui() override { stop_download(); }

    void attach(update_processor* processor) { processor_ = processor; }

    bool ask(const std::string& question) override {
        questions.push_back(question);
        return answer_yes;
    }
    void tell(const std::string& message) override { messages.push_back(message); }
    std::string installed_version() override { return installed; }
    void allow_copy_to_camera_question() override { ++copy_question_resets; }

    bool start_download(download_kind kind, const download_request& request) override {
        // A refusal records no request and leaves an earlier worker alone.
        if (refuse_start)
            return false;
        // The old worker must be joined before the state is reset, or its late events could land
        // in the new queue.
        stop_download();
        requests.push_back(request);
        kind_ = kind;
        stop_ = false;
        worker_done_ = false;
        queue_.clear();
        // The request is captured by value because the worker outlives this call.
        worker_ = std::thread([this, request] {
            run_download(request, *this);
            std::lock_guard<std::mutex> guard(mutex_);
            worker_done_ = true;
            wake_.notify_all();
        });
        return true;
    }

    // Blocks until run_download returns; a second call finds nothing to join.
    void stop_download() override {
        stop_ = true;
        if (worker_.joinable())
            worker_.join();
    }

    int32_t show_progress(const std::string& message) override {
        progress_messages.push_back(message);
        box_up_ = true;
        ended_ = -1;
        bool seen_progress = false;
        while (ended_ < 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return !queue_.empty() || worker_done_; });
            // An ended worker counts only once the queue is empty, so its last events still reach
            // the processor.
            if (queue_.empty()) {
                if (worker_done_) {
                    // Nothing more will come and the box is still up: the
                    // user gives up on it.
                    user_cancelled = true;
                    ended_ = PROGRESS_CANCELLED;
                }
                continue;
            }
            download_event event = queue_.front();
            queue_.pop_front();
            // The processor may call stop_download from its handler, and that join would deadlock
            // if the worker were waiting for this mutex.
            lock.unlock();
            if (event.phase == DOWNLOAD_PROGRESS)
                seen_progress = true;
            processor_->on_download_event(kind_, event);
            // The processor handles the first progress event before the user cancels, and a result
            // it has already set is kept.
            if (ended_ < 0 && seen_progress && behaviour == user::cancels_at_first_progress) {
                user_cancelled = true;
                ended_ = PROGRESS_CANCELLED;
            }
        }
        box_up_ = false;
        return ended_;
    }

    void update_progress(int32_t value) override {
        if (!box_up_)
            out_of_place = true;
        progress_values.push_back(value);
    }
    void set_progress_message(const std::string& text) override {
        if (!box_up_)
            out_of_place = true;
        progress_messages.push_back(text);
        if (on_progress_message)
            on_progress_message(text);
    }
    void end_progress(int32_t code) override {
        if (!box_up_)
            out_of_place = true;
        // Only a code of zero or more ends the loop in show_progress.
        ended_ = code;
    }
    void destroy_progress() override {
        if (!box_up_)
            out_of_place = true;
        ++destroyed;
        // box_up_ stays true until show_progress returns, so later box calls within the same event
        // are not marked out of place.
        ended_ = PROGRESS_DESTROYED;
    }

    std::string camera_root() override { return camera; }

    bool start_installer(const std::string& package) override {
        installer_packages.push_back(package);
        return installer_starts;
    }
    void close_main_window() override { ++closes; }

    // The script.
    bool answer_yes = true;
    bool refuse_start = false;
    bool installer_starts = true;
    std::string installed;
    std::string camera;
    user behaviour = user::waits;
    std::function<void(const std::string&)> on_progress_message;

    // What happened.
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<std::string> progress_messages;
    std::vector<int32_t> progress_values;
    std::vector<download_request> requests;
    std::vector<std::string> installer_packages;
    int copy_question_resets = 0;
    int closes = 0;
    int destroyed = 0;
    bool user_cancelled = false;
    bool out_of_place = false; // a box operation while no box was up

private:
    void on_download_event(const download_event& event) override {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(event);
        wake_.notify_all();
    }
    bool stop_requested() override { return stop_.load(); }

    update_processor* processor_ = nullptr;
    download_kind kind_ = download_kind::firmware;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<download_event> queue_;
    // Guarded by mutex_, like queue_.
    bool worker_done_ = false;
    bool box_up_ = false;
    // Negative while the box is open, then the value show_progress returns.
    int32_t ended_ = -1;
};
