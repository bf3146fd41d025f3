/*
 * Draws a backdrop and prepares the static and the shown picture for a widget over a whole
 * recording. Once px_ holds points, layer() turns each frame's time into a track point and calls
 * update() only when that point differs from the one last drawn.
 */
#include "whole_ride_widget.h"

whole_ride_widget::whole_ride_widget(const zxml_doc& element, const std::string& skin_folder,
                                     const skin_context& context)
    : track_(context.track) {
    widget_number_attribute(element, "x", &x_);
    widget_number_attribute(element, "y", &y_);
    widget_number_attribute(element, "width", &w_);
    widget_number_attribute(element, "height", &h_);
    // Follows the width and height: a side the layout omits is filled in from the backdrop
    // picture.
    backdrop_ = read_widget_backdrop(element, skin_folder, &w_, &h_);
    clock_ = std::make_unique<ride_track_clock>(track_.get());
}

bool whole_ride_widget::start_pictures() {
    const bool points = !clock_->taken().empty();
    base_ = make_widget_picture(w_, h_);
    picture_ = make_widget_picture(w_, h_);
    if (!base_ || !picture_ || (!points && !backdrop_.picture)) {
        base_.reset();
        picture_.reset();
        return false;
    }
    paint_backdrop(base_.get(), backdrop_);
    if (!points) {
        // Nothing to draw over: the panel alone.
        copy_rect(picture_.get(), base_.get(), {0, 0, w_, h_});
        drawn_ = true;
    }
    return points;
}

bool whole_ride_widget::layer(const overlay_values& values, widget_layer* out) {
    if (!picture_)
        return false;
    if (!px_.empty()) {
        const int64_t present = clock_->at(values.seconds());
        // drawn_ forces the first update, since shown_ starts at -1, itself a valid point.
        if (!drawn_ || present != shown_)
            update(present);
        shown_ = present;
        drawn_ = true;
    }
    return whole_picture_layer(picture_.get(), x_, y_, out);
}
