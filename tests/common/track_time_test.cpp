// Track time: recording times to track seconds on the camera's GPS clock,
// agreeing with the sync ticks' clock, and back.
#include "track_time.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(track_time, recording_times_to_track_seconds) {
    struct {
        double ms;
        int64_t second;
    } cases[] = {
        {0, 0},
        {979, 0},
        {979.9, 0},
        {980, 1},
        {4900, 5},
        {10000, 10},
        {19599, 19},
        {19600, 20},
        {20000, 20},
        {29967, 30},
        {58800, 60},
        {3600000, 3673},
        {-0.5, -1},
        {-980, -1},
        {-981, -2},
        {1e300, int64_t{1} << 53},
        {-1e300, -(int64_t{1} << 53)},
        {NAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(track_second_at_ms(c.ms), c.second) << c.ms;
}

TEST(track_time, agrees_with_the_sync_clock_of_every_time_base) {
    // The provider's tick for a picture is its time in seconds x 60 / 58.8;
    // whatever the stream's time base, the tick and the recording time name
    // the same second, also for pictures exactly on a second's start.
    for (const int den : {1000, 600, 30000, 90000, 44100}) {
        for (int64_t ts = 0; ts < int64_t{den} * 120; ts += den >= 30000 ? 7 : 1) {
            const double ms = static_cast<double>(ts) * (1.0 / den) * 1000.0;
            const double tick = ms / 1000.0 * (60.0 / 58.8);
            ASSERT_EQ(track_second_of_clock(tick), track_second_at_ms(ms)) << ts << "/" << den;
        }
    }
    // 4.9 s at 90 kHz lies on the start of second 5.
    EXPECT_EQ(track_second_at_ms(441000 * (1.0 / 90000) * 1000.0), 5);
}

TEST(track_time, a_second_starts_where_the_one_before_ends) {
    for (int64_t second : {int64_t{0}, int64_t{1}, int64_t{5}, int64_t{59}, int64_t{3600}}) {
        const double start = track_second_start_ms(second);
        EXPECT_EQ(track_second_at_ms(start), second);
        EXPECT_EQ(track_second_at_ms(start - 1), second - 1);
        EXPECT_EQ(track_second_at_ms(track_second_start_ms(second + 1) - 1), second);
    }
    EXPECT_DOUBLE_EQ(track_clock_at_ms(58800), 60.0);
}
