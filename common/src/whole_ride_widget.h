// whole_ride_widget: what the route and the profile share. Both draw the
// whole recording's track into their box once (the static picture, over the
// backdrop), and per frame only what the present second moves (the ridden
// line and the dot, the marker), repainted when the present point changes.
//
// Layout attributes read here: x, y, width, height (the box) and the
// backdrop (bitmap, plot_x, plot_y, plot_width, plot_height; widget_raster.h).
// A track without a fix leaves the backdrop alone, or nothing without one.
//
// Threading: as skin_widget. Ownership: the widget owns its pictures and
// shares the track.
#pragma once

#include "skin_widget.h"
#include "widget_raster.h"
#include "zxml/zxml.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class whole_ride_widget : public skin_widget {
public:
    bool layer(const overlay_values& values, widget_layer* out) override;
    std::string file() const override { return backdrop_.path; }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t box_width() const { return w_; }
    int32_t box_height() const { return h_; }
    // Where the points with a fix are drawn in the box (pixels from its
    // top-left corner), in track order; empty without a picture.
    const std::vector<double>& point_x() const { return px_; }
    const std::vector<double>& point_y() const { return py_; }

protected:
    whole_ride_widget(const zxml_doc& element, const std::string& skin_folder,
                      const skin_context& context);

    // Makes the pictures with the backdrop painted; true when there are
    // points to draw over it (the points with a fix, clock_->taken()). With
    // none, the backdrop is the whole picture (or there is no picture
    // without a backdrop either).
    bool start_pictures();
    // The picture's point of the present second changed (-1: before the
    // first fix): repaint what moves.
    virtual void update(int64_t present) = 0;

    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    widget_backdrop backdrop_;
    std::shared_ptr<const ride_track> track_;
    std::unique_ptr<ride_track_clock> clock_;
    std::vector<double> px_, py_;
    raster_surface base_;    // backdrop and the whole track
    raster_surface picture_; // what the layer shows
    int64_t shown_ = -1;
    bool drawn_ = false;
};
