/*
 * Projects the taken track points to pixels once, in the constructor, and paints the full route
 * into base_, which later frames only copy from. Each update then adds the newly ridden segments
 * to ridden_mask_, restores the touched region of picture_ from base_, and lays the ridden line
 * and the dot over it. px_ and py_ run parallel to clock_->taken(), so a ridden value indexes them
 * directly and not track_->points.
 */
#include "route_widget.h"

#include "skin_layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double k_pi = 3.14159265358979323846;
// Line widths and dots beyond this are no line or dot but a layout error;
// kept in bounds so that the margins stay sane.
constexpr int32_t k_max_stroke = 64;

} // namespace

route_widget::route_widget(const zxml_doc& element, const std::string& skin_folder,
                           const skin_context& context)
    : whole_ride_widget(element, skin_folder, context) {
    widget_number_attribute(element, "line_width", &line_width_);
    widget_number_attribute(element, "dot_size", &dot_size_);
    widget_colour_attribute(element, "color", &colour_);
    widget_colour_attribute(element, "ridden_color", &ridden_colour_);
    widget_colour_attribute(element, "dot_color", &dot_colour_);
    line_width_ = std::clamp(line_width_, 0, k_max_stroke);
    dot_size_ = std::clamp(dot_size_, 0, k_max_stroke);
    if (!start_pictures())
        return;
    const std::vector<size_t>& taken = clock_->taken();

    // The margin keeps the line's and the dot's edges inside the plot area.
    const SDL_Rect& plot = backdrop_.plot;
    // With the default line of 3 and dot of 10 this is 10 / 2 + 1 = 6 pixels a side, so a plot 200
    // wide leaves 188 for the route.
    const double margin = std::max(line_width_, dot_size_) / 2.0 + 1;
    const double avail_w = plot.w - 2 * margin, avail_h = plot.h - 2 * margin;
    double mean_latitude = 0;
    for (size_t i : taken)
        mean_latitude += track_->points[i].latitude;
    mean_latitude /= double(taken.size());
    // A degree of longitude shrinks with latitude: at 60 degrees the factor is 0.5, so one degree
    // across draws half as long as one degree up.
    const double across = std::cos(mean_latitude * k_pi / 180);
    std::vector<double> east, north;
    for (size_t i : taken) {
        east.push_back(track_->points[i].longitude * across);
        north.push_back(track_->points[i].latitude);
    }
    const auto [west, east_most] = std::minmax_element(east.begin(), east.end());
    const auto [south, north_most] = std::minmax_element(north.begin(), north.end());
    const double span_x = *east_most - *west, span_y = *north_most - *south;
    double scale = 0;
    if (span_x > 0 && span_y > 0)
        scale = std::min(avail_w / span_x, avail_h / span_y);
    else if (span_x > 0)
        scale = avail_w / span_x;
    else if (span_y > 0)
        scale = avail_h / span_y;
    // A plot smaller than its margins gives a negative scale, which would mirror the route; at 0
    // every point falls on the plot's centre.
    scale = std::max(0.0, scale);
    const double left = plot.x + margin + (avail_w - span_x * scale) / 2;
    const double top = plot.y + margin + (avail_h - span_y * scale) / 2;
    for (size_t k = 0; k < taken.size(); ++k) {
        px_.push_back(left + (east[k] - *west) * scale);
        py_.push_back(top + (*north_most - north[k]) * scale);
    }

    coverage_mask outline(w_, h_);
    for (size_t k = 1; k < px_.size(); ++k)
        outline.segment(px_[k - 1], py_[k - 1], px_[k], py_[k], line_width_);
    outline.paint(base_.get(), colour_, {0, 0, w_, h_});
    copy_rect(picture_.get(), base_.get(), {0, 0, w_, h_});
    ridden_mask_ = std::make_unique<coverage_mask>(w_, h_);
}

void route_widget::update(int64_t ridden) {
    SDL_Rect dirty = {0, 0, 0, 0};
    int64_t from = 1;
    // Going from 10 to 12 adds the segments ending at 11 and 12; from -1 it starts at 1, as point
    // 0 has no segment before it.
    if (drawn_ && ridden >= shown_) {
        from = std::max<int64_t>(shown_ + 1, 1);
    } else if (drawn_ && shown_ > 0) {
        // Back along the track: the ridden line is painted anew.
        ridden_mask_->clear();
        dirty = {0, 0, w_, h_};
    }
    for (int64_t k = from; k <= ridden; ++k) {
        const size_t i = size_t(k);
        dirty = rect_union(
            dirty, ridden_mask_->segment(px_[i - 1], py_[i - 1], px_[i], py_[i], line_width_));
    }
    // Includes the old dot's place, so that copying the base erases it; the mask still holds the
    // whole ridden line and restores what lay beneath.
    const SDL_Rect region = rect_union(dirty, dot_rect_);
    copy_rect(picture_.get(), base_.get(), region);
    ridden_mask_->paint(picture_.get(), ridden_colour_, region);
    dot_rect_ = {0, 0, 0, 0};
    if (ridden >= 0)
        dot_rect_ = draw_disc(picture_.get(), px_[size_t(ridden)], py_[size_t(ridden)],
                              dot_size_ / 2.0, dot_colour_);
}
