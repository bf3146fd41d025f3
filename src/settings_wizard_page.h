// settings_wizard_page: the second page. It walks through the videos marked
// on the first page, one at a time, previews each in the video player (with
// the chosen skin drawn over the picture by the render's own widgets) and
// writes what the user sets straight into the video's entry: title,
// category, description, skin, the overlay's units, clock and track offset
// (in a row below the preview), trim range and the save and share choices. Next and Previous move
// within the page until the first or last marked video is passed.
//
// The share boxes are enabled and disabled by the login (by window
// identifier, see edit_page_login_controls); whatever sets them, a disabled
// box is drawn greyed with its label dimmed, and its tooltip says what to do
// to share.
//
// Threading: GUI thread only; the player's worker threads report through the
// player. Ownership: a child window of the wizard; it owns its controls and
// the player (toolkit children). The entries belong to the video list the
// page is given.
#pragma once

#include "video_entry.h"
#include "wizard_page.h"

#include <wx/colour.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <vector>

class share_label;
class video_player;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxCommandEvent;
class wxFocusEvent;
class wxHyperlinkEvent;
class wxSpinButton;
class wxSpinEvent;
class wxPanel;
class wxTextCtrl;
class wxTransparentStaticBitmap;
class wxTransparentStaticText;

class settings_wizard_page : public wizard_page {
public:
    static constexpr const char* page_title = "Edit video properties..";
    static constexpr const char* incomplete_message =
        "Please ensure all compulsory fields have been entered before continuing.";
    static constexpr const char* not_logged_in_text = "Currently not logged in.";
    // Tooltips of share boxes that cannot be used.
    static constexpr const char* login_to_share_tip = "Log in to share: press Login below.";
    static constexpr const char* link_facebook_tip =
        "Link your Facebook account to share there: press Help.";
    static constexpr const char* link_youtube_tip =
        "Link your YouTube account to share there: press Help.";
    // The colour of a disabled share box's label.
    static wxColour disabled_label_colour() { return wxColour(96, 96, 96); }

    // Control identifiers.
    enum : int {
        id_preview = 10000,
        id_title_state = 10001,
        id_title_label = 10002,
        id_title = 10003,
        id_category_state = 10004,
        id_category_label = 10005,
        id_category = 10006,
        id_description_picture = 10007,
        id_description_label = 10008,
        id_description = 10009,
        id_skin_picture = 10010,
        id_skin_label = 10011,
        id_skin = 10012,
        id_trim_picture = 10013,
        id_trim_label = 10014,
        id_trim_set = 10015,
        id_trim_cancel = 10016,
        id_length_label = 10017,
        id_length = 10018,
        id_share_state = 10019,
        id_share_label = 10020,
        id_save_box = 10021,
        id_save_label = 10022,
        id_facebook_box = 10023,
        id_facebook_label = 10024,
        id_facebook_help = 10025,
        id_youtube_box = 10026,
        id_youtube_label = 10027,
        id_youtube_help = 10028,
        id_community_box = 10029,
        id_community_label = 10030,
        id_login_status = 10031,
        id_login = 10032,
        id_units_label = 10033,
        id_units = 10034,
        id_clock_label = 10035,
        id_clock = 10036,
        id_offset_label = 10037,
        id_offset = 10038,
        id_offset_arrows = 10039,
        id_track_picture = 10040,
        id_track_label = 10041,
        id_track = 10042,
        id_export_gpx = 10043,
    };

    // The track choice ("Track"): the recording's own, the file chosen
    // instead (its name), and the item that opens the file chooser.
    static constexpr const char* track_from_camera = "from the camera";
    static const wxString& track_from_file();
    static const wxString& export_gpx_label();
    static constexpr const char* choose_track_title = "Choose the track of this recording";
    static constexpr const char* export_track_title = "Export the track as GPX";
    static constexpr const char* no_track_to_export = "This recording has no GPS fix to export.";

    // The categories of the community service, numbered from 1 in this order.
    static const std::vector<wxString>& categories();

    // The catalogue's entries in catalogue order, process-wide (the page
    // walks the marked ones). Until a list is connected there are none.
    using video_list = std::function<std::vector<video_entry*>()>;
    static void set_video_source(video_list source);
    // The connected list (empty until one is connected).
    static std::vector<video_entry*> videos();

    explicit settings_wizard_page(wizard* owner);

    void on_enter(bool forward) override;
    void on_leave(bool forward) override;
    // Skipped when no video is marked.
    bool can_enter(bool* skip) override;
    // Validates the video; a complete one that is not the last moves to the
    // next marked video and stays on the page.
    bool can_go_forward() override;
    // Above the first video, moves to the previous one and stays.
    bool can_go_back() override;

    // The video being edited (null when none), its number among the marked
    // videos (from 1) and their count.
    video_entry* current_entry() const { return entry_; }
    int current_number() const { return number_; }
    int marked_count() const { return count_; }
    bool trim_editing() const { return trim_editing_; }
    // Whether the video's compulsory fields are filled.
    static bool is_complete(const video_entry& entry);

    video_player* player() const { return player_; }

    // For the community work: the login controls and what their outcomes
    // change on the page.
    wxButton* login_button() const { return login_; }
    wxTransparentStaticText* login_status() const { return login_status_; }
    // "Login": the session logs out, or shows the login dialog and logs in.
    void set_login_handler(std::function<void()> handler) { login_handler_ = std::move(handler); }
    // Either "Help" link: the session explains and opens the social media
    // settings; true when the user agreed (the share choices are then
    // cleared).
    void set_help_handler(std::function<bool()> handler) { help_handler_ = std::move(handler); }
    // The login dialog was accepted: the community box is cleared until the
    // login has been made.
    void login_accepted();
    // Clears the community, Facebook and YouTube boxes and choices.
    void clear_social_choices();
    // The text of 10031, kept up to date by the session.
    void set_login_status(const wxString& text);

private:
    void create_controls();
    void load_video();
    void move_to(int number);
    void show_cut(int64_t start_ms, int64_t end_ms);
    void end_trim_editing(bool keep);
    void update_indicators();
    void show_skin(const std::string& name, bool store);
    double duration_ms() const;
    video_entry* marked_entry(int number) const;

    void on_title(wxCommandEvent& event);
    void on_description(wxCommandEvent& event);
    void on_category(wxCommandEvent& event);
    void on_skin(wxCommandEvent& event);
    void on_units(wxCommandEvent& event);
    void on_clock(wxCommandEvent& event);
    void on_offset_arrows(wxSpinEvent& event);
    void on_offset_text(wxCommandEvent& event);
    void on_offset_left(wxFocusEvent& event);
    void on_track(wxCommandEvent& event);
    void on_export_gpx(wxCommandEvent& event);
    // The track list as the entry has it: its own, or the file chosen.
    void show_track_choice();
    // A message box over the page.
    void tell(const wxString& message);
    // The overlay options of the entry and the player follow a change.
    void store_overlay(const overlay_options& options);
    void show_overlay_choices();
    void on_trim_set(wxCommandEvent& event);
    void on_trim_cancel(wxCommandEvent& event);
    void on_start_moved(wxCommandEvent& event);
    void on_end_moved(wxCommandEvent& event);
    void on_save_box(wxCommandEvent& event);
    void on_facebook_box(wxCommandEvent& event);
    void on_youtube_box(wxCommandEvent& event);
    void share_through_community();
    void on_community_box(wxCommandEvent& event);
    void on_help(wxHyperlinkEvent& event);
    void on_login(wxCommandEvent& event);
    // A share box was enabled or disabled: labels and tooltips follow.
    void show_share_states();

    video_entry* entry_ = nullptr;
    int number_ = 0;
    int count_ = 0;
    int64_t cut_start_ = -1;
    int64_t cut_end_ = -1;
    int64_t saved_start_ = 0;
    int64_t saved_end_ = 0;
    bool trim_editing_ = false;

    wxPanel* preview_ = nullptr;
    video_player* player_ = nullptr;
    wxTransparentStaticBitmap* title_state_ = nullptr;
    wxTransparentStaticBitmap* category_state_ = nullptr;
    wxTransparentStaticBitmap* share_state_ = nullptr;
    wxTextCtrl* title_ = nullptr;
    wxComboBox* category_ = nullptr;
    wxTextCtrl* description_ = nullptr;
    wxComboBox* skin_ = nullptr;
    wxComboBox* units_ = nullptr;
    wxComboBox* clock_ = nullptr;
    wxTextCtrl* offset_ = nullptr;
    wxSpinButton* offset_arrows_ = nullptr;
    wxComboBox* track_ = nullptr;
    wxButton* export_gpx_ = nullptr;
    wxButton* trim_set_ = nullptr;
    wxButton* trim_cancel_ = nullptr;
    wxTransparentStaticText* length_ = nullptr;
    wxCheckBox* save_ = nullptr;
    wxCheckBox* facebook_ = nullptr;
    wxCheckBox* youtube_ = nullptr;
    wxCheckBox* community_ = nullptr;
    share_label* facebook_label_ = nullptr;
    share_label* youtube_label_ = nullptr;
    share_label* community_label_ = nullptr;
    wxTransparentStaticText* login_status_ = nullptr;
    wxButton* login_ = nullptr;

    std::function<void()> login_handler_;
    std::function<bool()> help_handler_;
};
