#include "share_run.h"

#include "ascii_text.h"
#include "render_progress.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// A login counts as refused once no request of it has run and nothing of it
// has changed for this many polls: the login's own steps, posted the moment
// its reply arrived, have had every chance to run by then.
constexpr int k_login_settled_ticks = 3;

std::string extension_of(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

share_run::share_run(share_view& view, share_renderer& renderer, share_login& login,
                     upload_transport& transport, upload_tools& tools, entry_list entries,
                     clip_poster post_clip, share_settings settings)
    : view_(view), renderer_(renderer), login_(login), entries_(std::move(entries)),
      post_clip_(std::move(post_clip)), settings_(std::move(settings)),
      upload_(transport, tools, *this), now_([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {
    upload_.set_support_contact(settings_.support_contact);
}

share_run::~share_run() = default;

std::string share_run::info_text() const {
    return "If you have selected to share videos with the trevalon video community they will "
           "become available at " +
           settings_.community_site + ".  After logging into " + settings_.community_site +
           " you are able to edit these videos in the 'My Videos' section as well as forward "
           "them to your favorite social-network!";
}

std::string share_run::completed_text() const {
    return "Saving and sharing of your videos has completed.  Your saved videos are now "
           "available to be viewed in \n" +
           save_folder_ + "\n and your shared videos will soon be available at " +
           settings_.community_site + ", we will send you an email once they have been rendered";
}

int share_run::count_tasks() {
    remaining_ = 0;
    done_ = 0;
    skipped_ = 0;
    upload_wanted_ = false;
    for (video_entry* entry : entries_()) {
        if (!entry->marked())
            continue;
        if (entry->save_to_disk())
            ++remaining_;
        if (entry->share_to_community() != 0) {
            ++remaining_;
            upload_wanted_ = true;
        }
        entry->set_done(false);
    }
    return remaining_;
}

bool share_run::can_go_forward() {
    if (remaining_ > 0) {
        view_.show_message(share_texts::tasks_remain);
        return false;
    }
    return true;
}

void share_run::start_pressed() {
    if (busy_) {
        cancel_run();
        return;
    }
    processed_.clear();
    saved_.clear();
    if (upload_wanted_) {
        if (!login_.ensure_logged_in()) {
            view_.append_log(share_texts::failed_login);
            return;
        }
        if (!login_.is_logged_in() || login_.login_in_progress()) {
            // The login has only been started, or its last request (the one
            // that ties the key to the account) still runs: the run's first
            // request goes once the login is done, so that the login's reply
            // is never taken for the upload key's and the login's request is
            // not pushed aside.
            waiting_for_login_ = true;
            login_idle_ticks_ = 0;
            busy_ = true;
            view_.set_start_label(share_texts::cancel_label);
            view_.set_busy(true);
            return;
        }
    }
    begin_run();
}

void share_run::login_tick() {
    if (!waiting_for_login_)
        return;
    if (login_.login_in_progress()) {
        login_idle_ticks_ = 0;
        return;
    }
    if (login_.is_logged_in()) {
        waiting_for_login_ = false;
        begin_run();
        return;
    }
    if (++login_idle_ticks_ < k_login_settled_ticks)
        return;
    waiting_for_login_ = false;
    busy_ = false;
    view_.set_start_label(share_texts::restart_label);
    view_.set_busy(false);
    view_.append_log(share_texts::failed_login);
}

void share_run::begin_run() {
    view_.append_log(share_texts::starting);
    view_.set_status_text(share_texts::starting_status);
    view_.repaint();
    if (remaining_ <= 0) {
        if (busy_) {
            busy_ = false;
            view_.set_start_label(share_texts::restart_label);
            view_.set_busy(false);
        }
        return;
    }
    view_.set_gauge_range((remaining_ + done_) * 100);
    run_videos_.clear();
    for (const video_entry* entry : entries_())
        if (entry->marked() && !entry->done() &&
            (entry->save_to_disk() || entry->share_to_community() != 0))
            run_videos_.push_back(entry);
    current_ = nullptr;
    select_next(true);
    busy_ = true;
    view_.set_start_label(share_texts::cancel_label);
    view_.set_busy(true);
    continue_with_current(share_texts::upload_not_started);
}

void share_run::continue_with_current(const char* upload_failure) {
    if (!current_) {
        // Tasks counted for entries that are no longer marked.
        finish("", false);
        return;
    }
    if (current_->share_to_community() != 0) {
        if (!upload_.start(*current_))
            finish(upload_failure, false);
        return;
    }
    save_to_disk();
}

void share_run::cancel_run() {
    view_.set_start_label(share_texts::restart_label);
    view_.set_gauge_value(0);
    if (waiting_for_login_) {
        // Nothing of the run has been sent: the transfer on the way is the
        // login's, which is abandoned as a whole (a cancelled request alone
        // would leave it "Logging in" for ever). A login that has succeeded
        // keeps its last request.
        waiting_for_login_ = false;
        if (!login_.is_logged_in())
            login_.cancel_login();
    } else {
        upload_.cancel();
    }
    renderer_.cancel_render();
    finish("", false);
}

void share_run::select_next(bool reset) {
    if (current_) {
        if (reset) {
            current_->set_marked(false);
            current_->set_title("");
            current_->set_description("");
            current_->set_share_to_community(0);
            current_->set_skin("ITA", 0);
            processed_.push_back(current_);
        }
        current_->set_done(true);
    }
    current_ = nullptr;
    for (video_entry* entry : entries_()) {
        if (entry->marked() && !entry->done()) {
            current_ = entry;
            break;
        }
    }
}

void share_run::save_to_disk() {
    view_.set_status_text(share_texts::saving_status);
    view_.repaint();
    // The file the render will really write, so that the question is about
    // the file that would be replaced. Two videos of one run that would
    // make the same file (same titles, "X.TRM" and "X.MOV") do not replace
    // each other: the second gets a name of its own.
    std::string output = renderer_.output_path(*current_, save_folder_);
    if (saved_in_run(output))
        output = distinct_output(output);
    std::error_code error;
    if (std::filesystem::exists(output, error)) {
        if (!view_.ask_yes_no(output + share_texts::overwrite)) {
            ++done_;
            ++skipped_;
            --remaining_;
            if (remaining_ > 0) {
                select_next(false);
                continue_with_current(share_texts::next_upload_not_started);
            } else {
                current_ = nullptr;
                finish("", false);
            }
            return;
        }
    }
    if (!renderer_.start_render(*current_, output)) {
        finish(share_texts::conversion_not_started, false);
        return;
    }
    rendering_ = output;
    upload_.set_step(UPLOAD_STEP_RENDER);
    render_started_ = now_();
    view_.append_log(share_texts::saving_log);
}

bool share_run::saved_in_run(const std::string& path) const {
    for (const std::string& saved : saved_) {
        std::error_code error;
        if (saved == path || std::filesystem::equivalent(saved, path, error))
            return true;
    }
    return false;
}

// "NAME (2).mov", "NAME (3).mov", ...: the first that this run did not save
// and that does not exist.
std::string share_run::distinct_output(const std::string& path) const {
    const std::filesystem::path p(path);
    for (int n = 2;; ++n) {
        const std::string candidate =
            (p.parent_path() /
             (p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string()))
                .string();
        std::error_code error;
        if (!saved_in_run(candidate) && !std::filesystem::exists(candidate, error))
            return candidate;
    }
}

void share_run::on_movie_status(double position, double total, uint8_t state) {
    if (upload_.step() != UPLOAD_STEP_RENDER)
        return; // a late event of a render that was cancelled
    show_progress(position, total);
    if (state != 0)
        return;
    // The render's last event. A render that is not complete left no new
    // file: not a success, and the task stays for the next run; nothing is
    // offered for deletion after it.
    const render_outcome outcome = renderer_.render_result();
    renderer_.release_render();
    switch (outcome) {
    case render_outcome::complete:
        break;
    case render_outcome::read_failed:
        finish(share_texts::render_read_failed, false);
        return;
    case render_outcome::short_output:
        finish(share_texts::render_short, false);
        return;
    default:
        finish(share_texts::render_failed, false);
        return;
    }
    saved_.push_back(rendering_);
    current_->set_save_to_disk(false);
    --remaining_;
    ++done_;
    select_next(true);
    if (remaining_ <= 0) {
        finish("", true);
        return;
    }
    continue_with_current(share_texts::next_upload_not_started);
}

void share_run::upload_status_text(const std::string& text) {
    view_.set_status_text(text);
}

void share_run::upload_confirmed() {
    --remaining_;
    ++done_;
    if (remaining_ <= 0) {
        select_next(true);
        finish("", true);
        return;
    }
    if (current_->save_to_disk()) {
        save_to_disk();
        return;
    }
    select_next(true);
    if (current_ && current_->share_to_community() != 0) {
        if (!upload_.start(*current_)) {
            finish(share_texts::next_key_failed, false);
            return;
        }
        view_.append_log(share_texts::next_key_log);
        return;
    }
    continue_with_current(share_texts::next_upload_not_started);
}

void share_run::on_session_progress(double sent, double total) {
    if (waiting_for_login_) {
        login_idle_ticks_ = 0; // a request of the login is running
        return;
    }
    show_progress(sent, total);
}

void share_run::on_session_reply(const std::string& reply_path, int32_t response_code,
                                 const std::vector<std::string>& header_lines, uint64_t serial) {
    show_progress(0, 0);
    if (waiting_for_login_) {
        // The login's own reply: its step follows, so the login has not
        // settled yet.
        login_idle_ticks_ = 0;
        return;
    }
    upload_.on_reply(reply_path, response_code, header_lines, serial);
}

void share_run::on_clip_status(const clip_status_copy& status) {
    upload_.on_clip_status(status);
}

void share_run::show_progress(double position, double total) {
    const int32_t step = upload_.step();
    if (shown_once_ && position == shown_position_ && total == shown_total_ && step == shown_step_)
        return;
    if (total == 0)
        return;
    shown_once_ = true;
    shown_position_ = position;
    shown_total_ = total;
    shown_step_ = step;
    double fraction = 0;
    switch (step) {
    case UPLOAD_STEP_RENDER:
        fraction = position / total * 100;
        break;
    case UPLOAD_STEP_CLIP:
        fraction = position / total * 33.3;
        break;
    case UPLOAD_STEP_RECORD:
        fraction = position / total * 33.3 + 33.3;
        break;
    case UPLOAD_STEP_MOVIE: {
        fraction = position / total * 33.3 + 66.7;
        char text[96];
        std::snprintf(text, sizeof text, share_texts::uploading, static_cast<int>(position / 1024),
                      static_cast<int>(total / 1024));
        view_.set_status_text(text);
        view_.repaint();
        break;
    }
    default:
        return;
    }
    view_.set_gauge_value(done_ * 100 + static_cast<int>(fraction));
    show_progress_text(fraction, position, total);
}

void share_run::show_progress_text(double fraction, double position, double total) {
    const auto it = std::find(run_videos_.begin(), run_videos_.end(), current_);
    if (!current_ || it == run_videos_.end())
        return;
    std::string progress = percent_text(fraction);
    // A render's pace is steady enough to tell the time left; an upload's
    // three parts are not.
    if (upload_.step() == UPLOAD_STEP_RENDER)
        progress +=
            "  " + clock_text(time_left_s(now_() - render_started_, position, total)) + " left";
    view_.set_progress_text(
        video_of_text(int(it - run_videos_.begin()) + 1, int(run_videos_.size())), progress);
}

void share_run::finish(const std::string& message, bool success) {
    busy_ = false;
    waiting_for_login_ = false;
    view_.set_start_label(share_texts::restart_label);
    view_.set_status_text("");
    view_.set_progress_text("", "");
    view_.repaint();
    view_.set_busy(false);
    if (!message.empty())
        view_.show_message(message);
    else if (skipped_ > 0)
        view_.show_message(share_texts::not_all);
    upload_.set_step(UPLOAD_STEP_IDLE);
    for (video_entry* entry : entries_())
        if (entry->marked())
            entry->set_done(false);
    if (!success || skipped_ > 0) {
        remaining_ += skipped_;
        skipped_ = 0;
        done_ = 0;
        current_ = nullptr;
        return;
    }
    view_.show_completed(completed_text());
    offer_delete();
}

void share_run::offer_delete() {
    std::string root =
        settings_.camera_root_source ? settings_.camera_root_source() : settings_.camera_root;
    if (processed_.empty() || root.empty())
        return;
    if (root.back() != '/')
        root += '/';
    const std::string folder = root + share_texts::recording_folder;
    for (const video_entry* entry : processed_) {
        const std::string parent = std::filesystem::path(entry->movie_path()).parent_path();
        if (without_trailing_slash(parent) != folder)
            return;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return;
    // Nothing may hold the recordings open while they are deleted.
    renderer_.release_render();
    if (view_.ask_yes_no(share_texts::delete_question)) {
        for (const video_entry* entry : processed_) {
            const std::string& movie = entry->movie_path();
            if (std::filesystem::remove(movie, error)) {
                // A QuickTime recording carries its track inside; only a
                // "trm" recording has a track file beside it.
                if (ascii_lowercase(extension_of(movie)) == "trm")
                    std::filesystem::remove(entry->track_path(), error);
            } else {
                view_.show_message(std::string(share_texts::delete_failed) + " \"" + movie + "\"");
            }
        }
    }
    processed_.clear();
}
