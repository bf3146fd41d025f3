// GPS overlay provider: the once-a-second gate, jumps back, void and slow
// fixes, altitude steps, the track's end, the data-track path and fix times
// taken as UTC.
#include "gps_overlay_provider.h"
#include "nmea_fixtures.h"
#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <vector>

using namespace nmea_test;
using render_test::temp_dir;

namespace {

struct sent {
    int32_t slot;
    double number;
    int64_t seconds;
};

class recorder : public metadata_event_handler {
public:
    void on_metadata(const metadata_event* e) override {
        got.push_back({e->slot, e->slot == OVERLAY_DATETIME ? 0 : e->value.number,
                       e->slot == OVERLAY_DATETIME ? e->value.seconds : 0});
    }
    // Values of one slot in the order sent.
    std::vector<double> numbers(int32_t slot) const {
        std::vector<double> out;
        for (const sent& s : got)
            if (s.slot == slot)
                out.push_back(s.number);
        return out;
    }
    std::vector<int64_t> times() const {
        std::vector<int64_t> out;
        for (const sent& s : got)
            if (s.slot == OVERLAY_DATETIME)
                out.push_back(s.seconds);
        return out;
    }
    std::vector<sent> got;
};

// A provider on a track file and a recorder listening to it.
struct rig {
    explicit rig(const std::string& track) {
        path = dir.write("movie.gps", track);
        provider = std::make_unique<gps_overlay_provider>(path.c_str());
        provider->metadata_events().add_handler(&rec);
    }
    ~rig() { provider->metadata_events().remove_handler(&rec); }
    void tick(double seconds) {
        sync_event e;
        e.time = seconds;
        provider->on_sync(&e);
    }
    temp_dir dir;
    std::string path;
    std::unique_ptr<gps_overlay_provider> provider;
    recorder rec;
};

// n seconds of track, second i at latitude 48 + i / 1000 and 20 knots.
std::string moving_track(int n, int64_t t0 = 1300000000) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        fix f;
        f.seconds = t0 + i;
        f.latitude = 48.0 + i / 1000.0;
        f.knots = 20.0;
        out += second_of(f);
    }
    return out;
}

double latitude_of(int i) {
    return 48.0 + i / 1000.0;
}

} // namespace

TEST(gps_overlay, fix_time_is_utc_whatever_the_zone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata"}) {
        setenv("TZ", zone, 1);
        tzset();
        zgps_time t = {7, 6, 40, 0, 13, 3, 11};
        EXPECT_EQ(gps_fix_seconds(t), 1300000000) << zone;
        zgps_time summer = {12, 0, 0, 0, 1, 7, 24}; // daylight saving in both zones
        EXPECT_EQ(gps_fix_seconds(summer), 1719835200) << zone;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(gps_overlay, altitude_goes_in_steps_of_five) {
    struct {
        double in, out;
    } cases[] = {{12.9, 10}, {13, 15}, {-13, -10}, {0, 0},     {2.9, 0},
                 {3, 5},     {-3, 0},  {545, 545}, {547, 545}, {548.7, 550}};
    for (const auto& c : cases)
        EXPECT_EQ(gps_rounded_altitude(c.in), c.out) << c.in;
}

TEST(gps_overlay, sends_a_fix_once_per_second) {
    rig r(moving_track(5));
    r.tick(0.0);
    r.tick(0.4);
    r.tick(0.99);
    ASSERT_EQ(r.rec.times(), std::vector<int64_t>{1300000000});
    ASSERT_EQ(r.rec.numbers(OVERLAY_LATITUDE).size(), 1u);
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LATITUDE)[0], latitude_of(0), 1e-6);
    EXPECT_NEAR(r.rec.numbers(OVERLAY_VELOCITY).at(0), 20 * 1.852, 1e-9);
    EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE), std::vector<double>{545});
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LONGITUDE).at(0), 11.5166, 1e-6);

    r.tick(1.0);
    r.tick(1.5);
    r.tick(3.2); // a second skipped: reads two fixes forward
    EXPECT_EQ(r.rec.times(), (std::vector<int64_t>{1300000000, 1300000001, 1300000003}));
    EXPECT_EQ(r.provider->fix_index(), 3);
    // Unchanged values are not sent again: speed and altitude stay.
    EXPECT_EQ(r.rec.numbers(OVERLAY_VELOCITY).size(), 1u);
    EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE).size(), 1u);
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LATITUDE).back(), latitude_of(3), 1e-6);
}

TEST(gps_overlay, shows_the_fix_of_the_pictures_own_second) {
    // A render from inside the movie: its first tick is the GPS clock of a
    // picture well past the start, and that picture's second is shown, not
    // the track's first fix.
    rig r(moving_track(12));
    r.tick(5.2);
    r.tick(5.6); // the same second: sent once
    r.tick(7.1);
    EXPECT_EQ(r.rec.times(), (std::vector<int64_t>{1300000005, 1300000007}));
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LATITUDE).front(), latitude_of(5), 1e-6);
    // A clock a hair below a whole second is that second (time base
    // rounding), one clearly below is the second before.
    r.tick(9.9999999999);
    r.tick(9.99);
    EXPECT_EQ(r.rec.times().at(2), 1300000010);
    EXPECT_EQ(r.rec.times().at(3), 1300000009);
    // Beyond the end of the track: its last fix.
    r.tick(100.7);
    EXPECT_EQ(r.rec.times().back(), 1300000011);
}

namespace {

// One second written in the camera's order: RMC, then GGA and GSA.
std::string camera_second(const fix& f) {
    return rmc(f) + gga(f) + sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
}

} // namespace

TEST(gps_overlay, altitude_is_that_of_the_fixs_own_second) {
    // Altitudes 500, 600, 700, ...: each second's GGA, whichever order the
    // receiver writes a second's sentences in, from the first second on.
    struct order {
        const char* name;
        std::string (*second)(const fix&);
    } orders[] = {{"RMC first (the camera)", camera_second}, {"GGA first", second_of}};
    for (const order& o : orders) {
        std::string track;
        for (int i = 0; i < 4; ++i) {
            fix f;
            f.seconds += i;
            f.knots = 20;
            f.altitude = 500 + 100 * i;
            track += o.second(f);
        }
        rig r(track);
        for (double t : {0.0, 1.0, 2.0, 3.0, 4.0})
            r.tick(t);
        EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE), (std::vector<double>{500, 600, 700, 800}))
            << o.name;
        // Back to the first second: read again, still its own altitude.
        r.rec.got.clear();
        r.tick(0.5);
        EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE), std::vector<double>{500}) << o.name;
        r.rec.got.clear();
        r.tick(2.5);
        EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE), std::vector<double>{700}) << o.name;
    }

    // A second without a GGA keeps the altitude before it; a GGA of another
    // time after the RMC still belongs to its group.
    fix a;
    a.altitude = 600;
    fix b = a;
    b.seconds += 1;
    fix c = b;
    c.seconds += 1;
    c.altitude = 900;
    fix late = c;
    late.seconds -= 5; // stamped with another time
    late.altitude = 1200;
    rig r(camera_second(a) + rmc(b) + rmc(c) + gga(late));
    for (double t : {0.0, 1.0, 2.0})
        r.tick(t);
    EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE), (std::vector<double>{600, 1200}));
    EXPECT_EQ(r.rec.times().size(), 3u);
}

TEST(gps_overlay, jump_back_rereads_from_the_start) {
    rig r(moving_track(6));
    for (double t : {0.0, 1.0, 2.0, 3.0, 4.0})
        r.tick(t);
    r.rec.got.clear();
    r.tick(1.3);
    EXPECT_EQ(r.provider->fix_index(), 1);
    EXPECT_EQ(r.rec.times(), std::vector<int64_t>{1300000001});
    ASSERT_EQ(r.rec.numbers(OVERLAY_LATITUDE).size(), 1u);
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LATITUDE)[0], latitude_of(1), 1e-6);
    // Back before the first tick: the first fix.
    r.rec.got.clear();
    r.tick(-5.0);
    EXPECT_EQ(r.provider->fix_index(), 0);
    EXPECT_EQ(r.rec.times(), std::vector<int64_t>{1300000000});
    // And on forward again from there.
    r.tick(2.0);
    EXPECT_EQ(r.provider->fix_index(), 2);
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LATITUDE).back(), latitude_of(2), 1e-6);
}

TEST(gps_overlay, void_fix_sends_zero_speed_and_altitude) {
    fix a;
    a.knots = 30;
    a.altitude = 612;
    fix v = a;
    v.seconds += 1;
    v.status = 'V';
    v.latitude = 48.5;
    rig r(second_of(a) + second_of(v));
    r.tick(0);
    r.tick(1);
    EXPECT_EQ(r.rec.numbers(OVERLAY_VELOCITY).back(), 0.0);
    EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE), (std::vector<double>{610, 0}));
    // Position as the parser read it from the void sentence.
    EXPECT_NEAR(r.rec.numbers(OVERLAY_LATITUDE).back(), 48.5, 1e-6);
}

TEST(gps_overlay, slow_fix_a_second_later_shows_zero) {
    fix a;
    a.knots = 20;
    fix slow = a;
    slow.seconds += 1;
    slow.knots = 2.0; // 3.7 km/h
    fix gap = slow;
    gap.seconds += 5; // not one second later: its speed counts
    rig r(second_of(a) + second_of(slow) + second_of(gap));
    r.tick(0);
    r.tick(1);
    EXPECT_EQ(r.rec.numbers(OVERLAY_VELOCITY).back(), 0.0);
    EXPECT_TRUE(r.provider->stationary());
    r.tick(2);
    EXPECT_NEAR(r.rec.numbers(OVERLAY_VELOCITY).back(), 2.0 * 1.852, 1e-9);
    EXPECT_FALSE(r.provider->stationary());
}

TEST(gps_overlay, riding_on_after_a_stop_is_moving_again) {
    // 20 knots, one second at 1 knot (a stop at a junction), then on at 20
    // knots, climbing 10 m a second, in the camera's order (RMC, GGA). Once
    // moving again every second's altitude goes out, and a fix lost after
    // the stop shows altitude 0.
    const double knots[] = {20, 1, 20, 20, 20, 20, 20};
    std::string track;
    for (int i = 0; i < 7; ++i) {
        fix f;
        f.seconds += i;
        f.knots = knots[i];
        f.altitude = 500 + 10 * i;
        if (i == 6)
            f.status = 'V';
        track += camera_second(f);
    }
    rig r(track);
    std::vector<bool> still;
    for (int t = 0; t < 7; ++t) {
        r.tick(t);
        still.push_back(r.provider->stationary());
    }
    EXPECT_EQ(still, (std::vector<bool>{false, true, false, false, false, false, false}));
    EXPECT_EQ(r.rec.numbers(OVERLAY_ALTITUDE),
              (std::vector<double>{500, 510, 520, 530, 540, 550, 0}));
    EXPECT_EQ(r.rec.numbers(OVERLAY_VELOCITY), (std::vector<double>{20 * 1.852, 0, 20 * 1.852, 0}));
}

TEST(gps_overlay, last_fix_repeats_after_the_end) {
    rig r(moving_track(3));
    for (double t : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0})
        r.tick(t);
    const std::vector<int64_t> times = r.rec.times();
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[2], 1300000002);
    EXPECT_EQ(times[3], 1300000002);
    EXPECT_EQ(times[5], 1300000002);
    EXPECT_EQ(r.provider->fix_index(), 2);
}

TEST(gps_overlay, without_a_track_stays_silent) {
    temp_dir dir;
    // A FIFO named like the track is no track (opening it would wait for a
    // writer and hold up the render).
    const std::string fifo = dir.file("fifo.gps");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* path :
         {static_cast<const char*>(nullptr), "", "/nonexistent/movie.gps", fifo.c_str()}) {
        gps_overlay_provider p(path);
        recorder rec;
        p.metadata_events().add_handler(&rec);
        sync_event e;
        e.time = 0;
        p.on_sync(&e);
        e.time = 1;
        p.on_sync(&e);
        p.metadata_events().remove_handler(&rec);
        EXPECT_FALSE(p.has_track());
        EXPECT_TRUE(rec.got.empty());
    }
    // A file of noise holds no fix: nothing to send either.
    rig r("garbage without sentences\n$GPXYZ,1,2*00\r\n");
    r.tick(0);
    r.tick(1);
    EXPECT_TRUE(r.rec.got.empty());
}

namespace {

void text_event(gps_overlay_provider& p, const std::string& text) {
    gps_event e;
    std::snprintf(e.text, sizeof e.text, "%s", text.c_str());
    p.on_gps(&e);
}

} // namespace

TEST(gps_overlay, data_track_text_sends_every_event) {
    gps_overlay_provider p(nullptr);
    recorder rec;
    p.metadata_events().add_handler(&rec);
    fix f;
    f.knots = 20;
    f.altitude = 123.4;
    // The camera's order: RMC, GGA, then GSA last.
    text_event(p, rmc(f) + gga(f) + sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    text_event(p, gga(f)); // the same second again: no gate on this path
    EXPECT_EQ(rec.times(), (std::vector<int64_t>{1300000000, 1300000000}));
    EXPECT_EQ(rec.numbers(OVERLAY_ALTITUDE), std::vector<double>{125});
    EXPECT_NEAR(rec.numbers(OVERLAY_VELOCITY).at(0), 37.04, 1e-9);

    // A slow fix one second later: stationary, speed 0, even with the GGA
    // after the RMC in the same sample.
    fix slow = f;
    slow.seconds += 1;
    slow.knots = 1;
    text_event(p, rmc(slow) + gga(slow));
    EXPECT_TRUE(p.stationary());
    EXPECT_EQ(rec.numbers(OVERLAY_VELOCITY).back(), 0.0);
    // Fast again: moving.
    fix fast = slow;
    fast.seconds += 1;
    fast.knots = 15;
    text_event(p, rmc(fast));
    EXPECT_FALSE(p.stationary());
    EXPECT_NEAR(rec.numbers(OVERLAY_VELOCITY).back(), 15 * 1.852, 1e-9);

    // Text without RMC or GGA sends nothing; a void fix zeroes speed.
    rec.got.clear();
    text_event(p, sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    EXPECT_TRUE(rec.got.empty());
    fix v = fast;
    v.seconds += 1;
    v.status = 'V';
    text_event(p, rmc(v));
    EXPECT_EQ(rec.numbers(OVERLAY_VELOCITY), std::vector<double>{0.0});
    EXPECT_EQ(rec.numbers(OVERLAY_ALTITUDE), std::vector<double>{0.0});
    p.metadata_events().remove_handler(&rec);
}

TEST(gps_overlay, stationary_altitude_goes_out_every_fifth_fix) {
    gps_overlay_provider p(nullptr);
    recorder rec;
    p.metadata_events().add_handler(&rec);
    fix f;
    f.knots = 0.5;
    text_event(p, rmc(f) + gga(f)); // first fix: not yet a second after anything
    for (int i = 1; i <= 11; ++i) {
        f.seconds += 1;
        f.altitude = 545 + 5 * i; // changes every second
        text_event(p, rmc(f) + gga(f));
    }
    // Standing still, the altitude is updated on the first still fix and
    // then on every fifth.
    const std::vector<double> alt = rec.numbers(OVERLAY_ALTITUDE);
    EXPECT_EQ(alt, (std::vector<double>{545, 550, 575, 600}));
    p.metadata_events().remove_handler(&rec);
}
