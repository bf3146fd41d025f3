/*
 * Checks the texts and the time estimate of a render's progress display against fixed values,
 * including input from which nothing can be told.
 */
#include "render_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(RenderProgress, TimeLeftAtThePaceSoFar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        double elapsed, position, total, left;
    };
    // Expected values follow elapsed * (total - position) / position, so 10 * 750 / 250 = 30; -1
    // stands for no estimate, which differs from 0, nothing left.
    const row rows[] = {
        {10, 250, 1000, 30}, // a quarter in 10 s: 30 s to go
        {4, 500, 1000, 4},   // half way
        {7, 1000, 1000, 0},  // done
        {0, 100, 1000, 0},   // no time has passed yet
        {3, 0, 1000, -1},    // nothing done: cannot be told
        {3, -5, 1000, -1},   // nonsense positions
        {3, 1200, 1000, -1}, // past the total
        {3, 500, 0, -1},     // no total
        {-1, 500, 1000, -1}, // a clock that went back
        {3, nan, 1000, -1},  {3, 500, nan, -1},
    };
    // A NaN result would fail here too, since NaN equals nothing, not even -1.
    for (const row& r : rows)
        EXPECT_DOUBLE_EQ(time_left_s(r.elapsed, r.position, r.total), r.left)
            << r.elapsed << " s, " << r.position << " of " << r.total;
}

TEST(RenderProgress, ClockTextsAsTheRendererPrintsThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        double seconds;
        const char* text;
    };
    // Seconds round to the nearest before the split, so 59.5 carries into 1:00. The limit applies
    // before rounding: 359999.1 gives dashes though it would round to 99:59:59.
    const row rows[] = {
        {0, "0:00"},       {0.4, "0:00"},        {0.5, "0:01"},       {59.4, "0:59"},
        {59.5, "1:00"},    {65, "1:05"},         {3599, "59:59"},     {3599.5, "1:00:00"},
        {3661, "1:01:01"}, {359999, "99:59:59"}, {359999.1, "--:--"}, {-1, "--:--"},
        {nan, "--:--"},    {1e300, "--:--"},
    };
    for (const row& r : rows)
        EXPECT_EQ(clock_text(r.seconds), r.text) << r.seconds;
}

// One decimal, rounded rather than cut: 41.96 gives 42.0, not 41.9. Video numbers are printed as
// passed, so callers count from 1.
TEST(RenderProgress, PercentAndVideoTexts) {
    EXPECT_EQ(percent_text(0), "0.0%");
    EXPECT_EQ(percent_text(41.96), "42.0%");
    EXPECT_EQ(percent_text(33.3), "33.3%");
    EXPECT_EQ(percent_text(100), "100.0%");
    EXPECT_EQ(video_of_text(1, 1), "Video 1 of 1");
    EXPECT_EQ(video_of_text(2, 12), "Video 2 of 12");
}
