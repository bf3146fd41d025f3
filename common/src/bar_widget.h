// bar_widget: a bar filled in proportion to a value between a minimum and a
// maximum, across (from the left) or upright (from the bottom).
//
// Layout attributes: x, y, width, height (the box, the bar's full size),
// value ("VELOCITY", the default, or "ALTITUDE", as shown in the chosen
// units), min and max (default 0 and 100; values beyond are clamped, an
// empty or upside-down range leaves the bar empty), orientation
// ("horizontal", the default, or "vertical"), color (the filled part),
// background (the whole box under it; transparent by default).
//
// Speed: the background is drawn once; the filled part is repainted only
// when its length changes.
//
// Threading: as skin_widget. Ownership: the widget owns its pictures.
#pragma once

#include "skin_widget.h"
#include "widget_raster.h"
#include "zxml/zxml.h"

#include <cstdint>

class bar_widget : public skin_widget {
public:
    bar_widget(const zxml_doc& element, const skin_context& context);

    bool layer(const overlay_values& values, widget_layer* out) override;

    // The filled length for a value, in pixels.
    double length_for(double value) const;
    double shown_length() const { return shown_length_; }

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t box_width() const { return w_; }
    int32_t box_height() const { return h_; }
    bool vertical() const { return vertical_; }

private:
    void update(double length);

    int32_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    widget_value value_ = widget_value::velocity;
    int32_t min_ = 0, max_ = 100;
    bool vertical_ = false;
    raster_colour colour_ = {231, 107, 7, 255};
    raster_colour background_ = {0, 0, 0, 0};
    overlay_options options_;

    raster_surface base_;
    raster_surface picture_;
    double shown_length_ = 0;
    bool drawn_ = false;
    SDL_Rect filled_rect_ = {0, 0, 0, 0};
};
