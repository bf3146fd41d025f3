/*
 * Checks how summarise_track reduces a GPS track file to a start, an end, a top speed and a top
 * altitude in a video_entry. Small tracks are built sentence by sentence from the rmc and gga
 * helpers, written to a temporary folder, summarised and compared field by field through
 * expect_summary. The entry carries state between calls, so some tests run several tracks into one
 * entry to see what is kept and what moves. Longer generated tracks and the corpus then check the
 * result against the generator's own fixes and against count_rmc_sentences.
 */
#include "gps_clipper.h"
#include "gps_summary.h"
#include "video_entry.h"

#include "nmea_corpus.h"
#include "nmea_track.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nmea_track::sentence;

// Fields are passed as text so that a case can leave them empty, as a void sentence does. Time,
// course and date are fixed, so the fixes of a track differ only in status, position and speed.
std::string rmc(const char* status, const char* lat, const char* ns, const char* lon,
                const char* ew, const char* knots) {
    return sentence(std::string("GPRMC,120000,") + status + "," + lat + "," + ns + "," + lon + "," +
                    ew + "," + knots + ",0.0,230394,,,A");
}

// The position is the same whatever the altitude. The GGA-only cases expect start and end to stay
// 0, which shows that positions come from RMC alone.
std::string gga(int fix, const char* altitude) {
    return sentence("GPGGA,120000,4807.038,N,01131.000,E," + std::to_string(fix) + ",08,0.9," +
                    altitude + ",M,46.9,M,,");
}

// Cases fill this by position, so the order of the members matters. Latitudes and longitudes are
// signed degrees, and fastest is knots times 0.5148.
struct summary {
    double start_lat, start_lon, end_lat, end_lon, fastest, highest;
};

void expect_summary(const video_entry& e, const summary& s) {
    EXPECT_NEAR(e.start_latitude(), s.start_lat, 1e-9);
    EXPECT_NEAR(e.start_longitude(), s.start_lon, 1e-9);
    EXPECT_NEAR(e.end_latitude(), s.end_lat, 1e-9);
    EXPECT_NEAR(e.end_longitude(), s.end_lon, 1e-9);
    EXPECT_NEAR(e.fastest(), s.fastest, 1e-12);
    EXPECT_NEAR(e.highest(), s.highest, 1e-12);
}

} // namespace

TEST(SummariseTrack, FirstAndLastValidFixFastestAndHighest) {
    temp_dir dir;
    // The middle second holds both maxima, so taking the first or last value would fail. South and
    // west turn negative: 3351.500 S is -(33 + 51.5 / 60), about -33.8583.
    const std::string track =
        rmc("A", "4807.038", "N", "01131.000", "E", "022.4") + gga(1, "545.4") +
        rmc("A", "4807.100", "N", "01131.200", "E", "030.0") + gga(2, "612.0") +
        rmc("A", "3351.500", "S", "15112.000", "W", "010.0") + gga(1, "-5.0");
    video_entry e;
    ASSERT_TRUE(summarise_track(e, dir.write("t.gps", track)));
    expect_summary(e, {48.1173, 11.516666666666667, -(33 + 51.5 / 60), -(151 + 12.0 / 60),
                       30.0 * 0.5148, 612.0});
}

TEST(SummariseTrack, EdgeCases) {
    // The position most cases share: 4807.038 is 48 + 7.038 / 60 = 48.1173, and 01131.000 is 11 +
    // 31 / 60.
    const double lat = 48.1173, lon = 11.516666666666667;
    struct {
        const char* name;
        std::string track;
        // In the equator case the first two fixes each have one coordinate at 0, so the third
        // becomes the start. In the void case the 50 knots are ignored and the valid fix's 2 knots
        // count.
        summary expected;
    } cases[] = {
        {"equator_start_moves_until_both_are_non_zero",
         rmc("A", "0000.000", "N", "01131.000", "E", "1.0") +
             rmc("A", "4807.038", "N", "00000.000", "E", "1.0") +
             rmc("A", "4807.038", "N", "01131.000", "E", "1.0") +
             rmc("A", "4807.100", "N", "01131.100", "E", "1.0"),
         {lat, lon, 48.118333333333333, 11.518333333333333, 0.5148, 0}},
        {"void_fixes_before_the_first_valid_one",
         rmc("V", "4000.000", "N", "00100.000", "E", "50.0") + rmc("V", "", "", "", "", "") +
             rmc("A", "4807.038", "N", "01131.000", "E", "2.0"),
         {lat, lon, lat, lon, 2.0 * 0.5148, 0}},
        {"gga_without_fix_only", gga(0, "900.0") + gga(0, "950.0"), {0, 0, 0, 0, 0, 0}},
        // Below sea level the highest altitude is the highest negative one,
        // not the 0 the summary starts from.
        {"all_altitudes_negative", gga(1, "-12.5") + gga(1, "-3.0"), {0, 0, 0, 0, 0, -3.0}},
        {"sea_level_between_negatives",
         gga(1, "-4.0") + gga(1, "0.0") + gga(1, "-3.0"),
         {0, 0, 0, 0, 0, 0}},
        {"no_fix_below_a_negative_fix",
         gga(0, "50.0") + gga(1, "-7.5") + gga(0, "80.0"),
         {0, 0, 0, 0, 0, -7.5}},
        {"empty_file", "", {0, 0, 0, 0, 0, 0}},
        {"damaged_sentences_do_not_count",
         "noise*" + rmc("A", "4807.038", "N", "01131.000", "E", "2.0") +
             "$GPRMC,120000,A,1,N*00\r\n" +
             sentence("GNRMC,120000,A,1000.000,N,01000.000,E,99.0,0.0,230394,,,A"),
         {lat, lon, lat, lon, 2.0 * 0.5148, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for each case, since an entry keeps its start and maxima from one run to the
        // next.
        temp_dir dir;
        video_entry e;
        // True means the file was read, not that a fix was found: the empty track also returns
        // true.
        EXPECT_TRUE(summarise_track(e, dir.write("t.gps", c.track)));
        expect_summary(e, c.expected);
    }
}

TEST(SummariseTrack, SecondRunKeepsStartAndMaximaAndMovesTheEnd) {
    temp_dir dir;
    video_entry e;
    ASSERT_TRUE(summarise_track(
        e,
        dir.write("a.gps", rmc("A", "4807.038", "N", "01131.000", "E", "30.0") + gga(1, "700.0"))));
    // The first fix here must not replace the start, and 100 must not lower the highest from 700.
    // The 40 knots do raise the fastest from 30.
    ASSERT_TRUE(summarise_track(
        e,
        dir.write("b.gps", rmc("A", "4500.000", "N", "00700.000", "E", "10.0") + gga(1, "100.0") +
                               rmc("A", "4530.000", "N", "00730.000", "E", "40.0"))));
    expect_summary(e, {48.1173, 11.516666666666667, 45.5, 7.5, 40.0 * 0.5148, 700.0});
}

// A second run below sea level keeps the first run's higher negative
// highest.
TEST(SummariseTrack, SecondRunBelowSeaLevelKeepsTheHigher) {
    temp_dir dir;
    video_entry e;
    ASSERT_TRUE(summarise_track(e, dir.write("a.gps", gga(1, "-4.0"))));
    EXPECT_DOUBLE_EQ(e.highest(), -4.0);
    // -10 is this run's own highest but lies below the stored -4, so the entry must not change.
    ASSERT_TRUE(summarise_track(e, dir.write("b.gps", gga(1, "-10.0"))));
    EXPECT_DOUBLE_EQ(e.highest(), -4.0);
    ASSERT_TRUE(summarise_track(e, dir.write("c.gps", gga(1, "-1.0"))));
    EXPECT_DOUBLE_EQ(e.highest(), -1.0);
}

TEST(SummariseTrack, MissingOrUnreadableFileLeavesTheEntry) {
    temp_dir dir;
    video_entry e;
    // Six different non-zero values, so that a reset or a swap of any field would show.
    e.set_start_position(1, 2);
    e.set_end_position(3, 4);
    e.set_fastest(5);
    e.set_highest(6);
    EXPECT_FALSE(summarise_track(e, dir.file("missing.gps")));
    EXPECT_FALSE(summarise_track(e, dir.path())); // a folder
    expect_summary(e, {1, 2, 3, 4, 5, 6});
}

TEST(SummariseTrack, LongTrackInManyBlocks) {
    // Several read blocks: sentences cut across block edges still count.
    nmea_track::options o;
    o.seconds = 3000;
    const std::string track = nmea_track::generate(o);
    temp_dir dir;
    video_entry e;
    ASSERT_TRUE(summarise_track(e, dir.write("t.gps", track)));
    const nmea_track::fix first = nmea_track::fix_at(o, 0);
    const nmea_track::fix last = nmea_track::fix_at(o, o.seconds - 1);
    EXPECT_NEAR(e.start_latitude(), first.latitude, 1e-6);
    EXPECT_NEAR(e.end_longitude(), last.longitude, 1e-6);
    // Starting from 0 suits only a track whose highest point is not below sea level.
    double fastest = 0, highest = 0;
    for (int i = 0; i < o.seconds; ++i) {
        const nmea_track::fix f = nmea_track::fix_at(o, i);
        fastest = std::max(fastest, f.speed_knots);
        highest = std::max(highest, f.altitude);
    }
    EXPECT_NEAR(e.fastest(), fastest * 0.5148, 1e-3 * 0.5148);
    // 0.05 is the most an altitude moves when rounded to one decimal; the tiny addition absorbs
    // floating-point error.
    EXPECT_NEAR(e.highest(), highest, 0.05 + 1e-9);
}

// The RMC count of the summary's own pass is the clipper's, over the corpus
// (damaged tracks among them) and a track with every type.
TEST(SummariseTrack, RmcCountIsTheClippersCount) {
    std::vector<std::string> paths;
    for (const std::string& name : nmea_corpus::tracks()) {
        paths.push_back(nmea_corpus::dir() + "/" + name + ".gps");
    }
    // Checked before the generated track is added, because afterwards the list could not be empty
    // and a missing corpus would go unnoticed.
    ASSERT_FALSE(paths.empty());
    temp_dir dir;
    nmea_track::options o;
    o.seconds = 300;
    paths.push_back(dir.write("every_type.gps", nmea_track::generate(o)));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        video_entry e;
        // Starts at -1, which no count can be, so a count that was never written shows up.
        int32_t rmc = -1;
        ASSERT_TRUE(summarise_track(e, path, &rmc));
        EXPECT_EQ(rmc, count_rmc_sentences(path));
    }
    video_entry e;
    int32_t rmc = -1;
    ASSERT_TRUE(summarise_track(e, paths.back(), &rmc));
    // One RMC for each of the 300 seconds. The fixed number catches an error that both counters
    // might share.
    EXPECT_EQ(rmc, 300);
}
