// share_run: the work of the save-and-share page without its windows. It
// counts the tasks of the marked videos (one to save to disk, one to upload,
// per video), runs them one after the other (a video's upload before its
// render), keeps one gauge over the whole run, lets the user cancel, gives
// the run's closing messages and offers to delete the originals from the
// camera once everything came from its recording folder.
//
// Threading and ownership:
// - GUI thread only. The page copies the session, movie status and clipper
//   status events on the producers' threads, posts them, and hands the
//   copies to on_session_progress / on_session_reply, on_movie_status and
//   on_clip_status here.
// - The run owns its video_upload. The view, renderer, login and tools are
//   not owned and must outlive the run; the entries belong to the catalogue
//   and must stay while a run uses them.
#pragma once

#include "output_format.h"
#include "video_upload.h"

#include <functional>
#include <string>
#include <vector>

namespace share_texts {
inline constexpr const char* ready = "Ready to process %d video files.\n";
inline constexpr const char* press_start = "Press the Start! button...\n";
inline constexpr const char* start_label = "Save/Share!";
inline constexpr const char* restart_label = "Start";
inline constexpr const char* cancel_label = "Cancel";
inline constexpr const char* failed_login = "Failed server login\n";
inline constexpr const char* starting = "Starting uploads and conversions ...\n";
inline constexpr const char* starting_status = "Starting processing...";
inline constexpr const char* saving_status = "Saving to disk...";
inline constexpr const char* saving_log = "Saving to disk\n";
inline constexpr const char* next_key_log = "Getting upload key\n";
inline constexpr const char* overwrite = " already exists on disk, do you want to overwrite?";
inline constexpr const char* upload_not_started = "Failed to upload video(s) to community!";
inline constexpr const char* next_upload_not_started =
    "Failed to upload video(s) to the community!";
inline constexpr const char* next_key_failed = "Error trying for next key";
inline constexpr const char* conversion_not_started = "Error starting video conversion";
inline constexpr const char* render_failed = "Failed to save video to disk";
// The recording could not be read to the end of its range.
inline constexpr const char* render_read_failed = upload_texts::read_failed;
// The recording holds no pictures for much of its range.
inline constexpr const char* render_short = upload_texts::video_file_corrupt;
inline constexpr const char* not_all = "Failed to process all videos";
inline constexpr const char* uploading = "Uploading video (%d of %d kb)";
inline constexpr const char* delete_question =
    "We have finished processing your videos, would you like to delete the original video files?";
inline constexpr const char* delete_failed = "Problem deleting video";
inline constexpr const char* tasks_remain =
    "You have selected videos to encode and save to disk, and/or upload to Trevalon Live!  "
    "Press the Start! button to complete the procedure before finishing the wizard.";
// The camera's recording folder below its root.
inline constexpr const char* recording_folder = "DCIM/100VXCAM";
} // namespace share_texts

// The page's windows as the run drives them.
class share_view {
public:
    virtual ~share_view() = default;
    // A message box (caption "Trevalon Studio", OK).
    virtual void show_message(const std::string& text) = 0;
    // A question (caption "Trevalon Studio", Yes/No); true only for Yes.
    virtual bool ask_yes_no(const std::string& text) = 0;
    virtual void set_start_label(const std::string& label) = 0;
    virtual void set_status_text(const std::string& text) = 0;
    virtual void append_log(const std::string& line) = 0;
    virtual void set_gauge_range(int range) = 0;
    virtual void set_gauge_value(int value) = 0;
    // The wizard's busy state (Previous and Next off).
    virtual void set_busy(bool busy) = 0;
    // After a successful run: Start disabled, gauge hidden, this info text.
    virtual void show_completed(const std::string& info_text) = 0;
    // Beside the gauge: which video of the run is being worked on ("Video 2
    // of 3") and how far its task has come ("42.0%", for a render followed
    // by the time left: "42.0%  1:05 left"); both empty when idle.
    virtual void set_progress_text(const std::string& /*video*/, const std::string& /*progress*/) {}
    virtual void repaint() {}
};

// How a render ended, after its last status event.
enum class render_outcome {
    complete,     // the whole movie is at its output file
    write_failed, // it could not be written whole (disk full, medium gone)
    read_failed,  // the recording could not be read to the end of the range
    short_output, // the recording holds no pictures for much of the range
};

// Rendering to disk (the processing engine).
class share_renderer {
public:
    virtual ~share_renderer() = default;
    // The file a render of the entry into folder would write.
    virtual std::string output_path(const video_entry& entry, const std::string& folder) = 0;
    // Starts the render of the entry into output_file (output_path's, or
    // another name in the same folder); its progress comes back through
    // on_movie_status.
    virtual bool start_render(const video_entry& entry, const std::string& output_file) = 0;
    // After the last status event. A render that is not complete left no
    // new file (an earlier one of that name is as it was).
    virtual render_outcome render_result() = 0;
    // Stops a render still running and removes its partial output; a
    // finished movie stays.
    virtual void cancel_render() = 0;
    // Takes the finished pipeline apart, keeping the output.
    virtual void release_render() = 0;
    // What the renders from now on write (output_format.h); output_path's
    // extension follows it. A renderer that writes one kind only ignores it.
    virtual void set_output_format(output_format /*format*/) {}
};

// The session's login as the run needs it.
class share_login {
public:
    virtual ~share_login() = default;
    // True when a login exists or has just been started (the login dialog
    // may be shown); false when the user turned it down.
    virtual bool ensure_logged_in() = 0;
    virtual bool is_logged_in() = 0;
    // A request of the login is running or its reply has yet to be handled
    // (the one that ties the login key to the account after a login too):
    // the run's first request waits, since the engine takes one at a time.
    virtual bool login_in_progress() = 0;
    // Cancel while the run waits for a login it started: the login is
    // abandoned and the user sees the logged-out state.
    virtual void cancel_login() = 0;
};

struct share_settings {
    std::string community_site; // shown in the info texts
    std::string camera_root;    // empty without a camera
    std::string support_contact;
    // Where the camera is now (the user may plug it in after the page was
    // made); when set, it is asked at the end of a run instead of camera_root.
    std::function<std::string()> camera_root_source = {};
};

class share_run : private upload_listener {
public:
    using entry_list = std::function<std::vector<video_entry*>()>;
    // Posts a clip status copy to the GUI thread (called on clipper threads).
    using clip_poster = std::function<void(const clip_status_copy&)>;

    share_run(share_view& view, share_renderer& renderer, share_login& login,
              upload_transport& transport, upload_tools& tools, entry_list entries,
              clip_poster post_clip, share_settings settings);
    ~share_run() override;

    // The save folder of the run (the page keeps it with "/wizard/lastsavedir").
    void set_save_folder(const std::string& folder) { save_folder_ = folder; }
    const std::string& save_folder() const { return save_folder_; }
    // The format of the run's movies (the page keeps it with
    // "/wizard/saveformat"); the upload sends the camera's clip whatever it is.
    void set_output_format(output_format format) {
        output_format_ = format;
        renderer_.set_output_format(format);
    }
    output_format current_output_format() const { return output_format_; }

    // Entering the page: counts the tasks of the marked entries and clears
    // their done flags. Returns the tasks.
    int count_tasks();

    // The Start button: starts a run while idle, cancels one while busy.
    void start_pressed();
    bool busy() const { return busy_; }

    // While a login started by Start is pending, or the login's last request
    // still runs, the page calls this every login_poll_ms; the run's first
    // request waits for the login's outcome. The login counts as refused
    // once it is not logged in, says it is not in progress and no session
    // event has come for a few polls.
    static constexpr int login_poll_ms = 100;
    bool waiting_for_login() const { return waiting_for_login_; }
    void login_tick();

    // Posted events, on the GUI thread.
    void on_session_progress(double sent, double total);
    // serial: the transport's request serial stamped on the reply (0: none).
    void on_session_reply(const std::string& reply_path, int32_t response_code,
                          const std::vector<std::string>& header_lines, uint64_t serial = 0);
    void on_movie_status(double position, double total, uint8_t state);
    void on_clip_status(const clip_status_copy& status);

    // Whether the wizard may finish: false (with the message) while tasks
    // remain.
    bool can_go_forward();

    // The gauge: position and total in the current step.
    void show_progress(double position, double total);

    // Seconds on a steady clock, for the time left of a render (tests give
    // their own).
    using clock = std::function<double()>;
    void set_clock(clock now) { now_ = std::move(now); }

    int tasks_remaining() const { return remaining_; }
    int tasks_done() const { return done_; }
    int tasks_skipped() const { return skipped_; }
    bool upload_wanted() const { return upload_wanted_; }
    video_entry* current() const { return current_; }
    int32_t step() const { return upload_.step(); }
    const std::vector<video_entry*>& processed() const { return processed_; }
    video_upload& upload() { return upload_; }

    std::string info_text() const;
    std::string completed_text() const;

private:
    void post_clip_status(const clip_status_copy& status) override { post_clip_(status); }
    void upload_status_text(const std::string& text) override;
    void upload_log(const std::string& line) override { view_.append_log(line); }
    void upload_progress(double position, double total) override { show_progress(position, total); }
    void upload_ended(const std::string& message) override { finish(message, false); }
    void upload_confirmed() override;

    void begin_run();
    void cancel_run();
    void select_next(bool reset);
    // The current entry's next task: its upload, else its render.
    void continue_with_current(const char* upload_failure);
    void save_to_disk();
    bool saved_in_run(const std::string& path) const;
    std::string distinct_output(const std::string& path) const;
    void finish(const std::string& message, bool success);
    void offer_delete();
    void show_progress_text(double fraction, double position, double total);

    share_view& view_;
    share_renderer& renderer_;
    share_login& login_;
    entry_list entries_;
    clip_poster post_clip_;
    share_settings settings_;
    video_upload upload_;
    std::string save_folder_;
    output_format output_format_ = output_format::camera;

    int remaining_ = 0;
    int done_ = 0;
    int skipped_ = 0;
    bool upload_wanted_ = false;
    bool busy_ = false;
    bool waiting_for_login_ = false;
    int login_idle_ticks_ = 0;
    video_entry* current_ = nullptr;
    std::vector<video_entry*> processed_;
    // The videos of the run in the order they are worked on, and when the
    // current render began.
    std::vector<const video_entry*> run_videos_;
    double render_started_ = 0;
    clock now_;
    // The movies this run saved, and the one being rendered: a second video
    // that would make the same file gets a name of its own.
    std::vector<std::string> saved_;
    std::string rendering_;

    bool shown_once_ = false;
    double shown_position_ = 0;
    double shown_total_ = 0;
    int32_t shown_step_ = 0;
};
