/*
 * Draws a needle or an arc at the angle that belongs to a value. The constructor reads the layout
 * and prepares two pictures of the box's size: base_ holds the still parts, and picture_ is what
 * gets shown. For each frame, layer turns the value into an angle and update wipes the old mark by
 * copying base_ back over moving_rect_, then draws the new mark and remembers the area it covers.
 */
#include "gauge_widget.h"

#include "layout_fit.h"
#include "picture_header.h"
#include "skin_folders.h"
#include "skin_layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr int32_t k_max_stroke = 512;
// More than a few turns either way is a layout error, not a scale.
constexpr int32_t k_max_angle = 720;

} // namespace

gauge_widget::gauge_widget(const zxml_doc& element, const std::string& skin_folder,
                           const skin_context& context)
    : options_(context.options) {
    widget_number_attribute(element, "x", &x_);
    widget_number_attribute(element, "y", &y_);
    value_ = widget_value_attribute(element, widget_value::velocity);
    std::string v;
    if (layout_attribute(element, "style", &v) && !v.empty() && layout_keyword(v, "arc"))
        style_ = gauge_style::arc;
    widget_number_attribute(element, "min", &min_);
    widget_number_attribute(element, "max", &max_);
    widget_number_attribute(element, "start_angle", &start_angle_);
    widget_number_attribute(element, "end_angle", &end_angle_);
    start_angle_ = std::clamp(start_angle_, -k_max_angle, k_max_angle);
    end_angle_ = std::clamp(end_angle_, -k_max_angle, k_max_angle);
    widget_colour_attribute(element, "color", &colour_);
    widget_colour_attribute(element, "track_color", &track_colour_);
    widget_number_attribute(element, "line_width", &line_width_);
    widget_number_attribute(element, "hub_size", &hub_size_);
    line_width_ = std::clamp(line_width_, 0, k_max_stroke);
    hub_size_ = std::clamp(hub_size_, 0, k_max_stroke);

    if (layout_attribute(element, "bitmap", &v)) {
        path_ = path_join(skin_folder, v);
        dial_.reset(load_layout_picture(element, path_));
    }
    // The dial's size goes in first, so that the width and height attributes read next can
    // override it.
    if (dial_) {
        w_ = dial_->w;
        h_ = dial_->h;
    }
    widget_number_attribute(element, "width", &w_);
    widget_number_attribute(element, "height", &h_);

    base_ = make_widget_picture(w_, h_);
    picture_ = make_widget_picture(w_, h_);
    // Both are dropped if either is missing, so layer needs to test picture_ alone.
    if (!base_ || !picture_) {
        base_.reset();
        picture_.reset();
        return;
    }
    const double half = std::min(w_, h_) / 2.0;
    // Leaves room for half the stroke and one pixel more: a box of 200 by 100 with a line width of
    // 4 gives 50 - 2 - 1 = 47. A radius named in the layout is capped at half the box instead,
    // with no room taken off for the stroke.
    radius_ = std::max(0.0, half - line_width_ / 2.0 - 1);
    int32_t n = 0;
    if (layout_attribute(element, "radius", &v) && (n = layout_number(v)) > 0)
        radius_ = std::min(double(n), half);
    // Needs the final radius_, which is its upper limit; the needle can then never start beyond
    // its end.
    if (layout_attribute(element, "inner", &v))
        inner_ = std::clamp(double(layout_number(v)), 0.0, radius_);

    if (dial_) {
        // Copied as it is: the box starts transparent, and blending onto it
        // would darken the dial's half-transparent pixels.
        SDL_SetSurfaceBlendMode(dial_.get(), SDL_BLENDMODE_NONE);
        // The same rectangle serves as source and destination, so the dial sits at the top left
        // and is cropped to the box, not scaled.
        SDL_Rect part = {0, 0, std::min(w_, dial_->w), std::min(h_, dial_->h)};
        SDL_BlitSurface(dial_.get(), &part, base_.get(), &part);
    }
    if (style_ == gauge_style::arc && track_colour_.a > 0)
        draw_arc(base_.get(), w_ / 2.0, h_ / 2.0, radius_, line_width_,
                 std::min(start_angle_, end_angle_), std::max(start_angle_, end_angle_),
                 track_colour_);
    copy_rect(picture_.get(), base_.get(), {0, 0, w_, h_});
}

double gauge_widget::angle_for(double value) const {
    // Also keeps the division below from dividing by zero.
    if (!(max_ > min_) || !std::isfinite(value))
        return start_angle_;
    // With the default scale, 25 gives f = 0.25 and -135 + 0.25 * 270 = -67.5 degrees; 130 is
    // clamped to 100 and gives 135. An end angle below the start angle makes the scale run
    // anticlockwise.
    const double f = (std::clamp(value, double(min_), double(max_)) - min_) / (max_ - min_);
    return start_angle_ + f * (end_angle_ - start_angle_);
}

void gauge_widget::update(double angle) {
    // drawn_ is needed because shown_angle_ starts at 0, which is a real angle: the middle of the
    // default scale.
    if (drawn_ && angle == shown_angle_)
        return;
    copy_rect(picture_.get(), base_.get(), moving_rect_);
    const double cx = w_ / 2.0, cy = h_ / 2.0;
    if (style_ == gauge_style::needle) {
        // Sine and cosine are swapped from their usual places because 0 degrees points up, and dy
        // is negated because y grows downwards: 0 gives (0, -1), 90 gives (1, 0).
        const double dx = std::sin(angle * k_pi / 180), dy = -std::cos(angle * k_pi / 180);
        moving_rect_ = draw_segment(picture_.get(), cx + dx * inner_, cy + dy * inner_,
                                    cx + dx * radius_, cy + dy * radius_, line_width_, colour_);
        // The hub must be part of the remembered area, or the next wipe could leave some of it
        // behind.
        if (hub_size_ > 0)
            moving_rect_ = rect_union(moving_rect_,
                                      draw_disc(picture_.get(), cx, cy, hub_size_ / 2.0, colour_));
    } else {
        // The arc runs from the scale's start to the value's angle.
        moving_rect_ = draw_arc(picture_.get(), cx, cy, radius_, line_width_,
                                std::min<double>(start_angle_, angle),
                                std::max<double>(start_angle_, angle), colour_);
    }
    shown_angle_ = angle;
    drawn_ = true;
}

bool gauge_widget::layer(const overlay_values& values, widget_layer* out) {
    if (!picture_)
        return false;
    update(angle_for(shown_number(values, static_cast<int32_t>(value_), options_)));
    return whole_picture_layer(picture_.get(), x_, y_, out);
}
