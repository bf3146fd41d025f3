/*
 * Feeds NMEA sentences through the zgps parser into the raw and XML track writers and compares the
 * files they leave with expected text. A writer opens its output on construction, then takes
 * begin, metadata, one sentence call per parsed sentence with a timestamp in track seconds, and
 * end, which closes the file; the tests read it back after that. The parser is the state shared
 * between calls: it keeps the latest values of each sentence type, and the writers pick from it
 * what they need.
 */
#include "raw_writer.h"
#include "tavri_writer.h"

#include "nmea_track.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A parser holding the given sentence as just completed.
zgps_parser parsed(const std::string& text) {
    // Characters go in one at a time, and a feed result of 1 marks a complete sentence. The
    // sentences used here have no line end, so the checksum's second digit completes them. Text
    // without a complete sentence gives back the parser as initialised.
    zgps_parser p;
    zgps_init(&p);
    for (char c : text) {
        if (zgps_feed(&p, c) == 1) {
            zgps_parse(&p);
        }
    }
    return p;
}

const char* const k_gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

} // namespace

// begin and metadata must add nothing to a raw file: two sentence calls on one parser give the
// same line twice. The constant has no line end, so the CR LF comes from the writer.
TEST(RawWriter, WritesDollarBodyAndCrLf) {
    temp_dir dir;
    const std::string out = dir.file("clip.gps");
    raw_writer w(out);
    ASSERT_TRUE(w.is_open());
    w.begin();
    track_stats stats;
    w.metadata(&stats);
    const zgps_parser p = parsed(k_gga);
    w.sentence(&p, 0);
    w.sentence(&p, 7); // the timestamp is not used
    w.end();
    // end closes the file, so is_open turns false even after success; failed is what tells an
    // error apart.
    EXPECT_FALSE(w.is_open());
    EXPECT_FALSE(w.failed());
    const std::string line = std::string(k_gga) + "\r\n";
    EXPECT_EQ(temp_dir::read(out), line + line);
}

// Opening alone empties the file: no begin or sentence call is made, yet none of the 1000 old
// bytes remain.
TEST(RawWriter, ReplacesAnExistingFile) {
    temp_dir dir;
    const std::string out = dir.write("clip.gps", std::string(1000, 'x'));
    raw_writer w(out);
    w.end();
    EXPECT_EQ(temp_dir::read(out), "");
}

// The parent folder is missing, so neither file opens. The calls must still be harmless, and
// failed stays false because no write was tried; a caller learns of this case from is_open.
TEST(TrackWriters, WithoutAnOutputFileTheyDoNothing) {
    temp_dir dir;
    const zgps_parser p = parsed(k_gga);
    track_stats stats;
    raw_writer raw(dir.file("no/such/folder/clip.gps"));
    tavri_writer xml(dir.file("no/such/folder/clip.xml"));
    for (nmea_writer* w : {static_cast<nmea_writer*>(&raw), static_cast<nmea_writer*>(&xml)}) {
        EXPECT_FALSE(w->is_open());
        w->begin();
        w->metadata(&stats);
        w->sentence(&p, 0);
        w->end();
        EXPECT_FALSE(w->failed());
    }
}

// /dev/full opens normally but refuses every write for lack of space. Output this short may wait
// in a buffer until the file is closed, so failed is asked after end.
TEST(TrackWriters, AFullDiskIsReported) {
    const zgps_parser p = parsed(k_gga);
    track_stats stats;
    raw_writer raw("/dev/full");
    tavri_writer xml("/dev/full");
    for (nmea_writer* w : {static_cast<nmea_writer*>(&raw), static_cast<nmea_writer*>(&xml)}) {
        ASSERT_TRUE(w->is_open());
        w->begin();
        w->metadata(&stats);
        w->sentence(&p, 0);
        w->end();
        EXPECT_TRUE(w->failed());
    }
}

// Default statistics are all zero, and the two-digit year is added to 2000, hence the date
// 00/00/2000. The timeline's opening tag must not depend on a first sentence arriving.
TEST(TavriWriter, EmptyRangeStillWritesTheTimelineAndClosesTheTrack) {
    temp_dir dir;
    const std::string out = dir.file("clip.xml");
    tavri_writer w(out);
    w.begin();
    track_stats stats;
    w.metadata(&stats);
    w.end();
    EXPECT_EQ(temp_dir::read(out), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<track>\n"
                                   "\t<metadata>\n"
                                   "\t\t<min_speed>0.000000</min_speed>\n"
                                   "\t\t<max_speed>0.000000</max_speed>\n"
                                   "\t\t<min_altitude>0.000000</min_altitude>\n"
                                   "\t\t<max_altitude>0.000000</max_altitude>\n"
                                   "\t\t<min_time>00:00:00.00 00/00/2000</min_time>\n"
                                   "\t\t<max_time>00:00:00.00 00/00/2000</max_time>\n"
                                   "\t</metadata>\n"
                                   "\t<timeline>\n"
                                   "\t</timeline>\n"
                                   "</track>\n");
}

TEST(TavriWriter, MetadataTimesAndOneEventPerTimestamp) {
    temp_dir dir;
    const std::string out = dir.file("clip.xml");
    tavri_writer w(out);
    w.begin();
    track_stats stats;
    stats.min_speed = 1.5;
    stats.max_speed = 22.4;
    stats.min_altitude = -12.25;
    stats.max_altitude = 545.4;
    // The fields run hour, minute, second, hundredths, day, month, year. Year 94 becomes 2094, and
    // the 5 hundredths in the next line must be padded to .05, not .5.
    stats.first_time = {12, 35, 19, 0, 23, 3, 94};
    stats.last_time = {7, 5, 9, 5, 1, 12, 4};
    w.metadata(&stats);
    // West makes the longitude negative: 01131.000 is 11 degrees and 31 minutes, 11 + 31/60 =
    // 11.516667. The latitude is 48 + 7.038/60 = 48.1173. The checksum covers the W; with E it
    // would be 6A.
    zgps_parser p = parsed("$GPRMC,123519,A,4807.038,N,01131.000,W,022.4,084.4,230394,003.1,W*"
                           "78");
    ASSERT_EQ(p.rmc.status, 'A');
    // RMC carries no altitude, so it is set by hand in the GGA part, where the writer looks for
    // it.
    p.gga.altitude = 545.4;
    w.sentence(&p, 12);
    // Status A gives fix 1 and V gives fix 0. The repeated second must keep its first fix, while
    // second 13 shows the 0 and still carries the last position.
    p.rmc.status = 'V';
    w.sentence(&p, 12); // same second: no second event
    w.sentence(&p, 13);
    w.end();
    EXPECT_EQ(temp_dir::read(out), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<track>\n"
                                   "\t<metadata>\n"
                                   "\t\t<min_speed>1.500000</min_speed>\n"
                                   "\t\t<max_speed>22.400000</max_speed>\n"
                                   "\t\t<min_altitude>-12.250000</min_altitude>\n"
                                   "\t\t<max_altitude>545.400000</max_altitude>\n"
                                   "\t\t<min_time>12:35:19.00 23/03/2094</min_time>\n"
                                   "\t\t<max_time>07:05:09.05 01/12/2004</max_time>\n"
                                   "\t</metadata>\n"
                                   "\t<timeline>\n"
                                   "\t\t<event timestamp=\"12.00\">\n"
                                   "\t\t\t<fix>1</fix>\n"
                                   "\t\t\t<altitude>545.400000</altitude>\n"
                                   "\t\t\t<speed>22.400000</speed>\n"
                                   "\t\t\t<latitude>48.117300</latitude>\n"
                                   "\t\t\t<longitude>-11.516667</longitude>\n"
                                   "\t\t\t<heading>84.400000</heading>\n"
                                   "\t\t</event>\n"
                                   "\t\t<event timestamp=\"13.00\">\n"
                                   "\t\t\t<fix>0</fix>\n"
                                   "\t\t\t<altitude>545.400000</altitude>\n"
                                   "\t\t\t<speed>22.400000</speed>\n"
                                   "\t\t\t<latitude>48.117300</latitude>\n"
                                   "\t\t\t<longitude>-11.516667</longitude>\n"
                                   "\t\t\t<heading>84.400000</heading>\n"
                                   "\t\t</event>\n"
                                   "\t</timeline>\n"
                                   "</track>\n");
}

TEST(TavriWriter, NumbersIgnoreTheProcessLocale) {
    // A GUI program may run with a locale whose decimal mark is a comma. Build
    // one for this test (glibc finds it through LOCPATH).
    temp_dir dir;
    const std::string locales = dir.file("locales");
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    // A system without localedef or the locale's sources skips the test. The folder is made first,
    // as the locale is written beneath it.
    if (std::system(("mkdir -p '" + locales + "' && " + command).c_str()) != 0) {
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    }
    // Must come before setlocale, which looks up the locale through it.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    // Without this check the test could pass under a point locale and prove nothing.
    ASSERT_STREQ(probe, "2,5"); // the comma locale is in force

    const std::string out = dir.file("clip.xml");
    {
        tavri_writer w(out);
        track_stats stats;
        stats.max_speed = 2.5;
        w.begin();
        w.metadata(&stats);
        // Parsed under the comma locale too: a locale-bound conversion would stop at the point and
        // read 545.4 as 545.
        const zgps_parser p = parsed(k_gga);
        w.sentence(&p, 3);
        w.end();
    }
    // Locale and environment belong to the whole process, so both are put back before later tests
    // run.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    const std::string xml = temp_dir::read(out);
    EXPECT_NE(xml.find("<max_speed>2.500000</max_speed>"), std::string::npos);
    EXPECT_NE(xml.find("<event timestamp=\"3.00\">"), std::string::npos);
    EXPECT_NE(xml.find("<altitude>545.400000</altitude>"), std::string::npos);
}

// With RMC first, an event fixed at its RMC would show the previous altitude and 700 would be
// missing. With GGA first, the next second's GGA arrives under the old timestamp; taking its
// altitude would lose 500.
TEST(TavriWriter, EachEventCarriesTheAltitudeOfItsOwnSecond) {
    // Three seconds, altitudes 500, 600 and 700, once in the camera's order
    // (RMC, then GGA) and once with the GGA first; the timestamps are the
    // clipper's (a second runs from its RMC to the next).
    auto rmc = [](int s) {
        char body[128];
        std::snprintf(body, sizeof body,
                      "GPRMC,12000%d,A,4807.038,N,01131.000,E,022.4,084.4,230394,,,A", s);
        return nmea_track::sentence(body);
    };
    auto gga = [](int s) {
        char body[128];
        std::snprintf(body, sizeof body,
                      "GPGGA,12000%d,4807.038,N,01131.000,E,1,08,0.9,%d.0,M,46.9,M,,", s,
                      500 + 100 * s);
        return nmea_track::sentence(body);
    };
    for (const bool gga_first : {false, true}) {
        std::string text;
        for (int s = 0; s < 3; ++s)
            text += gga_first ? gga(s) + rmc(s) : rmc(s) + gga(s);
        temp_dir dir;
        const std::string out = dir.file("clip.xml");
        tavri_writer w(out);
        w.begin();
        track_stats stats;
        w.metadata(&stats);
        // One parser serves all three seconds, so values of the second before stay in it until
        // replaced.
        zgps_parser p;
        zgps_init(&p);
        int32_t rmc_number = 0;
        for (char c : text) {
            if (zgps_feed(&p, c) != 1)
                continue;
            if (zgps_parse(&p) == ZGPS_RMC)
                ++rmc_number;
            // A GGA before the first RMC belongs to no second yet and is left out. With GGA first
            // the calls then carry timestamps 0, 0, 1, 1, 2.
            if (rmc_number > 0)
                w.sentence(&p, rmc_number - 1);
        }
        w.end();
        const std::string xml = temp_dir::read(out);
        size_t at = 0;
        for (const char* altitude : {"500.000000", "600.000000", "700.000000"}) {
            // Each search starts at the previous hit, so the altitudes must also appear in rising
            // order.
            at = xml.find(std::string("<altitude>") + altitude, at);
            EXPECT_NE(at, std::string::npos) << altitude << (gga_first ? " GGA first" : "");
        }
    }
}
