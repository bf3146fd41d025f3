// gauge_widget: a needle or an arc whose angle follows a value, over an
// optional dial picture.
//
// Layout attributes: x, y (the box's top-left corner), width, height (the
// box; without them the dial picture's size), bitmap (the dial, a picture of
// the skin loaded as image_widget loads one, with the same size checks),
// value ("VELOCITY", the default, or "ALTITUDE", as shown in the chosen
// units), min and max (the value range, default 0 to 100; values beyond are
// clamped, a range that is empty or upside down keeps the start angle),
// start_angle and end_angle (degrees clockwise from 12 o'clock, default -135
// and 135: a scale of three quarters of a turn open at the bottom), style
// ("needle", the default, or "arc"), color, line_width, radius (where the
// needle ends or the arc runs, pixels from the box's middle; default just
// inside the box), inner (where the needle starts), hub_size (the diameter
// of the dot at the needle's root; 0 for none), track_color (the arc's
// whole way, drawn under it; transparent by default).
//
// Speed: the dial (and the arc's track) is drawn into the widget's picture
// once; a new angle repaints only the part the old needle or arc covered and
// draws the new one, and frames at the same angle reuse the picture.
//
// Threading: as skin_widget. Ownership: the widget owns its pictures.
#pragma once

#include "skin_widget.h"
#include "widget_raster.h"
#include "zxml/zxml.h"

#include <cstdint>
#include <string>

enum class gauge_style : int32_t { needle = 0, arc = 1 };

class gauge_widget : public skin_widget {
public:
    gauge_widget(const zxml_doc& element, const std::string& skin_folder,
                 const skin_context& context);

    bool layer(const overlay_values& values, widget_layer* out) override;
    std::string file() const override { return path_; }

    // The angle shown for a value (degrees clockwise from 12 o'clock).
    double angle_for(double value) const;
    // The angle last drawn.
    double shown_angle() const { return shown_angle_; }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t box_width() const { return w_; }
    int32_t box_height() const { return h_; }
    gauge_style style() const { return style_; }
    double radius() const { return radius_; }
    // The dial picture, null when none was named or it could not be loaded.
    SDL_Surface* dial() const { return dial_.get(); }

private:
    void update(double angle);

    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    widget_value value_ = widget_value::velocity;
    gauge_style style_ = gauge_style::needle;
    int32_t min_ = 0, max_ = 100;
    int32_t start_angle_ = -135, end_angle_ = 135;
    raster_colour colour_ = {231, 107, 7, 255};
    raster_colour track_colour_ = {0, 0, 0, 0};
    int32_t line_width_ = 4;
    int32_t hub_size_ = 0;
    double radius_ = 0;
    double inner_ = 0;
    overlay_options options_;
    std::string path_;

    raster_surface dial_;
    raster_surface base_;
    raster_surface picture_;
    double shown_angle_ = 0;
    bool drawn_ = false;
    SDL_Rect moving_rect_ = {0, 0, 0, 0};
};
