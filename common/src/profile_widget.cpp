/*
 * Draws a ride's altitude or speed curve once into a base picture, then moves a marker over a copy
 * of it. The constructor reads the attributes, turns the taken track points into pixel positions
 * and paints the area and line. Each update restores the pixels under the old marker from the base
 * and draws the new one, so the curve is not computed again.
 */
#include "profile_widget.h"

#include "skin_layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t k_max_stroke = 64;

} // namespace

profile_widget::profile_widget(const zxml_doc& element, const std::string& skin_folder,
                               const skin_context& context)
    : whole_ride_widget(element, skin_folder, context) {
    value_ = widget_value_attribute(element, widget_value::altitude);
    std::string v;
    if ((min_set_ = layout_attribute(element, "min", &v)))
        min_ = layout_number(v);
    if ((max_set_ = layout_attribute(element, "max", &v)))
        max_ = layout_number(v);
    widget_colour_attribute(element, "color", &colour_);
    widget_colour_attribute(element, "line_color", &line_colour_);
    widget_colour_attribute(element, "marker_color", &marker_colour_);
    widget_number_attribute(element, "line_width", &line_width_);
    widget_number_attribute(element, "marker_width", &marker_width_);
    widget_number_attribute(element, "dot_size", &dot_size_);
    line_width_ = std::clamp(line_width_, 0, k_max_stroke);
    marker_width_ = std::clamp(marker_width_, 0, k_max_stroke);
    dot_size_ = std::clamp(dot_size_, 0, k_max_stroke);
    if (!start_pictures())
        return;
    const std::vector<size_t>& taken = clock_->taken();

    std::vector<double> values;
    for (size_t i : taken) {
        const ride_point& p = track_->points[i];
        values.push_back(shown_track_value(value_, p.speed_kmh, p.altitude, context.options));
    }
    // Dereferencing these, like front() and back() below, needs at least one taken point.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    double bottom_value = min_set_ ? min_ : *low;
    double top_value = max_set_ ? max_ : *high;
    if (!(top_value > bottom_value)) {
        // A flat ride (or a range upside down): the curve runs across the
        // middle.
        const double mid = (bottom_value + top_value) / 2;
        // A flat ride at 120 gets the range 119 to 121, so the division below is never by zero and
        // the curve sits at half height.
        bottom_value = mid - 1;
        top_value = mid + 1;
    }
    // Room above the curve for its line and the dot; the area reaches the
    // plot area's bottom, the marker its whole height.
    const SDL_Rect& plot = backdrop_.plot;
    // With the default widths the dot is largest: 8 / 2 + 1 = 5 pixels kept free on each side.
    const double margin = std::max({line_width_, dot_size_, marker_width_}) / 2.0 + 1;
    const double first = double(taken.front()), last = double(taken.back());
    for (size_t k = 0; k < taken.size(); ++k) {
        // Spacing follows the point's index in the track, so gaps keep their width: of points 10,
        // 20 and 40 the middle one lies a third across. A single point goes to the centre.
        const double across = last > first ? (double(taken[k]) - first) / (last - first) : 0.5;
        // Values outside a given min or max run along the edge. With 100 to 300, a value of 150
        // gives 0.25, drawn three quarters down since y grows downwards.
        const double up = (std::clamp(values[k], bottom_value, top_value) - bottom_value) /
                          (top_value - bottom_value);
        px_.push_back(plot.x + margin + across * (plot.w - 2 * margin));
        py_.push_back(plot.y + margin + (1 - up) * (plot.h - 2 * margin));
    }
    fill_below(base_.get(), px_, py_, plot.y + plot.h, colour_);
    coverage_mask line(w_, h_);
    for (size_t k = 1; k < px_.size(); ++k)
        line.segment(px_[k - 1], py_[k - 1], px_[k], py_[k], line_width_);
    line.paint(base_.get(), line_colour_, {0, 0, w_, h_});
    copy_rect(picture_.get(), base_.get(), {0, 0, w_, h_});
}

void profile_widget::update(int64_t present) {
    // The rectangle is empty until a marker has been drawn, and is emptied again when there is
    // none.
    copy_rect(picture_.get(), base_.get(), marker_rect_);
    marker_rect_ = {0, 0, 0, 0};
    if (present >= 0) {
        const double mx = px_[size_t(present)], my = py_[size_t(present)];
        const SDL_Rect& plot = backdrop_.plot;
        marker_rect_ = draw_segment(picture_.get(), mx, plot.y, mx, plot.y + plot.h, marker_width_,
                                    marker_colour_);
        marker_rect_ = rect_union(
            marker_rect_, draw_disc(picture_.get(), mx, my, dot_size_ / 2.0, marker_colour_));
    }
}
