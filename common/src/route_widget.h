// route_widget: the whole recording's track drawn as a line in the widget's
// box, north up, scaled to fit with its aspect kept (an equirectangular
// projection: longitude times the cosine of the mean latitude across,
// latitude up), the part already ridden in another colour and the rider's
// position as a dot. Points without a fix are left out; a track without a
// fix draws nothing. No map underneath: nothing is fetched.
//
// Layout attributes: x, y, width, height (the box, in the layout's pixels),
// color (the route), ridden_color, dot_color (colours as widget_raster.h
// reads them), line_width, dot_size (the dot's diameter), and a backdrop
// (bitmap, plot_x, plot_y, plot_width, plot_height: a panel drawn under the
// route, which then fits the plot area; widget_raster.h). Without a fix the
// backdrop alone is drawn.
//
// Speed: the route's outline is drawn once when the widget is built; a frame
// with the same ridden point reuses the last picture, and a new one repaints
// only the segments ridden since and the dot's old and new place (a jump
// back, as a preview's seek makes, repaints the ridden line from its start).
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

class route_widget : public whole_ride_widget {
public:
    route_widget(const zxml_doc& element, const std::string& skin_folder,
                 const skin_context& context);

    int32_t line_width() const { return line_width_; }
    int32_t dot_size() const { return dot_size_; }
    raster_colour colour() const { return colour_; }
    raster_colour ridden_colour() const { return ridden_colour_; }
    raster_colour dot_colour() const { return dot_colour_; }
    // The last point ridden as drawn (a position in point_x), -1 for none.
    int64_t ridden() const { return shown_; }

private:
    void update(int64_t ridden) override;

    int32_t line_width_ = 3;
    int32_t dot_size_ = 10;
    raster_colour colour_ = {255, 255, 255, 150};
    raster_colour ridden_colour_ = {231, 107, 7, 255};
    raster_colour dot_colour_ = {255, 255, 255, 255};

    std::unique_ptr<coverage_mask> ridden_mask_;
    SDL_Rect dot_rect_ = {0, 0, 0, 0};
};
