// thumbnail_panel: the select page's grid of tiles (thumbnail), a given
// number of columns with 30 pixels between the rows, scrolled vertically by
// its own scroll bar and by the mouse wheel (over the panel or any tile) in
// steps of 50 pixels. Without tiles it says that the folder holds no videos
// and how to find some.
//
// Threading: GUI thread only. Ownership: a toolkit window owned by the
// page; its tiles are its child windows. Entries belong to the catalogue.
#pragma once

#include <vector>
#include <wx/window.h>

class thumbnail;
class video_entry;
class wxGridSizer;
class wxMouseEvent;
class wxScrollWinEvent;
class wxTransparentStaticText;

class thumbnail_panel : public wxWindow {
public:
    static constexpr int row_gap = 30;
    static constexpr int scroll_step = 50;
    static constexpr int thumb_size = 16;
    static constexpr const char* empty_message =
        "No videos here: connect your camera or choose a folder with Browse..";

    thumbnail_panel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                    int columns);
    ~thumbnail_panel() override;

    // A tile for `entry` with window identifier `id`, added at the end.
    thumbnail* add_tile(video_entry* entry, wxWindowID id);
    // Drops the tile with this identifier; it is destroyed once control is
    // back in the event loop, so a tile may ask for its own removal. A
    // missing tile is a programming fault and ends the process.
    void remove_tile(wxWindowID id);
    // Removes every tile and scrolls back to the top.
    void clear_tiles();
    // Lays the tiles out for the panel's width, fits the scroll range to
    // them and scrolls to the top; without tiles, shows empty_message.
    void relayout();
    // Shows every tile's mark as its entry has it, without events.
    void sync_marks();

    const std::vector<thumbnail*>& tiles() const { return tiles_; }
    thumbnail* find_tile(wxWindowID id) const;
    int columns() const { return columns_; }
    int scroll_position() const { return position_; }
    int scroll_range() const { return range_; }

    // The scroll bar's actions, as the scroll events perform them.
    void line_up();
    void line_down();
    void drag_to(int position);
    // The message shown while there are no tiles (null while there are).
    wxTransparentStaticText* empty_text() const { return empty_text_; }

private:
    void on_scroll(wxScrollWinEvent& event);
    void on_wheel(wxMouseEvent& event);
    void scroll_to(int position);
    void show_empty_text();

    int columns_;
    wxGridSizer* grid_;
    std::vector<thumbnail*> tiles_;
    int position_ = 0;
    int applied_ = 0;
    int range_ = 0;
    // Wheel turns not yet worth a step (a touchpad turns in small parts).
    int wheel_rest_ = 0;
    wxTransparentStaticText* empty_text_ = nullptr;
};
