/*
 * Draws a value as a bar in a picture of its own and hands that picture out as a layer. The
 * constructor reads the layout attributes and paints the background into base_, which serves from
 * then on as the clean copy. Each layer call turns the shown number into a length, and update
 * patches picture_ from base_ before filling it anew.
 */
#include "bar_widget.h"

#include "skin_layout.h"

#include <algorithm>
#include <cmath>

bar_widget::bar_widget(const zxml_doc& element, const skin_context& context)
    : options_(context.options) {
    widget_number_attribute(element, "x", &x_);
    widget_number_attribute(element, "y", &y_);
    widget_number_attribute(element, "width", &w_);
    widget_number_attribute(element, "height", &h_);
    value_ = widget_value_attribute(element, widget_value::velocity);
    widget_number_attribute(element, "min", &min_);
    widget_number_attribute(element, "max", &max_);
    std::string v;
    if (layout_attribute(element, "orientation", &v) && !v.empty())
        vertical_ = layout_keyword(v, "vertical");
    widget_colour_attribute(element, "color", &colour_);
    widget_colour_attribute(element, "background", &background_);

    base_ = make_widget_picture(w_, h_);
    picture_ = make_widget_picture(w_, h_);
    // Both pictures are dropped together, so layer need only test picture_ to know the widget can
    // draw.
    if (!base_ || !picture_) {
        base_.reset();
        picture_.reset();
        return;
    }
    fill_rect(base_.get(), 0, 0, w_, h_, background_);
    copy_rect(picture_.get(), base_.get(), {0, 0, w_, h_});
}

double bar_widget::length_for(double value) const {
    if (!(max_ > min_) || !std::isfinite(value))
        return 0;
    // With a range of 0 to 100, a value of 25 on a box 200 wide gives 50 pixels.
    const double f = (std::clamp(value, double(min_), double(max_)) - min_) / (max_ - min_);
    return f * (vertical_ ? h_ : w_);
}

void bar_widget::update(double length) {
    if (drawn_ && length == shown_length_)
        return;
    // Only the last filled area is restored; without this a shrinking bar would leave its old end
    // behind.
    copy_rect(picture_.get(), base_.get(), filled_rect_);
    filled_rect_ = vertical_ ? fill_rect(picture_.get(), 0, h_ - length, w_, h_, colour_)
                             : fill_rect(picture_.get(), 0, 0, length, h_, colour_);
    shown_length_ = length;
    drawn_ = true;
}

bool bar_widget::layer(const overlay_values& values, widget_layer* out) {
    if (!picture_)
        return false;
    update(length_for(shown_number(values, static_cast<int32_t>(value_), options_)));
    return whole_picture_layer(picture_.get(), x_, y_, out);
}
