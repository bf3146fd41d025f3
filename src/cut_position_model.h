// cut_position_model: the values behind the trim bar (cut_position_select):
// the start and end of the cut and the playing position, as percentages of
// the movie's duration, and the rules a dragged marker must keep. Also the
// "hh:mm:ss" form the trim bar and the edit page show times in.
//
// Threading: any single thread (the GUI thread in the program).
// Ownership: plain values.
#pragma once

#include <cstdint>
#include <string>

// Whole hours, minutes and seconds of `ms` as "%02d:%02d:%02d"; zero and
// negative times read "00:00:00".
std::string format_hms(int64_t ms);

class cut_position_model {
public:
    double start() const { return start_; }
    double end() const { return end_; }
    double position() const { return position_; }
    double min_distance() const { return min_distance_; }

    // Set by the program (no rules apply).
    void set_start_end(double start, double end) {
        start_ = start;
        end_ = end;
    }
    void set_position(double position) { position_ = position; }
    void set_min_distance(double percent) { min_distance_ = percent; }

    // A dragged start: at least 0, below the end and at least the minimum
    // distance before it. True when taken.
    bool drag_start(double value);
    // A dragged end: above the start, at most 100 and at least the minimum
    // distance after the start.
    bool drag_end(double value);
    // A dragged position: above 100 becomes 100, below 0 is refused.
    bool drag_position(double value);

private:
    double start_ = 0;
    double end_ = 100;
    double position_ = 0;
    double min_distance_ = 0;
};
