/*
 * Draws the trim bar and lets the mouse drag its markers. The model holds percentages, which x_of
 * and percent_of convert to and from pixels; marker_rect serves both painting and hit testing, so
 * a marker is grabbed where it is drawn. While editing, the start and end can be dragged,
 * otherwise the position. A drag runs from on_left_down through on_motion to on_left_up or
 * on_capture_lost, and each accepted move queues an event through post.
 */
#include "cut_position_select.h"

#include "builtin_images.h"
#include "house_fonts.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <cmath>

wxDEFINE_EVENT(EVT_CUT_START_MOVED, wxCommandEvent);
wxDEFINE_EVENT(EVT_CUT_END_MOVED, wxCommandEvent);
wxDEFINE_EVENT(EVT_CUT_POSITION_MOVED, wxCommandEvent);

namespace {

// Built-in pictures of the bar and its markers.
constexpr int k_position_picture = 10067;
constexpr int k_bar_picture = 10068;
constexpr int k_start_picture = 10069;
constexpr int k_end_picture = 10070;

} // namespace

cut_position_select::cut_position_select(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                         const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE),
      bar_(builtin_bitmap(k_bar_picture)), start_marker_(builtin_bitmap(k_start_picture)),
      end_marker_(builtin_bitmap(k_end_picture)),
      position_marker_(builtin_bitmap(k_position_picture)),
      font_(house_font(6, wxFONTWEIGHT_BOLD, "Rockwell")) {
    // wxAutoBufferedPaintDC needs this style. on_paint fills the whole background itself, so
    // Refresh(false) is enough for a repaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(parent->GetBackgroundColour());
    SetForegroundColour(parent->GetForegroundColour());
    // The window's font made its own: without one, every paint (and every
    // measure of the text height) asks the toolkit's theme for the default
    // font anew, which a playing preview does many times a second.
    SetOwnFont(GetFont());
    labels_[0] = labels_[1] = labels_[2] = labels_[3] = "00:00:00";
    Bind(wxEVT_PAINT, &cut_position_select::on_paint, this);
    Bind(wxEVT_LEFT_DOWN, &cut_position_select::on_left_down, this);
    Bind(wxEVT_LEFT_UP, &cut_position_select::on_left_up, this);
    Bind(wxEVT_MOTION, &cut_position_select::on_motion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &cut_position_select::on_capture_lost, this);
}

void cut_position_select::set_start_end(double start, double end) {
    model_.set_start_end(start, end);
    Refresh(false);
}

void cut_position_select::set_position(double position) {
    if (position == model_.position())
        return;
    // Taken before the model changes. On a bar 400 pixels wide, going from 10.0 to 10.1 stays at
    // offset 40, while 10.2 gives 41 and repaints. The model takes the value either way, so small
    // steps add up.
    const int drawn_at = x_of(model_.position());
    model_.set_position(position);
    // The bar shows the position to the pixel: a playing movie moves it on
    // with every picture, mostly by less than one, which leaves the bar (the
    // marker and the time above it) as it is.
    if (x_of(model_.position()) != drawn_at)
        Refresh(false);
}

void cut_position_select::set_start_end_labels(const wxString& start, const wxString& end) {
    labels_[0] = start;
    labels_[1] = end;
    Refresh(false);
}

void cut_position_select::set_time_label(const wxString& time) {
    if (labels_[2] == time)
        return;
    labels_[2] = time;
    Refresh(false);
}

void cut_position_select::set_right_label(const wxString& text) {
    labels_[3] = text;
    Refresh(false);
}

void cut_position_select::set_editing(bool editing) {
    if (editing_ == editing)
        return;
    // The grabbed marker belongs to the mode being left, so the drag ends and the mouse is
    // released before the switch.
    end_drag();
    editing_ = editing;
    Refresh(false);
}

// At least 1, so percent_of cannot divide by zero in a window narrower than its margins.
int cut_position_select::bar_width() const {
    return std::max(1, GetClientSize().GetWidth() - 2 * bar_margin);
}

int cut_position_select::x_of(double percent) const {
    return bar_margin + static_cast<int>(std::lround(percent / 100.0 * bar_width()));
}

// The inverse of x_of: on a bar 400 pixels wide, 100 pixels right of bar_margin is 25 percent. The
// result is not limited, so a pointer beside the bar gives less than 0 or more than 100 and the
// model's drag rules must deal with it.
double cut_position_select::percent_of(int x) const {
    return double(x - bar_margin) / bar_width() * 100.0;
}

int cut_position_select::bar_centre_y() const {
    // Room for one line of text above the tallest marker.
    const int text = std::max(8, GetCharHeight());
    const int half_marker = std::max(start_marker_.GetHeight(), 1) / 2;
    // Text 12 high and a marker 20 high put the centre at 22; a window 30 high pulls it up to 20,
    // so the marker's foot stays inside.
    return std::min(text + half_marker, std::max(0, GetClientSize().GetHeight() - half_marker));
}

wxRect cut_position_select::marker_rect(marker which) const {
    const int cy = bar_centre_y();
    switch (which) {
    case marker::start:
    case marker::end: {
        const wxBitmap& picture = which == marker::start ? start_marker_ : end_marker_;
        const double value = which == marker::start ? model_.start() : model_.end();
        const int w = std::max(picture.GetWidth(), 1);
        const int h = std::max(picture.GetHeight(), 1);
        return wxRect(x_of(value) - w / 2, cy - h / 2, w, h);
    }
    case marker::position: {
        const int w = std::max(position_marker_.GetWidth(), 1);
        const int h = std::max(position_marker_.GetHeight(), 1);
        return wxRect(x_of(model_.position()) - w / 2, cy - h / 2, w, h);
    }
    case marker::none:
        break;
    }
    return wxRect();
}

void cut_position_select::on_paint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(font_);
    dc.SetTextForeground(GetForegroundColour());

    const int cy = bar_centre_y();
    const int width = bar_width();
    if (bar_.IsOk()) {
        // Only the width is stretched, so a change of the window's height needs no new scaling.
        if (!bar_scaled_.IsOk() || bar_scaled_.GetWidth() != width) {
            // Kept until the width changes.
            bar_scaled_ = wxBitmap(
                bar_.ConvertToImage().Scale(width, bar_.GetHeight(), wxIMAGE_QUALITY_NORMAL));
        }
        dc.DrawBitmap(bar_scaled_, bar_margin, cy - bar_scaled_.GetHeight() / 2, true);
    }

    auto text_above = [&](const wxString& text, const wxRect& under) {
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, under.x + under.width / 2 - extent.x / 2,
                    std::max(0, under.y - extent.y));
    };

    const wxRect start = marker_rect(marker::start);
    const wxRect end = marker_rect(marker::end);
    if (editing_) {
        dc.DrawBitmap(start_marker_, start.x, start.y, true);
        dc.DrawBitmap(end_marker_, end.x, end.y, true);
        text_above(labels_[0], start);
        text_above(labels_[1], end);
        const int below = cy + std::max(bar_.GetHeight(), 1) / 2 + 2;
        dc.DrawText(labels_[2], bar_margin, below);
        const wxSize right = dc.GetTextExtent(labels_[3]);
        dc.DrawText(labels_[3], bar_margin + width - right.x, below);
    } else {
        // Outside editing the ends of the cut are plain lines, as tall as their marker pictures
        // and at the same centre; on_left_down does not let them be grabbed.
        dc.SetPen(wxPen(GetForegroundColour(), 1));
        dc.DrawLine(start.x + start.width / 2, start.y, start.x + start.width / 2,
                    start.y + start.height);
        dc.DrawLine(end.x + end.width / 2, end.y, end.x + end.width / 2, end.y + end.height);
        const wxRect pos = marker_rect(marker::position);
        dc.DrawBitmap(position_marker_, pos.x, pos.y, true);
        text_above(labels_[2], pos);
    }
}

void cut_position_select::on_left_down(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    marker grabbed = marker::none;
    if (editing_) {
        // The end marker first: at the same place, dragging it left is the
        // only move either could make.
        if (marker_rect(marker::end).Contains(at))
            grabbed = marker::end;
        else if (marker_rect(marker::start).Contains(at))
            grabbed = marker::start;
    } else if (marker_rect(marker::position).Contains(at)) {
        grabbed = marker::position;
    }
    if (grabbed == marker::none) {
        event.Skip();
        return;
    }
    // Nothing moves until the first motion. The capture keeps motion and the release coming while
    // the pointer is outside the window.
    dragging_ = grabbed;
    if (!HasCapture())
        CaptureMouse();
}

void cut_position_select::on_motion(wxMouseEvent& event) {
    if (dragging_ == marker::none || !event.LeftIsDown()) {
        event.Skip();
        return;
    }
    // The marker's centre follows the pointer.
    const double value = percent_of(event.GetPosition().x);
    // A refused value changes and posts nothing, so a marker stays at its last accepted place:
    // with the end at 80 and a distance of 5, a start pulled from 70 straight to 78 stays at 70,
    // not 75.
    switch (dragging_) {
    case marker::start:
        if (model_.drag_start(value))
            post(EVT_CUT_START_MOVED);
        break;
    case marker::end:
        if (model_.drag_end(value))
            post(EVT_CUT_END_MOVED);
        break;
    case marker::position:
        if (model_.drag_position(value)) {
            // Read back from the model, which may have limited it: a pointer at 104 percent gives
            // 100.
            dragged_position_ = model_.position();
            post(EVT_CUT_POSITION_MOVED);
        }
        break;
    case marker::none:
        break;
    }
}

void cut_position_select::on_left_up(wxMouseEvent& event) {
    end_drag();
    event.Skip();
}

// The capture is already gone here, so the mouse must not be released again as end_drag would do.
// wxWidgets requires a window that captures the mouse to handle this event.
void cut_position_select::on_capture_lost(wxMouseCaptureLostEvent&) {
    dragging_ = marker::none;
}

// Also runs with no drag under way, from set_editing or a plain button release, hence the check
// before releasing.
void cut_position_select::end_drag() {
    dragging_ = marker::none;
    if (HasCapture())
        ReleaseMouse();
}

// The event is queued, so listeners run after on_motion has returned, and several moves may be
// waiting by then. It carries no value, only the control and its id.
void cut_position_select::post(const wxEventType& type) {
    wxCommandEvent moved(type, GetId());
    moved.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(moved);
    Refresh(false);
}
