// select_wizard_page: the first page, where the user picks the videos to
// process. It shows the folder being browsed (the camera's DCIM folder when
// a camera is connected, else the documents folder), lets the user browse
// another folder or detect the camera again, opens the camera's settings,
// shows the video catalogue as tiles the user marks, deletes and plays, and
// refuses to go on until a video is marked.
//
// While it is constructed it also applies the once-per-build configuration
// wipe, reads the camera's firmware version for the firmware check and
// offers to copy the studio's package onto the camera's card.
//
// While it is the wizard's page it follows the camera: plugged in (found in
// the mount table, or by the desktop's volume monitor, which mounts a card
// that is plugged in but not mounted), the page shows its DCIM folder as
// Detect would; pulled out, the page shows the documents folder instead of
// the card's. It looks once a second and whenever the volume monitor
// reports a change, and never while a dialog of the program is open.
//
// Threading: GUI thread only. Ownership: a child window of the wizard; owns
// the camera settings dialog and the caption pictures (toolkit children and
// values) and the timer that looks for the camera; the catalogue and the
// watch over the camera (camera_watch.h) are process-wide.
#pragma once

#include "wizard_page.h"

#include <functional>
#include <memory>
#include <string>
#include <wx/bitmap.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

class catalogue_progress;
class settings_dialog;
class volume_monitor;
class thumb_sel_event;
class thumbnail_panel;
class wxButton;
class wxTextCtrl;

class select_wizard_page : public wizard_page {
public:
    static constexpr const char* page_title = "Select videos to process..";
    static constexpr int folder_field_id = 8001;
    static constexpr int browse_id = 8002;
    static constexpr int camera_button_id = 19815;
    static constexpr int first_tile_id = 6999;
    static constexpr int last_tile_id = 7999;

    static constexpr const char* nothing_marked_message =
        "Please select some videos that you wish to edit, share, "
        " or save to your computer before continuing.";
    static constexpr const char* no_camera_message =
        "Error communicating with your trevalon VX-CAM.  Please ensure the camera is on, and "
        "connected to your computer USB port.";
    // Detect's message without a camera: the message above, then on a second
    // line what the studio looked for (and, when it found a card without
    // recordings' folder, where that card is).
    static std::string detect_failure_message(const std::string& camera_root);
    static constexpr const char* copy_question =
        "Would you like to copy the trevalon wizard to your camera?";
    static constexpr const char* delete_failed_message = "Problem deleting video";
    // How often the page looks at the mount table while it is open.
    static constexpr int camera_check_ms = 1000;

    explicit select_wizard_page(wizard* owner);
    ~select_wizard_page() override;

    void on_enter(bool forward) override;
    void on_leave(bool forward) override;
    bool can_go_forward() override;

    // The progress box shown while the catalogue is built.
    static std::unique_ptr<catalogue_progress> open_catalogue_progress(int maximum);

    // How the page finds the camera's root (find_camera_root() unless
    // replaced, e.g. by tests with a mount table of their own).
    static void set_camera_search(std::function<std::string()> search);
    // The desktop's volume monitor used beside that search; by default the
    // one open_desktop_volume_monitor() opens at the first use. Tests give a
    // stand-in, or none.
    static void set_volume_monitor(std::unique_ptr<volume_monitor> monitor);
    // The camera's root as the search and the volume monitor find it now
    // (empty: no camera); the firmware update copies to it.
    static std::string find_camera();
    // Besides the session, which keeps the camera's firmware version for the
    // firmware check, this receives it whenever the page reads it (at start
    // and after a successful Detect).
    static void set_firmware_handover(std::function<void(const std::string&)> handover);

    // Browse to `folder` as if the folder chooser had returned it.
    void browse_to(const std::string& folder);
    // Where the folder chooser opens: the last folder chosen with Browse
    // ("/wizard/lastdir") while it exists, else the folder shown.
    std::string chooser_start_folder() const;
    // The camera button: "Settings" or "Detect".
    void press_camera_button();
    // Looks whether the camera was plugged in or pulled out since the last
    // look, and follows (what the timer and the volume monitor call).
    void check_camera();

    bool camera_connected() const { return connected_; }
    const std::string& camera_root() const { return camera_root_; }
    const std::string& current_folder() const { return current_folder_; }
    const std::string& camera_firmware_version() const { return firmware_version_; }
    thumbnail_panel* tiles() const { return panel_; }
    settings_dialog* camera_settings_dialog() const { return settings_; }
    wxTextCtrl* folder_field() const { return folder_field_; }
    wxButton* camera_button() const { return camera_button_; }
    wxButton* browse_button() const { return browse_; }

private:
    void create_panel();
    void add_tiles();
    void rebuild();
    void start_overlays();
    void read_and_hand_over_firmware();
    void offer_copy_to_camera(bool asked_before);
    void set_folder(const std::string& folder);
    void camera_lost();
    void camera_found(const std::string& root);
    void camera_pulled();
    bool may_follow_camera() const;

    void on_browse(wxCommandEvent& event);
    void on_camera_button(wxCommandEvent& event);
    void on_paint(wxPaintEvent& event);
    void on_thumb(thumb_sel_event& event);

    // Counts the program's modal dialogs while they are open.
    class modal_count : public wxModalDialogHook {
    public:
        modal_count() { Register(); }
        ~modal_count() override { Unregister(); }
        int open() const { return open_; }

    protected:
        int Enter(wxDialog*) override {
            ++open_;
            return wxID_NONE;
        }
        void Exit(wxDialog*) override { --open_; }

    private:
        int open_ = 0;
    };

    thumbnail_panel* panel_ = nullptr;
    wxTextCtrl* folder_field_ = nullptr;
    wxButton* browse_ = nullptr;
    wxButton* camera_button_ = nullptr;
    settings_dialog* settings_ = nullptr;
    bool connected_ = false;
    std::string camera_root_;
    std::string current_folder_;
    std::string firmware_version_;
    wxBitmap captions_[3];

    // The camera as the last look saw it (its root while connected).
    std::string seen_root_;
    wxTimer camera_timer_;
    modal_count modals_;
    bool acting_ = false;           // the page is changing what it shows
    bool offer_when_found_ = false; // a card mounted at start still gets the question
    bool detect_waiting_ = false;   // Detect started a mount; its end answers
};
