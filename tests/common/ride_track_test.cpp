// Whole ride tracks: read from a ".gps" file whichever order the receiver
// writes its sentences in, from a movie's data track, and nothing (without
// blocking) from missing, special or damaged files.
#include "media_fixtures.h"
#include "nmea_fixtures.h"
#include "render_fixtures.h"
#include "ride_track.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using render_test::temp_dir;

namespace {

nmea_test::fix fix_at(int k) {
    nmea_test::fix f;
    f.seconds = 1300000000 + k;
    f.latitude = 48.1 + k * 0.001;
    f.longitude = -11.5 - k * 0.002;
    f.knots = 5 + k;
    f.altitude = 500 + 7 * k;
    return f;
}

} // namespace

TEST(RideTrack, OnePointPerRmcWithTheAltitudeOfItsGga) {
    temp_dir dir;
    // The camera's order (RMC, then GGA), another receiver's (GGA first), a
    // void fix, and a second whose sentences are damaged between them.
    std::string camera, other;
    for (int k = 0; k < 4; ++k) {
        nmea_test::fix f = fix_at(k);
        if (k == 2)
            f.status = 'V';
        camera += nmea_test::rmc(f) + nmea_test::gga(f) +
                  nmea_test::sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
        other += nmea_test::second_of(f);
    }
    std::string damaged = camera;
    damaged.insert(damaged.size() / 2, "$GPRMC,garbage*00\r\n\x01\x02\xff");
    for (const std::string& text : {camera, other, damaged}) {
        const ride_track t = load_ride_track(dir.write("ride.gps", text));
        ASSERT_EQ(t.points.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const ride_point& p = t.points[size_t(k)];
            EXPECT_EQ(p.time, 1300000000 + k);
            EXPECT_NEAR(p.latitude, 48.1 + k * 0.001, 1e-6);
            EXPECT_NEAR(p.longitude, -11.5 - k * 0.002, 1e-6);
            EXPECT_NEAR(p.altitude, 500 + 7 * k, 1e-9);
            EXPECT_NEAR(p.speed_kmh, (5 + k) * 1.852, 1e-9);
            EXPECT_EQ(p.valid, k != 2);
        }
        const ride_track same = ride_track_from_nmea(text.data(), text.size());
        ASSERT_EQ(same.points.size(), 4u);
        EXPECT_EQ(same.points[3].altitude, t.points[3].altitude);
    }
}

TEST(RideTrack, MissingSpecialAndDamagedFilesGiveAnEmptyTrack) {
    temp_dir dir;
    std::string junk;
    for (int i = 0; i < 5000; ++i)
        junk += char(i * 37 % 256);
    ASSERT_EQ(mkfifo(dir.file("fifo.gps").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.gps"));
    for (const std::string& path :
         {dir.file("missing.gps"), dir.write("empty.gps", ""), dir.write("junk.gps", junk),
          dir.file("fifo.gps"), dir.file("folder.gps"), dir.write("fake.mov", "\0\0\0\x10moov")}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(load_ride_track(path).points.empty());
    }
}

TEST(RideTrack, AnEndlessTrackKeepsAtMostTheCap) {
    // Three days and a few seconds of one RMC a second: the points past
    // the cap are not kept.
    std::string text;
    const size_t n = RIDE_TRACK_MAX_POINTS + 5;
    text.reserve(n * 80);
    for (size_t k = 0; k < n; ++k)
        text += nmea_test::rmc(fix_at(int(k % 1000)));
    const ride_track t = ride_track_from_nmea(text.data(), text.size());
    EXPECT_EQ(t.points.size(), RIDE_TRACK_MAX_POINTS);
    EXPECT_TRUE(t.points.back().valid);
}

TEST(RideTrack, MovieDataTrackReadsAsTheTrackFileBesideARecording) {
    temp_dir dir;
    // make-recording writes the same ride into a .mov's data track and
    // beside a .trm.
    ASSERT_TRUE(media_test::make_recording(dir.file("ride.mov"), 4));
    ASSERT_TRUE(media_test::make_recording(dir.file("ride.trm"), 4));
    const ride_track movie = load_ride_track(dir.file("ride.mov"));
    const ride_track file = load_ride_track(dir.file("ride.gps"));
    ASSERT_GE(movie.points.size(), 4u);
    ASSERT_EQ(movie.points.size(), file.points.size());
    for (size_t i = 0; i < movie.points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(movie.points[i].time, file.points[i].time);
        EXPECT_EQ(movie.points[i].latitude, file.points[i].latitude);
        EXPECT_EQ(movie.points[i].altitude, file.points[i].altitude);
        EXPECT_TRUE(movie.points[i].valid);
        if (i > 0) {
            EXPECT_EQ(movie.points[i].time, movie.points[i - 1].time + 1);
        }
    }
    // The .trm itself is no track.
    EXPECT_TRUE(load_ride_track(dir.file("ride.trm")).points.empty());
}
