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

#include "whole_ride_widget.h"
#include "widget_raster.h"
#include "zxml/zxml.h"

#include <cstdint>
#include <memory>
#include <vector>

class profile_widget : public whole_ride_widget {
public:
    profile_widget(const zxml_doc& element, const std::string& skin_folder,
                   const skin_context& context);

    widget_value value() const { return value_; }
    // The point the marker stands at (a position in point_x), -1 for none.
    int64_t marked() const { return shown_; }

private:
    void update(int64_t present) override;

    widget_value value_ = widget_value::altitude;
    int32_t min_ = 0, max_ = 0;
    bool min_set_ = false, max_set_ = false;
    raster_colour colour_ = {255, 255, 255, 90};
    raster_colour line_colour_ = {255, 255, 255, 230};
    raster_colour marker_colour_ = {231, 107, 7, 255};
    int32_t line_width_ = 2;
    int32_t marker_width_ = 2;
    int32_t dot_size_ = 8;

    SDL_Rect marker_rect_ = {0, 0, 0, 0};
};
