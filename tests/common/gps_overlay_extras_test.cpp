// GPS overlay provider beyond the camera's five values: the unrounded
// altitude, the heading, the distance, elapsed time and average speed, and
// the track's offset against the pictures, for a track file and for a
// QuickTime recording made by make-recording, before and past the track's
// ends, with jumps back and forward.
#include "gps_overlay_provider.h"
#include "media_fixtures.h"
#include "movie_track.h"
#include "nmea_fixtures.h"
#include "render_fixtures.h"
#include "track_time.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace nmea_test;
using render_test::temp_dir;

namespace {

// The slots as the combiner holds them: each event's value stored, so what
// a picture would show after any run of ticks.
class slots : public metadata_event_handler {
public:
    void on_metadata(const metadata_event* e) override {
        if (e->slot == OVERLAY_DATETIME)
            values.set_seconds(e->value.seconds);
        else
            values.set_number(e->slot, e->value.number);
        sent[e->slot].push_back(e->slot == OVERLAY_DATETIME ? double(e->value.seconds)
                                                            : e->value.number);
    }
    overlay_values values;
    std::map<int32_t, std::vector<double>> sent;
};

struct rig {
    rig(const std::string& track, const overlay_options& options = {}) {
        path = dir.write("movie.gps", track);
        provider = std::make_unique<gps_overlay_provider>(path.c_str(), options);
        provider->metadata_events().add_handler(&got);
    }
    ~rig() { provider->metadata_events().remove_handler(&got); }
    // A tick for the picture at ms milliseconds, as the movie provider sends it.
    void picture(double ms) {
        sync_event e;
        e.time = track_clock_at_ms(ms);
        e.ms = ms;
        provider->on_sync(&e);
    }
    temp_dir dir;
    std::string path;
    std::unique_ptr<gps_overlay_provider> provider;
    slots got;
};

constexpr int64_t T0 = 1300000000;
// A thousandth of a degree of latitude on the mean earth radius.
constexpr double MILLIDEGREE_M = 111.19508;

// n seconds riding north, second i at latitude 48 + i / 1000, speed i + 10
// knots: each fix tells itself apart by its position, speed and time.
std::string north_track(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        fix f;
        f.seconds = T0 + i;
        f.latitude = 48.0 + i / 1000.0;
        f.knots = i + 10;
        out += rmc(f) + gga(f);
    }
    return out;
}

} // namespace

TEST(gps_overlay_extras, altitude_heading_distance_elapsed_and_average) {
    // North a thousandth of a degree a second; the third second has no
    // course (the heading stays), the fourth is a lost fix (no distance to
    // or from it: the fifth is measured from the third). The fifth comes
    // 15 s after the first, so the loss is longer than the overlay bridges
    // (overlay_track.h) and stays as logged.
    struct second {
        double altitude, course;
        char status;
    } seconds[] = {
        {100.4, 10, 'A'}, {101.6, 20, 'A'}, {99.2, -1, 'A'}, {0, 350, 'V'}, {-12.3, 30, 'A'}};
    std::string track;
    for (int i = 0; i < 5; ++i) {
        fix f;
        f.seconds = T0 + (i == 4 ? 15 : i);
        f.latitude = 48.0 + i / 1000.0;
        f.altitude = seconds[i].altitude;
        f.course = seconds[i].course;
        f.status = seconds[i].status;
        track += rmc(f) + gga(f);
    }
    rig r(track);
    struct shown {
        double raw_altitude, heading, distance, elapsed;
    } expected[] = {{100.4, 10, 0, 0},
                    {101.6, 20, MILLIDEGREE_M, 1},
                    {99.2, 20, 2 * MILLIDEGREE_M, 2},
                    {0, 20, 2 * MILLIDEGREE_M, 3},
                    {-12.3, 30, 4 * MILLIDEGREE_M, 15}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        r.picture(i * 980.0 + 10);
        const overlay_values& v = r.got.values;
        EXPECT_NEAR(v.number(OVERLAY_RAW_ALTITUDE), expected[i].raw_altitude, 1e-9);
        EXPECT_EQ(v.number(OVERLAY_HEADING), expected[i].heading);
        EXPECT_NEAR(v.number(OVERLAY_DISTANCE), expected[i].distance, 0.5);
        EXPECT_EQ(v.number(OVERLAY_ELAPSED), expected[i].elapsed);
        const double average =
            expected[i].elapsed > 0 ? expected[i].distance / expected[i].elapsed * 3.6 : 0;
        EXPECT_NEAR(v.number(OVERLAY_AVERAGE), average, 0.5);
    }
    // A heading that did not change is not sent again.
    EXPECT_EQ(r.got.sent[OVERLAY_HEADING], (std::vector<double>{10, 20, 30}));
    // The camera's values are as without the extras: the rounded altitude.
    EXPECT_EQ(r.got.sent[OVERLAY_ALTITUDE], (std::vector<double>{100, 0, -10}));
}

TEST(gps_overlay_extras, great_circle_and_course_field) {
    EXPECT_NEAR(gps_great_circle_metres(48, 11, 48.001, 11), MILLIDEGREE_M, 1e-3);
    // A quarter of the equator.
    EXPECT_NEAR(gps_great_circle_metres(0, 0, 0, 90), 10007557.2, 1);
    EXPECT_EQ(gps_great_circle_metres(47.5, 8.25, 47.5, 8.25), 0);
    struct {
        const char* body;
        bool has;
    } cases[] = {
        {"GPRMC,093000.000,A,4807.038,N,01131.000,E,22.4,84.4,230394,003.1,W*6A", true},
        {"GPRMC,093000.000,A,4807.038,N,01131.000,E,22.4,,230394,003.1,W*6A", false},
        {"GPRMC,093000.000,A,4807.038,N,01131.000,E,22.4,0.0,230394,,,A*6A", true},
        {"GPRMC,093000.000,V,,,,,,*6A", false},
        {"GPRMC,093000.000,V,,,,,,,*6A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gps_rmc_has_course(c.body, std::strlen(c.body)), c.has) << c.body;
}

TEST(gps_overlay_extras, offset_shows_the_fix_of_the_shifted_time) {
    // Track second n is shown from n x 980 ms of recording on; the picture
    // at t shows the fix of t - offset.
    struct {
        int32_t offset_tenths;
        double picture_ms;
        int fix;
    } cases[] = {
        {0, 5500, 5},     // 5.612 s of track
        {20, 5500, 3},    // 3500 ms: 3.57
        {-25, 5500, 8},   // 8000 ms: 8.16
        {1, 1000, 0},     // 900 ms: a tenth moves it back a second here
        {-1, 900, 1},     // 1000 ms
        {100, 5500, 0},   // before the track's start: its first fix
        {6000, 11000, 0}, // the limit
        {-100, 5500, 11}, // past its end: the last
        {-6000, 0, 11},   // the limit the other way
        {-20, 8000, 10},  // 10000 ms: 10.2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_tenths << " at " << c.picture_ms);
        overlay_options o;
        o.offset_tenths = c.offset_tenths;
        rig r(north_track(12), o);
        r.picture(c.picture_ms);
        EXPECT_EQ(r.got.values.seconds(), T0 + c.fix);
        EXPECT_NEAR(r.got.values.number(OVERLAY_LATITUDE), 48.0 + c.fix / 1000.0, 1e-6);
        EXPECT_NEAR(r.got.values.number(OVERLAY_VELOCITY), (c.fix + 10) * 1.852, 1e-9);
        EXPECT_EQ(r.got.values.number(OVERLAY_ELAPSED), c.fix);
        EXPECT_NEAR(r.got.values.number(OVERLAY_DISTANCE), c.fix * MILLIDEGREE_M, 0.5);
    }
}

TEST(gps_overlay_extras, jumps_give_what_playing_forward_gives) {
    // A ride with turns, a stop and a lost fix: every second's values after
    // jumps back and forward are those of playing through to that second.
    std::string track;
    for (int i = 0; i < 20; ++i) {
        fix f;
        f.seconds = T0 + i;
        f.latitude = 48.0 + (i < 10 ? i : 10 + (i - 10) / 2.0) / 1000.0;
        f.longitude = 11.5 + (i % 3) / 2000.0;
        f.knots = i == 7 ? 0.5 : 15;
        f.course = i == 12 ? -1 : i * 17.0;
        f.status = i == 14 ? 'V' : 'A';
        f.altitude = 500 + i;
        track += rmc(f) + gga(f);
    }
    for (int32_t offset : {0, 15, -35}) {
        SCOPED_TRACE(offset);
        overlay_options o;
        o.offset_tenths = offset;
        rig forward(track, o);
        std::vector<overlay_values> played;
        for (int i = 0; i < 24; ++i) {
            forward.picture(i * 1000.0 + 100);
            played.push_back(forward.got.values);
        }
        rig jumping(track, o);
        for (int i : {15, 3, 12, 19, 0, 23, 8, 7, 16, 2}) {
            jumping.picture(i * 1000.0 + 100);
            for (int32_t slot : {OVERLAY_HEADING, OVERLAY_DISTANCE, OVERLAY_ELAPSED,
                                 OVERLAY_AVERAGE, OVERLAY_LATITUDE, OVERLAY_LONGITUDE})
                EXPECT_EQ(jumping.got.values.number(slot), played[size_t(i)].number(slot))
                    << "second " << i << " slot " << slot;
            EXPECT_EQ(jumping.got.values.seconds(), played[size_t(i)].seconds()) << i;
        }
        EXPECT_GT(played[19].number(OVERLAY_DISTANCE), 10 * MILLIDEGREE_M);
    }
}

namespace {

// A QuickTime recording and the same ride as a .trm's track file: fix n of
// the track is the movie's sample n.
class quicktime_offset : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new temp_dir();
        mov_ = dir_->file("ride.mov");
        ASSERT_TRUE(media_test::make_recording(mov_, 6));
        ASSERT_TRUE(media_test::make_recording(dir_->file("same.trm"), 6));
        track_ = dir_->file("same.gps");
        // The fixes' times and latitudes, from the track file.
        const std::string text = render_test::read_file(track_);
        zgps_parser p;
        zgps_init(&p);
        for (char c : text)
            if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC) {
                times_.push_back(gps_fix_seconds(p.rmc.time));
                latitudes_.push_back(p.rmc.latitude);
            }
        ASSERT_EQ(times_.size(), 6u);
    }
    static void TearDownTestSuite() { delete dir_; }

    static temp_dir* dir_;
    static std::string mov_;
    static std::string track_;
    static std::vector<int64_t> times_;
    static std::vector<double> latitudes_;
};

temp_dir* quicktime_offset::dir_ = nullptr;
std::string quicktime_offset::mov_;
std::string quicktime_offset::track_;
std::vector<int64_t> quicktime_offset::times_;
std::vector<double> quicktime_offset::latitudes_;

struct movie_rig {
    movie_rig(const std::string& movie, int32_t offset_tenths) {
        overlay_options o;
        o.offset_tenths = offset_tenths;
        // A track file path as the engine gives it: not read for a movie.
        provider = std::make_unique<gps_overlay_provider>("/nonexistent/ride.gps", o, movie);
        provider->metadata_events().add_handler(&got);
    }
    ~movie_rig() { provider->metadata_events().remove_handler(&got); }
    void picture(double ms) {
        sync_event e;
        e.time = track_clock_at_ms(ms);
        e.ms = ms;
        provider->on_sync(&e);
    }
    void sample(const std::string& text) {
        gps_event e;
        std::snprintf(e.text, sizeof e.text, "%s", text.c_str());
        provider->on_gps(&e);
    }
    std::unique_ptr<gps_overlay_provider> provider;
    slots got;
};

} // namespace

TEST_F(quicktime_offset, pictures_show_the_sample_of_the_shifted_time) {
    // Samples lie at whole seconds of the movie (not of the track clock).
    struct {
        int32_t offset_tenths;
        double picture_ms;
        size_t fix;
    } cases[] = {
        {20, 4500, 2},   // 2500 ms
        {-15, 1500, 3},  // 3000 ms: the sample of that time itself
        {5, 1499, 0},    // 999 ms
        {5, 1500, 1},    // 1000 ms
        {100, 4500, 0},  // before the first sample: the first
        {-100, 4500, 5}, // past the last: the last
        {-6000, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_tenths << " at " << c.picture_ms);
        movie_rig r(mov_, c.offset_tenths);
        ASSERT_TRUE(r.provider->serves_by_time());
        r.picture(c.picture_ms);
        EXPECT_EQ(r.got.values.seconds(), times_[c.fix]);
        EXPECT_NEAR(r.got.values.number(OVERLAY_LATITUDE), latitudes_[c.fix], 1e-9);
        EXPECT_EQ(r.got.values.number(OVERLAY_ELAPSED), double(c.fix));
        // Samples as they arrive are the pictures' own: not shown.
        r.sample(render_test::read_file(track_).substr(0, 200));
        EXPECT_EQ(r.got.values.seconds(), times_[c.fix]);
    }
}

TEST_F(quicktime_offset, agrees_with_the_track_file_through_jumps) {
    // The same ride as a track file, with the same offset: each picture of a
    // jumping preview shows the values of the same fix, and the distance
    // after a jump back is the one playing forward reached.
    for (int32_t offset : {12, -21}) {
        SCOPED_TRACE(offset);
        movie_rig movie(mov_, offset);
        overlay_options o;
        o.offset_tenths = offset;
        rig file(render_test::read_file(track_), o);
        std::map<int64_t, overlay_values> forward;
        for (double ms = 0; ms < 6000; ms += 1000.0 / 30) {
            movie.picture(ms);
            forward[movie.got.values.seconds()] = movie.got.values;
        }
        for (double ms : {5000.0, 1200.0, 3900.0, 200.0, 5900.0, 2500.0}) {
            movie.picture(ms);
            const overlay_values& v = movie.got.values;
            ASSERT_TRUE(forward.count(v.seconds()));
            for (int32_t slot : {OVERLAY_DISTANCE, OVERLAY_HEADING, OVERLAY_VELOCITY,
                                 OVERLAY_RAW_ALTITUDE, OVERLAY_AVERAGE})
                EXPECT_EQ(v.number(slot), forward[v.seconds()].number(slot)) << ms << " " << slot;
            // The track file's fix of the same time has the same distance.
            file.picture(double(v.seconds() - times_[0]) * 980 + 10 + offset * 100);
            EXPECT_EQ(file.got.values.seconds(), v.seconds());
            EXPECT_NEAR(file.got.values.number(OVERLAY_DISTANCE), v.number(OVERLAY_DISTANCE), 1e-6);
        }
    }
}

TEST_F(quicktime_offset, without_an_offset_the_samples_arrive_with_their_pictures) {
    // A render from 3 s in: the first sample seen is the fourth, but the
    // distance and time count from the movie's first fix.
    movie_rig r(mov_, 0);
    EXPECT_FALSE(r.provider->serves_by_time());
    r.picture(3100); // ticks do nothing here
    EXPECT_TRUE(r.got.sent.empty());
    std::vector<movie_sample> samples;
    ASSERT_EQ(read_movie_samples(mov_, &samples), movie_track_result::read);
    ASSERT_EQ(samples.size(), 6u);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_NEAR(samples[i].ms, i * 1000.0, 0.5) << i;
    r.sample(samples[3].text);
    EXPECT_EQ(r.got.values.seconds(), times_[3]);
    EXPECT_EQ(r.got.values.number(OVERLAY_ELAPSED), 3);
    rig file(render_test::read_file(track_));
    file.picture(3 * 980 + 10);
    EXPECT_NEAR(r.got.values.number(OVERLAY_DISTANCE), file.got.values.number(OVERLAY_DISTANCE),
                1e-6);
    EXPECT_GT(r.got.values.number(OVERLAY_DISTANCE), 10);
}
