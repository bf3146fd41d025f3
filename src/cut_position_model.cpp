/*
 * Keeps dragged markers within their rules and formats times; a refused drag leaves the old value.
 */
#include "cut_position_model.h"

#include <cstdio>

std::string format_hms(int64_t ms) {
    // Part seconds are dropped: 3725999 ms gives 3725 s, "01:02:05".
    const int64_t seconds = ms > 0 ? ms / 1000 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

bool cut_position_model::drag_start(double value) {
    // With the end at 80 and a distance of 5, 75 is taken and 76 refused.
    if (value < 0 || value >= end_ || value > end_ - min_distance_)
        return false;
    start_ = value;
    return true;
}

bool cut_position_model::drag_end(double value) {
    if (value <= start_ || value > 100 || value < start_ + min_distance_)
        return false;
    end_ = value;
    return true;
}

bool cut_position_model::drag_position(double value) {
    if (value < 0)
        return false;
    position_ = value > 100 ? 100 : value;
    return true;
}
