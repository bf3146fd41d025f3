// thumbnail: one tile of the select page, showing a video_entry's still with
// the recording's name across its top, a frame that tells whether the video
// is marked for processing, the length and size of the movie, and a delete
// icon while the pointer is over it. Its tooltip names the recording, when
// it was recorded (in the desktop's date and time format) and its length and
// size.
// Clicking toggles the mark, clicking the delete icon asks before deleting,
// double-clicking plays the movie in the external player "trplay" beside the
// program. The tile reports toggles and confirmed deletions to its parents
// with a thumb_sel_event; the page does the rest.
//
// Threading: GUI thread only. Ownership: a toolkit window owned by its
// panel; the entry and its still belong to the catalogue and must outlive
// the tile. The tile owns its icons and its scaled copy of the still.
#pragma once

#include <string>
#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/window.h>

class video_entry;
class wxTransparentStaticText;

// A tile's report: identifier the tile's, event object the tile, string the
// movie path, and the kind.
class thumb_sel_event : public wxCommandEvent {
public:
    static constexpr int32_t kind_toggled = 2;
    static constexpr int32_t kind_delete = 3;

    thumb_sel_event(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    thumb_sel_event(const thumb_sel_event& other) = default;

    int32_t kind() const { return kind_; }
    void set_kind(int32_t kind) { kind_ = kind; }

    wxEvent* Clone() const override { return new thumb_sel_event(*this); }

private:
    int32_t kind_ = 0;
};

wxDECLARE_EVENT(EVT_THUMB_SEL, thumb_sel_event);

class thumbnail : public wxWindow {
public:
    static constexpr int tile_width = 140;
    static constexpr int tile_height = 100;
    static constexpr int label_height = 15;
    static constexpr const char* delete_question = "Are you sure you want to delete this video?";

    thumbnail(wxWindow* parent, wxWindowID id, video_entry* entry);

    video_entry* entry() const { return entry_; }
    bool marked() const { return marked_; }
    // Sets the mark without sending an event, and repaints.
    void set_marked(bool marked);
    bool pointer_over() const { return pointer_over_; }
    wxString label_text() const;
    // The recording's file name, shown across the top of the still.
    wxString name_text() const;
    // The tile's tooltip: name, date and time recorded, length and size.
    wxString tooltip_text() const;
    // The label under the still (for where it is drawn).
    wxWindow* label() const;

    // Where the delete icon reacts (top-left) and where a double click does
    // not start the player (top-right).
    static bool in_delete_zone(int x, int y);
    static bool in_no_play_zone(int x, int y);

    // What a click at (x, y) and a double click do; the mouse handlers call
    // these, and tests may too.
    void click_at(int x, int y);
    void double_click_at(int x, int y);
    void pointer_entered();
    void pointer_left();

private:
    void on_paint(wxPaintEvent& event);
    void on_left_up(wxMouseEvent& event);
    void on_left_dclick(wxMouseEvent& event);
    void on_enter(wxMouseEvent& event);
    void on_leave(wxMouseEvent& event);
    void on_wheel(wxMouseEvent& event);
    void ask_to_delete();

    video_entry* entry_;
    wxBitmap still_; // scaled to the picture area once
    wxBitmap delete_icon_;
    wxBitmap mark_icon_;
    wxString name_;
    bool marked_ = false;
    bool pointer_over_ = false;
    wxTransparentStaticText* label_ = nullptr;
};

// When a recording was made (seconds since the epoch) as the desktop's
// locale writes a date and a time, in local time; empty for 0 (unknown).
wxString recorded_date_text(int64_t seconds);

// The external player: "trplay" in the program folder.
std::string external_player_path();

// Starts the external player on `movie_path` without waiting for it; tells
// the user (caption "Error") when it is not installed or does not start.
// True when it was started.
bool play_with_external_player(wxWindow* parent, const std::string& movie_path);
