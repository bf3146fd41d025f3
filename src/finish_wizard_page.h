// finish_wizard_page: the last page, "Save && Share..". It shows what the
// run of share_run does: the task count, a gauge over the whole run with
// which video is being worked on to its left and how far (with a render's
// time left) to its right, the status and info texts, Start/Cancel and Change Save Location, the
// closing messages and the question about deleting the originals. The work itself is share_run's;
// the page is its windows.
//
// The page reaches the session, the processing engine, the clippers and the
// catalogue through the parts it is attached to (finish_page_parts); until
// attached, entering it shows that there is nothing to do.
//
// Threading and ownership:
// - GUI thread, except the post_* operations: they are called by listeners
//   on producer threads (the transfer worker, the render and clipper
//   threads), copy the event and post it to the page as a command event
//   (12100 session, 12101 movie status, 12102 clipper status); the handlers
//   then run on the GUI thread. Session events are posted only while the
//   page is the wizard's current page.
// - A child window of the wizard. It owns its share_run, its processing
//   engine and its clippers' maker; the attached parts are not owned and
//   must outlive the page (or be detached first).
#pragma once

#include "session_share_parts.h"
#include "share_parts.h"
#include "share_run.h"
#include "wizard_page.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/timer.h>

class wxButton;
class wxChoice;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
class wxTransparentStaticText;

// What the page works with.
// The installation's community site and support address, with the camera's
// root (empty without a camera).
share_settings standard_share_settings(const std::string& camera_root);

struct finish_page_parts {
    upload_transport* transport = nullptr; // the session
    upload_tools* tools = nullptr;         // clippers and the screenshot
    share_renderer* renderer = nullptr;    // the processing engine
    share_login* login = nullptr;          // the session's login
    share_run::entry_list entries;         // the catalogue's entries
    // The entry's screenshot for the upload (with the page's own tools).
    studio_upload_tools::screenshot_maker screenshot;
    share_settings settings;
    // The save folder when "/wizard/lastsavedir" holds none.
    std::string default_save_folder;
};

class finish_wizard_page : public wizard_page, private share_view {
public:
    // "&&" shows a single ampersand in a label.
    static constexpr const char* page_title = "Save && Share..";
    static constexpr const char* finished_label =
        "Please click the Finish! button below to return to the wizard homepage.";
    static constexpr const char* change_save_label = "Change Save Location";
    static constexpr const char* choose_folder_title = "Select a directory";
    static constexpr const char* format_label = "Format:";

    static constexpr int start_id = 11203;
    static constexpr int change_save_id = 11204;
    static constexpr int format_choice_id = 11205;
    static constexpr int session_event_id = 12100;
    static constexpr int movie_status_id = 12101;
    static constexpr int clipper_status_id = 12102;

    explicit finish_wizard_page(wizard* owner);
    ~finish_wizard_page() override;

    // Hands the page its parts (again after a detach); a run in progress is
    // not affected. Null transport detaches.
    void attach(const finish_page_parts& parts);
    // The page's own parts: the wizard's session (its requests, its login
    // and its events, which the page listens to from here on), the entries,
    // the screenshot maker and where the camera is (asked when a run ends,
    // empty without a camera).
    void attach_session(session& s, share_run::entry_list entries,
                        studio_upload_tools::screenshot_maker screenshot,
                        std::function<std::string()> camera_root,
                        const std::string& default_save_folder);

    void on_enter(bool forward) override;
    void on_leave(bool forward) override;
    bool can_go_forward() override;

    // Producer threads: copy and post. A session event: phase 1 progress
    // (sent, total), phase 2 finished (the reply); any other phase is a
    // programming fault, reported when the event is handled.
    void post_session_event(int32_t phase, double sent, double total, const std::string* reply_path,
                            int32_t response_code, const std::vector<std::string>* header_lines,
                            uint64_t request_serial = 0);
    void post_session_progress(double sent, double total);
    void post_session_reply(const std::string& reply_path, int32_t response_code,
                            const std::vector<std::string>& header_lines);
    void post_movie_status(double position, double total, uint8_t state);
    void post_clip_status(const clip_status_copy& status);

    // The save folder of the runs and its change (written under
    // "/wizard/lastsavedir").
    const std::string& save_folder() const { return save_folder_; }
    void change_save_folder(const std::string& folder);
    // The format of saved movies, beside the save location: offered in the
    // order of OUTPUT_FORMATS, remembered under "/wizard/saveformat" (the
    // camera's when none or an unknown word is stored).
    output_format save_format() const { return save_format_; }
    void change_save_format(output_format format);

    // For tests and the wizard.
    share_run* run() const { return run_.get(); }
    engine_renderer* engine() const { return engine_.get(); }
    wxGauge* gauge() const { return gauge_; }
    wxTextCtrl* log() const { return log_; }
    wxTransparentStaticText* status_text() const { return status_; }
    wxTransparentStaticText* info_text() const { return info_; }
    wxButton* start_button() const { return start_; }
    wxButton* change_button() const { return change_; }
    wxChoice* format_choice() const { return format_choice_; }
    wxStaticText* finished_text() const { return finished_; }
    // Beside the gauge: "Video N of M" to its left, the percentage (and a
    // render's time left) to its right.
    wxStaticText* video_text() const { return video_text_; }
    wxStaticText* progress_text() const { return progress_text_; }

private:
    // share_view
    void show_message(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    void set_start_label(const std::string& label) override;
    void set_status_text(const std::string& text) override;
    void append_log(const std::string& line) override;
    void set_gauge_range(int range) override;
    void set_gauge_value(int value) override;
    void set_busy(bool busy) override;
    void show_completed(const std::string& info_text) override;
    void set_progress_text(const std::string& video, const std::string& progress) override;
    void repaint() override;

    void destroy_controls();
    void create_controls(int tasks);
    void on_start(wxCommandEvent& event);
    void on_change_save(wxCommandEvent& event);
    void on_format_choice(wxCommandEvent& event);
    void on_session_event(wxThreadEvent& event);
    void on_movie_status_event(wxThreadEvent& event);
    void on_clipper_status_event(wxThreadEvent& event);
    void on_login_timer(wxTimerEvent& event);

    finish_page_parts parts_;
    // The page's processing engine, made with the page; its status events
    // are posted to the page (12101).
    std::unique_ptr<engine_renderer> engine_;
    std::unique_ptr<studio_upload_tools> tools_;
    std::unique_ptr<session_upload_transport> session_transport_;
    std::unique_ptr<session_share_login> session_login_;
    std::unique_ptr<session_event_relay> session_relay_;
    std::unique_ptr<share_run> run_;
    std::string save_folder_;
    output_format save_format_ = output_format::camera;
    std::atomic<bool> current_{false};
    wxTimer login_timer_;

    wxStaticText* finished_ = nullptr;
    wxTextCtrl* log_ = nullptr;
    wxGauge* gauge_ = nullptr;
    wxButton* start_ = nullptr;
    wxButton* change_ = nullptr;
    wxChoice* format_choice_ = nullptr;
    wxStaticText* format_text_ = nullptr;
    wxTransparentStaticText* status_ = nullptr;
    wxTransparentStaticText* info_ = nullptr;
    wxStaticText* video_text_ = nullptr;
    wxStaticText* progress_text_ = nullptr;
};
