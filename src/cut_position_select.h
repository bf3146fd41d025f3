// cut_position_select: the trim bar under the preview picture. A bar with
// the cut's start and end markers and the playing position; outside trim
// editing the position marker can be dragged (seeking), during trim editing
// the start and end markers. Each accepted move posts a command event with
// the bar's identifier, which travels up to the player and the page.
//
// Threading: GUI thread only. Ownership: a toolkit window owned by its
// parent (the video player); it owns its pictures.
#pragma once

#include "cut_position_model.h"

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/panel.h>

// Posted when a dragged marker takes a new value.
wxDECLARE_EVENT(EVT_CUT_START_MOVED, wxCommandEvent);
wxDECLARE_EVENT(EVT_CUT_END_MOVED, wxCommandEvent);
wxDECLARE_EVENT(EVT_CUT_POSITION_MOVED, wxCommandEvent);

class cut_position_select : public wxPanel {
public:
    static constexpr int window_id = 30001;
    // The bar starts this far from the left edge and ends as far from the
    // right one.
    static constexpr int bar_margin = 40;

    enum class marker { none, start, end, position };

    cut_position_select(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // Percent of the movie's duration.
    void set_start_end(double start, double end);
    double start() const { return model_.start(); }
    double end() const { return model_.end(); }
    void set_position(double position);
    double position() const { return model_.position(); }
    // The position the user dragged to last; the player's pictures move the
    // position on, so a handler of a position event reads this one.
    double dragged_position() const { return dragged_position_; }
    // The least distance between start and end, in percent.
    void set_min_distance(double percent) { model_.set_min_distance(percent); }
    double min_distance() const { return model_.min_distance(); }

    // The texts above the start and end markers.
    void set_start_end_labels(const wxString& start, const wxString& end);
    // The current time (above the position marker, or below the bar's left
    // end during trim editing) and the text below its right end.
    void set_time_label(const wxString& time);
    void set_right_label(const wxString& text);
    const wxString& start_label() const { return labels_[0]; }
    const wxString& end_label() const { return labels_[1]; }
    const wxString& time_label() const { return labels_[2]; }
    const wxString& right_label() const { return labels_[3]; }

    void set_editing(bool editing);
    bool editing() const { return editing_; }
    marker dragging() const { return dragging_; }

    // Geometry, in the bar's client coordinates.
    int bar_width() const;
    int x_of(double percent) const;
    double percent_of(int x) const;
    // Where the marker is drawn (and can be grabbed).
    wxRect marker_rect(marker which) const;

private:
    void on_paint(wxPaintEvent& event);
    void on_left_down(wxMouseEvent& event);
    void on_left_up(wxMouseEvent& event);
    void on_motion(wxMouseEvent& event);
    void on_capture_lost(wxMouseCaptureLostEvent& event);
    void end_drag();
    void post(const wxEventType& type);
    int bar_centre_y() const;

    cut_position_model model_;
    wxString labels_[4];
    bool editing_ = false;
    double dragged_position_ = 0;
    marker dragging_ = marker::none;

    wxBitmap bar_;
    wxBitmap bar_scaled_; // the bar picture at the current width
    wxBitmap start_marker_;
    wxBitmap end_marker_;
    wxBitmap position_marker_;
    wxFont font_;
};
