#include "track_time.h"

#include <cmath>

namespace {

// A microsecond of GPS clock: less than any two pictures lie apart, more
// than the rounding of any time base conversion.
constexpr double k_clock_slack_s = 1e-6;
// Beyond this a double no longer holds whole seconds exactly.
constexpr double k_clock_limit_s = 9007199254740992.0; // 2^53

} // namespace

double track_clock_at_ms(double ms_since_movie_start) {
    return ms_since_movie_start / k_track_second_ms;
}

int64_t track_second_of_clock(double clock_s) {
    if (std::isnan(clock_s))
        return 0;
    if (clock_s >= k_clock_limit_s)
        return static_cast<int64_t>(k_clock_limit_s);
    if (clock_s <= -k_clock_limit_s)
        return -static_cast<int64_t>(k_clock_limit_s);
    return static_cast<int64_t>(std::floor(clock_s + k_clock_slack_s));
}

int64_t track_second_at_ms(double ms_since_movie_start) {
    return track_second_of_clock(track_clock_at_ms(ms_since_movie_start));
}

double track_second_start_ms(int64_t second) {
    return static_cast<double>(second) * k_track_second_ms;
}
