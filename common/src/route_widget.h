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

#include "skin_widget.h"
#include "widget_raster.h"
#include "zxml/zxml.h"

#include <cstdint>
#include <memory>
#include <vector>

class route_widget : public skin_widget {
public:
    route_widget(const zxml_doc& element, const std::string& skin_folder,
                 const skin_context& context);

    bool layer(const overlay_values& values, widget_layer* out) override;
    std::string file() const override { return backdrop_.path; }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t box_width() const { return w_; }
    int32_t box_height() const { return h_; }
    int32_t line_width() const { return line_width_; }
    int32_t dot_size() const { return dot_size_; }
    raster_colour colour() const { return colour_; }
    raster_colour ridden_colour() const { return ridden_colour_; }
    raster_colour dot_colour() const { return dot_colour_; }
    // Where the points with a fix are drawn in the box (pixels from its
    // top-left corner), in track order; empty without a picture.
    const std::vector<double>& point_x() const { return px_; }
    const std::vector<double>& point_y() const { return py_; }
    // The last point ridden as drawn (a position in point_x), -1 for none.
    int64_t ridden() const { return shown_; }

private:
    void update(int64_t ridden);

    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    int32_t line_width_ = 3;
    int32_t dot_size_ = 10;
    raster_colour colour_ = {255, 255, 255, 150};
    raster_colour ridden_colour_ = {231, 107, 7, 255};
    raster_colour dot_colour_ = {255, 255, 255, 255};

    widget_backdrop backdrop_;
    std::shared_ptr<const ride_track> track_;
    std::unique_ptr<ride_track_clock> clock_;
    std::vector<double> px_, py_;
    raster_surface base_;    // the outline alone
    raster_surface picture_; // what the layer shows
    std::unique_ptr<coverage_mask> ridden_mask_;
    int64_t shown_ = -1;
    bool drawn_ = false;
    SDL_Rect dot_rect_ = {0, 0, 0, 0};
};
