#include "thumbnail_panel.h"

#include "house_style.h"
#include "thumbnail.h"
#include "transparent_controls.h"
#include "video_entry.h"
#include "zuro.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

thumbnail_panel::thumbnail_panel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, int columns)
    : columns_(std::max(columns, 1)) {
    Create(parent, id, pos, size,
           wxVSCROLL | wxCLIP_CHILDREN | wxBORDER_NONE | wxTRANSPARENT_WINDOW, "panel");
    SetBackgroundColour(house_background_colour());
    // The grid is laid out only by relayout(): a layout on every size change
    // would undo the scrolling, so it is not the window's own sizer.
    grid_ = new wxGridSizer(columns_, row_gap, 0);
    SetScrollbar(wxVERTICAL, 0, thumb_size, thumb_size);

    Bind(wxEVT_SCROLLWIN_LINEUP, &thumbnail_panel::on_scroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &thumbnail_panel::on_scroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &thumbnail_panel::on_scroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &thumbnail_panel::on_scroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &thumbnail_panel::on_scroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &thumbnail_panel::on_scroll, this);
    // The wheel moves the tiles as the scroll bar's arrows do (the toolkit's
    // own wheel handling would move only the scroll bar).
    Bind(wxEVT_MOUSEWHEEL, &thumbnail_panel::on_wheel, this);
}

thumbnail_panel::~thumbnail_panel() {
    for (thumbnail* t : tiles_)
        grid_->Detach(t);
    delete grid_;
}

thumbnail* thumbnail_panel::add_tile(video_entry* entry, wxWindowID id) {
    if (empty_text_) {
        empty_text_->Destroy();
        empty_text_ = nullptr;
    }
    thumbnail* tile = new thumbnail(this, id, entry);
    grid_->Add(tile, 0, wxALIGN_CENTER);
    tiles_.push_back(tile);
    return tile;
}

thumbnail* thumbnail_panel::find_tile(wxWindowID id) const {
    for (thumbnail* t : tiles_)
        if (t->GetId() == id)
            return t;
    return nullptr;
}

void thumbnail_panel::remove_tile(wxWindowID id) {
    wxWindow* child = FindWindow(id);
    if (!child || child->GetParent() != this)
        zuro_raise("src/thumbnail_panel", __LINE__, 3);
    tiles_.erase(std::remove(tiles_.begin(), tiles_.end(), child), tiles_.end());
    grid_->Detach(child);
    child->Hide();
    // The tile may be inside its own click handler: it goes once the event
    // loop is idle again.
    if (wxTheApp)
        wxTheApp->ScheduleForDestruction(child);
    else if (!child->Destroy())
        zuro_raise("src/thumbnail_panel", __LINE__, 3);
}

void thumbnail_panel::clear_tiles() {
    for (thumbnail* t : tiles_)
        grid_->Detach(t);
    DestroyChildren();
    empty_text_ = nullptr;
    tiles_.clear();
    position_ = 0;
    applied_ = 0;
    SetScrollPos(wxVERTICAL, 0);
    Refresh();
}

void thumbnail_panel::relayout() {
    // The grid is as high as its rows, from the top; the scroll bar (set
    // first, as its showing narrows the client area) spans what does not
    // fit.
    const int needed = grid_->CalcMin().y;
    for (int pass = 0; pass < 2; ++pass) {
        const wxSize client = GetClientSize();
        range_ = std::max(needed - client.y, 0) + thumb_size;
        SetScrollbar(wxVERTICAL, 0, thumb_size, range_);
        grid_->SetDimension(0, 0, GetClientSize().x, needed);
    }
    position_ = 0;
    applied_ = 0;
    wheel_rest_ = 0;
    show_empty_text();
    Refresh();
}

void thumbnail_panel::show_empty_text() {
    if (!tiles_.empty()) {
        if (empty_text_) {
            empty_text_->Destroy();
            empty_text_ = nullptr;
        }
        return;
    }
    const wxSize client = GetClientSize();
    const int height = GetCharHeight() + 4;
    const wxRect area(0, std::max((client.y - height) / 2, 0), client.x, height);
    if (!empty_text_) {
        empty_text_ = new wxTransparentStaticText(this, wxID_ANY, empty_message, area.GetPosition(),
                                                  area.GetSize(),
                                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        empty_text_->SetForegroundColour(house_text_colour());
    } else {
        empty_text_->SetSize(area);
    }
}

void thumbnail_panel::sync_marks() {
    for (thumbnail* t : tiles_)
        t->set_marked(t->entry() && t->entry()->marked());
}

void thumbnail_panel::line_up() {
    scroll_to(std::max(position_ - scroll_step, 0));
}

void thumbnail_panel::line_down() {
    scroll_to(position_ < range_ - (scroll_step + 1) ? position_ + scroll_step : range_ - 1);
}

void thumbnail_panel::drag_to(int position) {
    scroll_to(position);
}

void thumbnail_panel::on_wheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
        event.Skip();
        return;
    }
    // With every tile in view there is nothing to scroll to.
    if (range_ <= thumb_size)
        return;
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    wheel_rest_ += event.GetWheelRotation();
    // One step of the scroll bar per notch: turned away from the user
    // (positive) the tiles come down, towards the user they go up.
    while (wheel_rest_ >= delta) {
        wheel_rest_ -= delta;
        line_up();
    }
    while (wheel_rest_ <= -delta) {
        wheel_rest_ += delta;
        line_down();
    }
}

void thumbnail_panel::on_scroll(wxScrollWinEvent& event) {
    if (event.GetOrientation() != wxVERTICAL)
        return;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLLWIN_LINEUP || type == wxEVT_SCROLLWIN_PAGEUP)
        line_up();
    else if (type == wxEVT_SCROLLWIN_LINEDOWN || type == wxEVT_SCROLLWIN_PAGEDOWN)
        line_down();
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK)
        drag_to(event.GetPosition());
    else if (type == wxEVT_SCROLLWIN_THUMBRELEASE)
        Refresh();
}

void thumbnail_panel::scroll_to(int position) {
    position_ = position;
    if (position_ == applied_)
        return;
    SetScrollPos(wxVERTICAL, position_);
    const int dy = applied_ - position_;
    for (thumbnail* t : tiles_)
        t->Move(t->GetPosition().x, t->GetPosition().y + dy);
    applied_ = position_;
    Update();
}
