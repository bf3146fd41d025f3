// video_player: the preview panel. The picture fills the panel above a
// control bar that holds the play and pause buttons (one shown at a time),
// optionally a close button, and the trim bar. With the overlay on, the
// chosen skin is drawn onto every picture by the render's own widgets with
// the recording's own values (preview_overlay), paused and playing, before
// the picture is scaled to the panel; a recording without a GPS track gets
// a line saying so over the picture. The playback itself is
// player_engine's.
//
// Layout for a panel H pixels high: the bar is trunc(0.14 H) high, the
// buttons trunc(0.09 H) square, the picture fills the client height less
// 3 pixels less the bar.
//
// Threading: GUI thread only. The engine's threads report through
// player_view; those reports are posted to the GUI thread (at most one
// repaint waiting at a time) and carried out there.
//
// Ownership: a toolkit window owned by its parent; it owns the engine (and
// so the movie provider and the threads) and deletes it first when it is
// destroyed.
#pragma once

#include "player_engine.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/panel.h>

#include <atomic>
#include <memory>
#include <string>

class cut_position_select;
class stretch_bitmap_button;

class video_player : public wxPanel, private player_view {
public:
    static constexpr int play_id = 10999;
    static constexpr int pause_id = 11000;
    static constexpr int close_id = 11001;
    // Style flag asking for the close button.
    static constexpr long style_close_button = 8;

    video_player(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                 long style = 0);
    ~video_player() override;

    // Opens the movie (a plain file path) paused on its first picture; an
    // empty path closes. False when it cannot be opened: the player is then
    // empty.
    bool open(const std::string& path);
    void play();
    void pause();
    void seek(double ms);
    void set_range(double start_ms, double end_ms);
    // Trim editing pauses playback and disables the play and pause buttons.
    void set_trim_editing(bool on);
    // The line drawn over the picture of a recording without a track.
    static constexpr const char* no_track_text = "This recording has no GPS track.";

    // Turns the overlay on (before the first open; a movie open now is
    // closed).
    void enable_overlay();
    // The skin's folder (empty: none) and how it shows the values; the
    // paused picture is drawn again at once. Nothing without the overlay.
    void set_overlay(const std::string& skin_folder, const overlay_options& options);
    void set_overlay_options(const overlay_options& options);

    cut_position_select* trim_bar() const { return trim_bar_; }
    player_engine& engine() { return *engine_; }
    bool paused() const { return engine_->paused(); }
    double duration_ms() const { return engine_->duration_ms(); }

    // Geometry (client coordinates).
    static int bar_height(int panel_height) { return static_cast<int>(0.14 * panel_height); }
    static int button_size(int panel_height) { return static_cast<int>(0.09 * panel_height); }
    wxSize picture_size() const;
    // Whether the skin's widgets draw onto the pictures of the open movie
    // (a skin is chosen and has a layout of the movie's size).
    bool showing_overlay();
    // Whether the no-track line is drawn over the picture now.
    bool showing_no_track_line();
    wxWindow* play_button() const;
    wxWindow* pause_button() const;
    wxWindow* close_button() const;

private:
    // player_view, on the engine's threads.
    void picture_changed(double shown_ms) override;
    void playing_changed() override;

    void on_paint(wxPaintEvent& event);
    void on_size(wxSizeEvent& event);
    void on_play(wxCommandEvent& event);
    void on_pause(wxCommandEvent& event);
    void on_close(wxCommandEvent& event);
    void on_position_moved(wxCommandEvent& event);
    void layout();
    void show_new_picture();
    void update_buttons();
    void update_time_label(double shown_ms);

    std::unique_ptr<player_engine> engine_;
    stretch_bitmap_button* play_ = nullptr;
    stretch_bitmap_button* pause_ = nullptr;
    stretch_bitmap_button* close_ = nullptr;
    cut_position_select* trim_bar_ = nullptr;
    wxFont no_track_font_;
    bool trim_editing_ = false;
    int64_t label_second_ = -1;
    std::atomic<bool> repaint_posted_{false};
};
