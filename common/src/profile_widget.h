// profile_widget: altitude or speed over the whole recording as a filled
// curve in the widget's box (track seconds across, the value up), with a
// marker (a vertical line and a dot on the curve) at the present second.
// Points without a fix are left out (the curve joins their neighbours); a
// track without a fix draws nothing.
//
// Layout attributes: x, y, width, height (the box), value ("ALTITUDE", the
// default, or "VELOCITY", in the units the render shows), min and max (the
// values at the bottom and the top of the box; without them the track's
// lowest and highest value), color (the area under the curve), line_color
// and line_width (the curve), marker_color, marker_width, dot_size (the
// dot's diameter; 0 for none), and a backdrop (bitmap, plot_x, plot_y,
// plot_width, plot_height: a panel drawn under the curve, which then fills
// the plot area; widget_raster.h). Without a fix the backdrop alone is
// drawn.
//
// Speed: the curve is drawn once when the widget is built; per frame only
// the marker moves, repainted when the present point changes.
//
// Threading: as skin_widget. Ownership: the widget owns its pictures and
// shares the track.
#pragma once

#include "skin_widget.h"
#include "widget_raster.h"
#include "zxml/zxml.h"

#include <cstdint>
#include <memory>
#include <vector>

class profile_widget : public skin_widget {
public:
    profile_widget(const zxml_doc& element, const std::string& skin_folder,
                   const skin_context& context);

    bool layer(const overlay_values& values, widget_layer* out) override;
    std::string file() const override { return backdrop_.path; }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t box_width() const { return w_; }
    int32_t box_height() const { return h_; }
    widget_value value() const { return value_; }
    // The curve's points in the box (pixels from its top-left corner), one
    // for each point with a fix, in track order; empty without a picture.
    const std::vector<double>& point_x() const { return px_; }
    const std::vector<double>& point_y() const { return py_; }
    // The point the marker stands at (a position in point_x), -1 for none.
    int64_t marked() const { return shown_; }

private:
    void update(int64_t present);

    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    widget_value value_ = widget_value::altitude;
    int32_t min_ = 0, max_ = 0;
    bool min_set_ = false, max_set_ = false;
    raster_colour colour_ = {255, 255, 255, 90};
    raster_colour line_colour_ = {255, 255, 255, 230};
    raster_colour marker_colour_ = {231, 107, 7, 255};
    int32_t line_width_ = 2;
    int32_t marker_width_ = 2;
    int32_t dot_size_ = 8;

    widget_backdrop backdrop_;
    std::shared_ptr<const ride_track> track_;
    std::unique_ptr<ride_track_clock> clock_;
    std::vector<double> px_, py_;
    raster_surface base_;
    raster_surface picture_;
    int64_t shown_ = -1;
    bool drawn_ = false;
    SDL_Rect marker_rect_ = {0, 0, 0, 0};
};
