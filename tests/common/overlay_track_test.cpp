// The overlay's form of a track: the camera's own tracks with fix losses of
// 0, 3, 10 and 11 seconds (void seconds and seconds not written) and a 1 Hz
// track with a repeated time, through the track file and a QuickTime movie's
// data track, checked on the overlay's values second by second (against the
// ride, or against the track as the plain reader reads it where nothing is
// bridged), the route's points and a decoded render; logs of 2, 5 and 10
// fixes a second against the 1 Hz log of the same ride; an imported track's
// seconds not written bridged, and its points before the recording's start
// under an offset.
#include "gps_overlay_provider.h"
#include "imported_track.h"
#include "movie_probe.h"
#include "nmea_fixtures.h"
#include "overlay_track.h"
#include "render_media.h"
#include "ride_track.h"
#include "temp_dir.h"
#include "track_time.h"
#include "video_processing_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

using namespace render_media_test;

namespace {

constexpr int64_t T0 = 1300000000; // 2011-03-13 07:06:40 UTC
constexpr double KMH_PER_KNOT = 1.852;
constexpr int RIDE = 30;      // seconds of a test ride
constexpr int LOSS_FROM = 10; // its first second without a fix

// Second i of the test ride: every value differs from second to second and
// runs linearly, so a bridged second must come out as the ride itself.
nmea_test::fix ride_fix(int i) {
    nmea_test::fix f;
    f.seconds = T0 + i;
    f.latitude = 48.0 + i * 0.0005;
    f.longitude = 11.5 + i * 0.0002;
    f.knots = 20.0 + i;
    f.altitude = 500.0 + 2 * i;
    return f;
}

enum class loss_kind { void_fixes, not_written, repeated_time };

// The camera's track of the ride with `lost` seconds from LOSS_FROM on
// without a fix: void RMCs (status V, as the camera writes them with the
// receiver's last position) or no sentences at all; or, repeated_time, with
// `lost` fixes from LOSS_FROM on stamped a second early (a receiver's
// glitch: the first of them has the time of the fix before). The camera
// writes its GGA after the RMC; rmc_first unset writes it before.
std::string camera_track(int lost, loss_kind kind = loss_kind::void_fixes, bool rmc_first = true) {
    std::string out;
    for (int i = 0; i < RIDE; ++i) {
        nmea_test::fix f = ride_fix(i);
        const bool in_loss = i >= LOSS_FROM && i < LOSS_FROM + lost;
        if (in_loss && kind == loss_kind::not_written)
            continue;
        if (in_loss && kind == loss_kind::repeated_time) {
            f.seconds -= 1;
        } else if (in_loss) {
            f = ride_fix(LOSS_FROM - 1);
            f.seconds = T0 + i;
            f.status = 'V';
            f.quality = 0;
        }
        out += rmc_first ? nmea_test::rmc(f) + nmea_test::gga(f)
                         : nmea_test::gga(f) + nmea_test::rmc(f);
        out += nmea_test::sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    }
    return out;
}

// What the overlay shows at a second: each slot's latest value.
using shown = std::array<double, OVERLAY_SLOTS>;

class values : public metadata_event_handler {
public:
    void on_metadata(const metadata_event* e) override {
        now[size_t(e->slot)] =
            e->slot == OVERLAY_DATETIME ? double(e->value.seconds) : e->value.number;
    }
    shown now{};
};

// The overlay's values at each of the first `seconds` track seconds of a
// track file.
std::vector<shown> file_values(const std::string& path, int seconds, bool* made_over = nullptr,
                               const overlay_options& options = {}, int64_t lead = 0) {
    gps_overlay_provider provider(path.c_str(), options, std::string(), lead);
    if (made_over)
        *made_over = provider.made_over();
    values v;
    provider.metadata_events().add_handler(&v);
    std::vector<shown> out;
    for (int s = 0; s < seconds; ++s) {
        sync_event e;
        e.time = s + 0.5;
        e.ms = e.time * k_track_second_ms;
        provider.on_sync(&e);
        out.push_back(v.now);
    }
    provider.metadata_events().remove_handler(&v);
    return out;
}

// The same for a QuickTime movie's data track, as a render drives it: the
// samples as they arrive, or the ticks when the provider serves by time.
std::vector<shown> movie_values(const std::string& movie, int seconds, bool* made_over) {
    gps_overlay_provider provider("", {}, movie);
    *made_over = provider.made_over();
    EXPECT_EQ(provider.serves_by_time(), provider.made_over());
    std::vector<movie_sample> samples;
    EXPECT_EQ(read_movie_samples(movie, &samples), movie_track_result::read);
    values v;
    provider.metadata_events().add_handler(&v);
    std::vector<shown> out;
    for (int s = 0; s < seconds; ++s) {
        // make-recording puts sample s at s seconds of the movie.
        if (provider.serves_by_time()) {
            sync_event e;
            e.ms = 1000.0 * s + 500;
            e.time = track_clock_at_ms(e.ms);
            provider.on_sync(&e);
        } else if (size_t(s) < samples.size()) {
            gps_event e;
            std::snprintf(e.text, sizeof e.text, "%s", samples[size_t(s)].text.c_str());
            provider.on_gps(&e);
        }
        out.push_back(v.now);
    }
    provider.metadata_events().remove_handler(&v);
    return out;
}

// Checks the values of second s against fix i of the ride.
void expect_fix(const shown& got, int i, const char* where, int s) {
    const nmea_test::fix f = ride_fix(i);
    SCOPED_TRACE(testing::Message() << where << " second " << s << " (fix " << i << ")");
    EXPECT_NEAR(got[OVERLAY_VELOCITY], f.knots * KMH_PER_KNOT, 0.02);
    EXPECT_NEAR(got[OVERLAY_LATITUDE], f.latitude, 2e-6);
    EXPECT_NEAR(got[OVERLAY_LONGITUDE], f.longitude, 2e-6);
    EXPECT_NEAR(got[OVERLAY_RAW_ALTITUDE], f.altitude, 0.051);
    EXPECT_EQ(got[OVERLAY_ALTITUDE], gps_rounded_altitude(f.altitude));
    EXPECT_EQ(got[OVERLAY_DATETIME], double(T0 + i));
    EXPECT_EQ(got[OVERLAY_ELAPSED], double(i));
}

struct loss_case {
    int lost;
    loss_kind kind;
    bool bridged; // the overlay interpolates the loss
};

// Only void seconds are bridged in the camera's own tracks: seconds not
// written stay left out, and a repeated time keeps its fix, so that every
// fix stays the track second the clipper and the text track count it.
const loss_case k_losses[] = {
    {0, loss_kind::void_fixes, false},    {3, loss_kind::void_fixes, true},
    {10, loss_kind::void_fixes, true},    {11, loss_kind::void_fixes, false},
    {3, loss_kind::not_written, false},   {10, loss_kind::not_written, false},
    {11, loss_kind::not_written, false},  {1, loss_kind::repeated_time, false},
    {3, loss_kind::repeated_time, false},
};

const char* kind_name(loss_kind k) {
    return k == loss_kind::void_fixes    ? "void"
           : k == loss_kind::not_written ? "unwritten"
                                         : "repeated";
}

// The overlay's values the track gave before it was ever made over: track
// second s is the plain reader's point s (ride_track.h: its sentences as
// logged, an RMC a point), shown with 0 km/h and altitude 0 where void, the
// distance ridden between its valid points and the time since the first.
// Past the last point the last one stays. A data track's distance is looked
// up by the fix's time (gps_overlay_provider), so by_time gives a time's
// points the distance at its last one.
void expect_as_logged(const std::vector<shown>& got, const ride_track& logged, const char* where,
                      bool by_time = false) {
    ASSERT_FALSE(logged.points.empty());
    double metres = 0;
    const ride_point* last_valid = nullptr;
    std::vector<double> ridden;
    for (const ride_point& p : logged.points) {
        if (p.valid) {
            if (last_valid)
                metres += gps_great_circle_metres(last_valid->latitude, last_valid->longitude,
                                                  p.latitude, p.longitude);
            last_valid = &p;
        }
        ridden.push_back(metres);
    }
    for (size_t i = ridden.size(); by_time && i-- > 1;)
        if (logged.points[i - 1].time == logged.points[i].time)
            ridden[i - 1] = ridden[i];
    for (size_t s = 0; s < got.size(); ++s) {
        const size_t i = std::min(s, logged.points.size() - 1);
        const ride_point& p = logged.points[i];
        SCOPED_TRACE(testing::Message() << where << " as logged, second " << s);
        EXPECT_EQ(got[s][OVERLAY_DATETIME], double(p.time));
        EXPECT_EQ(got[s][OVERLAY_ELAPSED], double(p.time - logged.points.front().time));
        EXPECT_EQ(got[s][OVERLAY_LATITUDE], p.latitude);
        EXPECT_EQ(got[s][OVERLAY_LONGITUDE], p.longitude);
        EXPECT_NEAR(got[s][OVERLAY_DISTANCE], ridden[i], 1e-6);
        EXPECT_EQ(got[s][OVERLAY_VELOCITY], p.valid ? p.speed_kmh : 0.0);
        EXPECT_EQ(got[s][OVERLAY_ALTITUDE], p.valid ? gps_rounded_altitude(p.altitude) : 0.0);
        if (p.valid) {
            EXPECT_EQ(got[s][OVERLAY_RAW_ALTITUDE], p.altitude);
        }
    }
}

// The values a case must show: the ride itself where bridged (it runs
// linearly); where not, the camera's way: a void second shows 0 km/h and
// altitude 0, a second not written moves the rest of the track on, and a
// repeated time shows that time with the fix's values.
void expect_case(const std::vector<shown>& got, const loss_case& c, const char* where) {
    if (c.kind == loss_kind::repeated_time) {
        for (int s = 0; s < RIDE; ++s) {
            const bool in_loss = s >= LOSS_FROM && s < LOSS_FROM + c.lost;
            SCOPED_TRACE(testing::Message() << where << " second " << s);
            EXPECT_EQ(got[size_t(s)][OVERLAY_DATETIME], double(T0 + s - (in_loss ? 1 : 0)));
            EXPECT_NEAR(got[size_t(s)][OVERLAY_VELOCITY], ride_fix(s).knots * KMH_PER_KNOT, 0.02);
            EXPECT_NEAR(got[size_t(s)][OVERLAY_LATITUDE], ride_fix(s).latitude, 2e-6);
        }
        return;
    }
    for (int s = 0; s < RIDE; ++s) {
        const bool in_loss = s >= LOSS_FROM && s < LOSS_FROM + c.lost;
        if (c.bridged || !in_loss) {
            if (c.bridged || c.kind == loss_kind::void_fixes || s < LOSS_FROM)
                expect_fix(got[size_t(s)], s, where, s);
        } else if (c.kind == loss_kind::void_fixes) {
            SCOPED_TRACE(testing::Message() << where << " void second " << s);
            EXPECT_EQ(got[size_t(s)][OVERLAY_VELOCITY], 0);
            EXPECT_EQ(got[size_t(s)][OVERLAY_ALTITUDE], 0);
            EXPECT_EQ(got[size_t(s)][OVERLAY_DATETIME], double(T0 + s));
        }
        if (!c.bridged && c.kind == loss_kind::not_written && s >= LOSS_FROM && s + c.lost < RIDE)
            expect_fix(got[size_t(s)], s + c.lost, where, s);
    }
}

} // namespace

TEST(overlay_track, camera_track_losses_on_the_overlay_values) {
    for (const loss_case& c : k_losses) {
        SCOPED_TRACE(testing::Message() << c.lost << " s " << kind_name(c.kind));
        render_test::temp_dir dir;
        const std::string text = camera_track(c.lost, c.kind);
        const std::string path = dir.write("RIDE0001.gps", text);
        bool made_over = false;
        const std::vector<shown> got = file_values(path, RIDE + 2, &made_over);
        expect_case(got, c, "track file");
        EXPECT_EQ(made_over, c.bridged);
        if (!c.bridged)
            expect_as_logged(got, load_ride_track(path), "track file");
        EXPECT_FALSE(nmea_faster_than_a_fix_a_second(text));
        std::string overlay;
        EXPECT_EQ(overlay_nmea_text(text, &overlay), c.bridged);
        // The file itself is left as logged (the summary, upload and text
        // track read it).
        EXPECT_EQ(media_test::read_text(path), text);

        // The route and profile: the loss bridged in the points there too,
        // exactly the points as logged when nothing is bridged.
        const ride_track logged = load_ride_track(path);
        const ride_track drawn = load_overlay_ride_track(path);
        if (!c.bridged) {
            ASSERT_EQ(drawn.points.size(), logged.points.size());
            for (size_t i = 0; i < drawn.points.size(); ++i) {
                EXPECT_EQ(drawn.points[i].time, logged.points[i].time);
                EXPECT_EQ(drawn.points[i].valid, logged.points[i].valid);
                EXPECT_EQ(drawn.points[i].latitude, logged.points[i].latitude);
                EXPECT_EQ(drawn.points[i].speed_kmh, logged.points[i].speed_kmh);
            }
        } else {
            ASSERT_EQ(drawn.points.size(), size_t(RIDE));
            for (int i = 0; i < RIDE; ++i) {
                const ride_point& p = drawn.points[size_t(i)];
                EXPECT_TRUE(p.valid) << i;
                EXPECT_EQ(p.time, T0 + i);
                EXPECT_NEAR(p.speed_kmh, ride_fix(i).knots * KMH_PER_KNOT, 0.02) << i;
                EXPECT_NEAR(p.altitude, ride_fix(i).altitude, 0.051) << i;
            }
        }
    }
}

TEST(overlay_track, camera_movie_data_track_losses_on_the_overlay_values) {
    for (const loss_case& c : k_losses) {
        SCOPED_TRACE(testing::Message() << c.lost << " s " << kind_name(c.kind));
        render_test::temp_dir dir;
        const std::string track = dir.write("ride.nmea", camera_track(c.lost, c.kind));
        const std::string movie = dir.file("RIDE0001.mov");
        ASSERT_TRUE(media_test::make_recording(movie, RIDE, {"--track", track, "--no-audio"}));
        bool made_over = false;
        const std::vector<shown> got = movie_values(movie, RIDE, &made_over);
        EXPECT_EQ(made_over, c.bridged);
        if (!c.bridged) {
            const ride_track logged = load_ride_track(movie);
            ASSERT_EQ(logged.points.size(),
                      size_t(RIDE - (c.kind == loss_kind::not_written ? c.lost : 0)));
            expect_as_logged(
                std::vector<shown>(got.begin(), got.begin() + long(logged.points.size())), logged,
                "data track", true);
        }
        if (c.kind == loss_kind::not_written) {
            // A second not written is no sample: the movie holds the ones it
            // has a second apart, so sample 10 is fix 10 + lost.
            for (int s = 0; s + c.lost < RIDE; ++s)
                expect_fix(got[size_t(s)], s < LOSS_FROM ? s : s + c.lost, "data track", s);
            continue;
        }
        expect_case(got, c, "data track");
    }
}

TEST(overlay_track, data_track_bridged_seconds_take_the_void_samples_places) {
    // A 3 s void loss in a movie's data track: samples 10 to 12 are void, a
    // second apart; the bridged fixes come at their times, each shown from
    // its sample's time to the next one's.
    render_test::temp_dir dir;
    const std::string track = dir.write("ride.nmea", camera_track(3, loss_kind::void_fixes));
    const std::string movie = dir.file("RIDE0001.mov");
    ASSERT_TRUE(media_test::make_recording(movie, RIDE, {"--track", track, "--no-audio"}));
    gps_overlay_provider provider("", {}, movie);
    ASSERT_TRUE(provider.serves_by_time());
    values v;
    provider.metadata_events().add_handler(&v);
    for (int k = 0; k < 10; ++k) {
        // Just after each sample of seconds 9 to 13, and just before the next.
        sync_event e;
        e.ms = 9000 + 1000.0 * (k / 2) + (k % 2 ? 950 : 50);
        e.time = track_clock_at_ms(e.ms);
        provider.on_sync(&e);
        expect_fix(v.now, 9 + k / 2, "sample time", k);
    }
    provider.metadata_events().remove_handler(&v);
}

TEST(overlay_track, gga_before_the_rmc_keeps_each_fix_its_altitude) {
    // Receivers that write the GGA first: the GGA of the fix after a loss
    // is in the last lost second's sentences, and stays with its fix.
    for (int lost : {3, 10}) {
        SCOPED_TRACE(lost);
        render_test::temp_dir dir;
        const std::string path =
            dir.write("ride.gps", camera_track(lost, loss_kind::void_fixes, false));
        expect_case(file_values(path, RIDE), {lost, loss_kind::void_fixes, true}, "GGA first");
    }
}

TEST(overlay_track, distance_and_heading_across_a_bridged_loss) {
    render_test::temp_dir dir;
    const std::vector<shown> plain = file_values(dir.write("a.gps", camera_track(0)), RIDE);
    const std::vector<shown> bridged = file_values(dir.write("b.gps", camera_track(5)), RIDE);
    for (int s = 0; s < RIDE; ++s) {
        // Ridden along the same straight line: the same distance, to well
        // under a millimetre.
        EXPECT_NEAR(bridged[size_t(s)][OVERLAY_DISTANCE], plain[size_t(s)][OVERLAY_DISTANCE], 1e-3)
            << s;
        EXPECT_NEAR(bridged[size_t(s)][OVERLAY_HEADING], plain[size_t(s)][OVERLAY_HEADING], 1e-9)
            << s;
        EXPECT_NEAR(bridged[size_t(s)][OVERLAY_AVERAGE], plain[size_t(s)][OVERLAY_AVERAGE], 1e-4)
            << s;
    }
    EXPECT_GT(plain[RIDE - 1][OVERLAY_DISTANCE], 1000);
}

namespace {

// The ride logged at `rate` fixes a second, RMC and GGA each, with times
// such as 070640.20; rate 1 is the 1 Hz log of the same ride (its fixes
// those of each second's first). gga_first writes the GGA before the RMC.
std::string fast_log(int rate, bool gga_first = false) {
    std::string out;
    for (int i = 0; i < RIDE; ++i)
        for (int k = 0; k < rate; ++k) {
            nmea_test::fix f = ride_fix(i);
            // Between the seconds the fixes move on, as a faster receiver's do.
            const double part = double(k) / rate;
            f.latitude += part * 0.0005;
            f.knots += part;
            f.altitude += part * 2;
            const int hundredths = k * 100 / rate;
            std::string r = nmea_test::rmc(f), g = nmea_test::gga(f);
            char stamp[16];
            std::snprintf(stamp, sizeof stamp, ".%02d,", hundredths);
            // nmea_fixtures writes ".00,"; the fraction of this fix instead.
            for (std::string* s : {&r, &g}) {
                const size_t at = s->find(".00,");
                s->replace(at, 4, stamp);
                const size_t star = s->find('*');
                *s = nmea_test::sentence(s->substr(1, star - 1));
            }
            out += gga_first ? g + r : r + g;
        }
    return out;
}

} // namespace

TEST(overlay_track, faster_logs_show_the_first_fix_of_each_second) {
    render_test::temp_dir dir;
    for (bool gga_first : {false, true}) {
        SCOPED_TRACE(gga_first ? "GGA first" : "RMC first");
        const std::string one = dir.write("one.gps", fast_log(1, gga_first));
        bool made_over = true;
        const std::vector<shown> expected = file_values(one, RIDE + 3, &made_over);
        EXPECT_FALSE(made_over) << "a 1 Hz log is drawn as it is";
        for (int s = 0; s < RIDE; ++s)
            expect_fix(expected[size_t(s)], s, "1 Hz", s);
        const ride_track one_points = load_overlay_ride_track(one);
        for (int rate : {2, 5, 10}) {
            SCOPED_TRACE(rate);
            const std::string text = fast_log(rate, gga_first);
            ASSERT_NE(text.find(rate == 5 ? "070640.20," : "070640.50,"), std::string::npos);
            const std::string path = dir.write("fast.gps", text);
            const std::vector<shown> got = file_values(path, RIDE + 3, &made_over);
            EXPECT_TRUE(made_over);
            for (int s = 0; s < RIDE + 3; ++s)
                for (int slot = 1; slot < OVERLAY_SLOTS; ++slot)
                    EXPECT_EQ(got[size_t(s)][size_t(slot)], expected[size_t(s)][size_t(slot)])
                        << "second " << s << " slot " << slot;
            // The route and profile too: a point a second.
            const ride_track points = load_overlay_ride_track(path);
            ASSERT_EQ(points.points.size(), one_points.points.size());
            for (size_t i = 0; i < points.points.size(); ++i) {
                EXPECT_EQ(points.points[i].time, one_points.points[i].time);
                EXPECT_EQ(points.points[i].altitude, one_points.points[i].altitude);
                EXPECT_EQ(points.points[i].speed_kmh, one_points.points[i].speed_kmh);
            }
            // Read as logged, a faster log gives a point a second as well:
            // the readers take the first fix of each second.
            EXPECT_EQ(load_ride_track(path).points.size(), one_points.points.size());
        }
    }
}

TEST(overlay_track, a_faster_log_with_a_loss_is_sampled_then_bridged) {
    // A 5 Hz log whose seconds 10 to 13 are lost: one fix a second, and the
    // loss bridged between the first fixes of seconds 9 and 14.
    std::string text;
    const std::string all = fast_log(5);
    size_t at = 0;
    int n = 0;
    while (at < all.size()) {
        size_t end = all.find("$GPRMC", all.find("$GPGGA", at));
        end = end == std::string::npos ? all.size() : end;
        const int second = n / 5;
        if (second < 10 || second > 13)
            text += all.substr(at, end - at);
        at = end;
        ++n;
    }
    render_test::temp_dir dir;
    const std::vector<shown> got = file_values(dir.write("fast.gps", text), RIDE);
    for (int s = 0; s < RIDE; ++s)
        expect_fix(got[size_t(s)], s, "5 Hz with a loss", s);
}

TEST(overlay_track, odd_tracks_are_left_as_they_are) {
    std::string out;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no RMC", nmea_test::gga(ride_fix(0)) + nmea_test::gga(ride_fix(1))},
        // A void fix before the first fix and after the last: nothing to
        // bridge between.
        {"void at the ends",
         [] {
             nmea_test::fix v = ride_fix(0);
             v.status = 'V';
             nmea_test::fix w = ride_fix(3);
             w.status = 'V';
             return nmea_test::rmc(v) + nmea_test::rmc(ride_fix(1)) + nmea_test::rmc(ride_fix(2)) +
                    nmea_test::rmc(w);
         }()},
        // Time going back, and a jump of a day: not a loss.
        {"time back", nmea_test::rmc(ride_fix(5)) + nmea_test::rmc(ride_fix(2))},
        {"a day later", nmea_test::rmc(ride_fix(0)) +
                            [] {
                                nmea_test::fix f = ride_fix(1);
                                f.seconds += 86400;
                                return nmea_test::rmc(f);
                            }()},
        {"damaged", "$GPRMC,1,A*00\r\n$GPRMC,garbage\r\n\r\n$$$\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(overlay_nmea_text(c.text, &out)) << c.name;
    }
    // More void seconds than seconds between the fixes (a void clock that
    // goes back): the clock is not to be trusted, nothing is bridged. With
    // as many as there are seconds, they are.
    const auto voids = [](std::initializer_list<int> at) {
        std::string out;
        for (int i : at) {
            nmea_test::fix v = ride_fix(i);
            v.status = 'V';
            out += nmea_test::rmc(v);
        }
        return out;
    };
    const std::string crowded =
        nmea_test::rmc(ride_fix(0)) + voids({1, 2, 1}) + nmea_test::rmc(ride_fix(3));
    const std::string fitting =
        nmea_test::rmc(ride_fix(0)) + voids({1, 2}) + nmea_test::rmc(ride_fix(3));
    ASSERT_TRUE(overlay_nmea_text(fitting, &out));
    const ride_track t = ride_track_from_nmea(out.data(), out.size());
    ASSERT_EQ(t.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(t.points[size_t(i)].valid);
        EXPECT_EQ(t.points[size_t(i)].time, T0 + i);
        EXPECT_NEAR(t.points[size_t(i)].latitude, ride_fix(i).latitude, 2e-6);
    }
    EXPECT_FALSE(overlay_nmea_text(crowded, &out));
}

namespace {

constexpr int W = 160, H = 120;
constexpr int TEXT_X = 80, TEXT_Y = 60, TEXT_W = 72, TEXT_H = 44;

class overlay_track_render : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::open_run_gate();
        skins_.add_speed_box("box");
    }

    std::string render(const std::string& movie, int64_t start_ms, int64_t end_ms) {
        render_request r;
        r.movie_path = movie;
        r.output_name = "out.mov";
        r.skin_name = "box";
        r.user_skin = 1;
        r.output_folder = out_.path();
        r.start_ms = start_ms;
        r.end_ms = end_ms;
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        EXPECT_TRUE(engine.start(r));
        EXPECT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        EXPECT_TRUE(engine.output_complete());
        const std::string out = engine.output_path();
        engine.release();
        return out;
    }

    double off_by(const std::vector<uint8_t>& source, const std::vector<uint8_t>& rendered,
                  double kmh) {
        metadata_event m;
        m.slot = OVERLAY_VELOCITY;
        m.value.number = kmh;
        return region_difference(drawn_luma(skins_.folder("box"), W, H, source, {m}), rendered, W,
                                 TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    }

    user_skins skins_;
    render_test::temp_dir dir_;
    render_test::temp_dir out_;
};

} // namespace

TEST_F(overlay_track_render, the_cameras_tunnel_is_bridged_in_the_rendered_pictures) {
    // The camera's own .trm and .gps with 8 void seconds from second 10 on:
    // at track second 13 the drawn speed is that fix's, not 0. The output's
    // text track keeps the void sentences as logged.
    const std::string track = dir_.write("ride.nmea", camera_track(8));
    const std::string movie = dir_.file("RIDE0001.trm");
    ASSERT_TRUE(media_test::make_recording(movie, 20, {"--track", track, "--no-audio"}));
    ASSERT_EQ(media_test::read_text(render_track_path(movie)), camera_track(8));
    const double at = 13.5 * k_track_second_ms;
    const std::string out = render(movie, 12000, 15000);
    const std::vector<uint8_t> source = media_test::picture_at(movie, at);
    const std::vector<uint8_t> rendered = media_test::picture_at(out, at - 12000);
    ASSERT_EQ(rendered.size(), size_t(W) * H);
    const double kmh = ride_fix(13).knots * KMH_PER_KNOT; // 61.1 km/h
    const double right = off_by(source, rendered, kmh);
    EXPECT_LT(right, 8);
    EXPECT_GT(off_by(source, rendered, 0), right + 4);
    EXPECT_GT(off_by(source, rendered, ride_fix(9).knots * KMH_PER_KNOT), right + 4);
    const std::string text = media_test::read_text(out);
    EXPECT_NE(text.find("GPRMC,070653.00,V"), std::string::npos);
}

TEST(overlay_track, an_imported_track_shows_its_points_from_before_the_recording) {
    // A phone's NMEA log from 20 s before the recording: an offset that
    // moves the track later shows the points logged before the start
    // instead of repeating second 0; one that moves it earlier those after.
    render_test::temp_dir dir;
    const std::string movie = dir.file("tagged.mov");
    ASSERT_TRUE(
        media_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "8", "-c:v",
                            "mpeg4", "-metadata", "creation_time=2011-03-13T07:07:00Z", movie}));
    const int64_t start = T0 + 20;
    // A GN talker, as phones write.
    const auto gn = [](const std::string& s) {
        return nmea_test::sentence("GN" + s.substr(3, s.find('*') - 3));
    };
    std::string log;
    for (int i = 0; i < RIDE + 20; ++i)
        log += gn(nmea_test::rmc(ride_fix(i))) + gn(nmea_test::gga(ride_fix(i)));
    const std::string phone = dir.write("phone.nmea", log);
    imported_track_files files;
    std::string message;
    ASSERT_TRUE(import_track_for_movie(phone, movie, dir.path(), &files, &message)) << message;
    EXPECT_EQ(files.overlay_lead, 20);
    // The uploaded track still begins at the recording's start.
    EXPECT_EQ(load_ride_track(files.logged).points.front().time, start);
    for (int offset_s : {0, 5, -5}) {
        SCOPED_TRACE(offset_s);
        overlay_options options;
        options.offset_tenths = offset_s * 10;
        const std::vector<shown> got =
            file_values(files.overlay, 8, nullptr, options, files.overlay_lead);
        for (int s = 0; s < 8; ++s) {
            // The picture at s shows the fix of s - offset.
            const int64_t time = start + s - offset_s;
            EXPECT_EQ(got[size_t(s)][OVERLAY_DATETIME], double(time)) << s;
            EXPECT_NEAR(got[size_t(s)][OVERLAY_VELOCITY],
                        ride_fix(int(time - T0)).knots * KMH_PER_KNOT, 0.02)
                << s;
            // Elapsed time counts from the recording's start, nothing before.
            EXPECT_EQ(got[size_t(s)][OVERLAY_ELAPSED], double(std::max<int64_t>(0, time - start)))
                << s;
        }
    }
    // The route has the points before the start too.
    EXPECT_EQ(load_overlay_ride_track(files.overlay).points.front().time, start - 20);
    remove_imported_track(files);
}

TEST(overlay_track, an_imported_track_bridges_seconds_not_written) {
    // The same ride with seconds not written, imported from a phone's log:
    // an imported track is laid out a second each by its times, so up to
    // 10 s are bridged and a longer loss shows as void seconds in their
    // places, where the camera's own track leaves them out.
    render_test::temp_dir dir;
    const std::string movie = dir.file("tagged.mov");
    ASSERT_TRUE(
        media_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "30", "-c:v",
                            "mpeg4", "-metadata", "creation_time=2011-03-13T07:06:40Z", movie}));
    for (int lost : {3, 10, 11}) {
        SCOPED_TRACE(lost);
        const std::string phone =
            dir.write("phone.nmea", camera_track(lost, loss_kind::not_written));
        imported_track_files files;
        std::string message;
        ASSERT_TRUE(import_track_for_movie(phone, movie, dir.path(), &files, &message)) << message;
        EXPECT_EQ(files.overlay_lead, 0);
        const std::vector<shown> got =
            file_values(files.overlay, RIDE, nullptr, {}, files.overlay_lead);
        for (int s = 0; s < RIDE; ++s) {
            if (lost > IMPORT_BRIDGED_GAP_SECONDS && s >= LOSS_FROM && s < LOSS_FROM + lost) {
                EXPECT_EQ(got[size_t(s)][OVERLAY_VELOCITY], 0) << s;
                EXPECT_EQ(got[size_t(s)][OVERLAY_DATETIME], double(T0 + s)) << s;
            } else {
                expect_fix(got[size_t(s)], s, "imported", s);
            }
        }
        remove_imported_track(files);
    }
}
