/*
 * Estimates the time a task has left and formats progress figures as text, without shared state;
 * an estimate of -1 comes out of the clock as dashes.
 */
#include "render_progress.h"

#include <cstdio>

double time_left_s(double elapsed_s, double position, double total) {
    // The negated comparisons also turn away NaN.
    if (!(position > 0) || !(total >= position) || !(elapsed_s >= 0))
        return -1;
    // 30 seconds for 25 of 100 gives 30 * 75 / 25 = 90.
    return elapsed_s * (total - position) / position;
}

std::string clock_text(double seconds) {
    if (!(seconds >= 0) || seconds > 359999)
        return "--:--";
    // Rounding comes before the split, so 59.6 becomes 1:00.
    const int s = static_cast<int>(seconds + 0.5);
    char out[32];
    if (s >= 3600)
        std::snprintf(out, sizeof out, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(out, sizeof out, "%d:%02d", s / 60, s % 60);
    return out;
}

std::string percent_text(double percent) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f%%", percent);
    return out;
}

std::string video_of_text(int number, int count) {
    return "Video " + std::to_string(number) + " of " + std::to_string(count);
}
