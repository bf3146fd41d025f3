// Tracks of other receivers (tests/data/nmea/receivers) through every reader
// of the camera's tracks, and the text of track files saved with a
// byte-order mark.
#include "gps_clipper.h"
#include "gps_overlay_provider.h"
#include "gps_summary.h"
#include "ride_track.h"
#include "track_file.h"
#include "track_text.h"
#include "video_entry.h"

#include "nmea_corpus.h"
#include "nmea_track.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string base(const std::string& name) {
    return nmea_corpus::receivers_dir() + "/" + name;
}

// The text of a file as the readers see it, through track_file.
std::string text_of(const std::string& path) {
    track_file file;
    std::string text;
    EXPECT_TRUE(file.open(path)) << path;
    EXPECT_TRUE(file.read_blocks([&](const char* d, size_t n) { text.append(d, n); }));
    return text;
}

// The rmc_count line of a NAME.summary.
int32_t summary_rmc_count(const std::string& name) {
    std::string summary;
    EXPECT_TRUE(nmea_corpus::read_file(base(name) + ".summary", &summary));
    const size_t at = summary.find("rmc_count");
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? -1 : std::stoi(summary.substr(at + 9));
}

} // namespace

class ReceiverTracks : public testing::TestWithParam<std::string> {};

TEST_P(ReceiverTracks, ReplayMatchesExpected) {
    const std::string actual =
        nmea_corpus::replay(text_of(base(GetParam()) + ".gps"), ZGPS_TALKERS_RECEIVERS);
    if (nmea_corpus::regenerate()) {
        std::ofstream(base(GetParam()) + ".expected", std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << base(GetParam()) << ".expected";
    }
    std::string expected;
    ASSERT_TRUE(nmea_corpus::read_file(base(GetParam()) + ".expected", &expected));
    EXPECT_EQ(actual, expected);
}

// The block feed and the fix parser of the summary see what the character
// feed and zgps_parse see, the repeats included.
TEST_P(ReceiverTracks, BlockFeedAndFixParserAgree) {
    const std::string text = text_of(base(GetParam()) + ".gps");
    zgps_parser full;
    zgps_parser fix;
    for (zgps_parser* p : {&full, &fix}) {
        zgps_init(p);
        zgps_set_talkers(p, ZGPS_TALKERS_RECEIVERS);
    }
    zgps_set_types(&fix, ZGPS_TYPES_RMC_GGA);
    std::string by_chars;
    for (char c : text) {
        if (zgps_feed(&full, c) == 1) {
            const int32_t type = zgps_parse(&full);
            if (type == ZGPS_RMC || type == ZGPS_GGA || full.repeated) {
                by_chars += std::to_string(type) + (full.repeated ? "r " : " ");
            }
        }
    }
    std::string by_blocks;
    size_t at = 0;
    while (at < text.size()) {
        int32_t completed = 0;
        at += zgps_feed_block(&fix, text.data() + at, text.size() - at, &completed);
        if (completed) {
            const int32_t type = zgps_parse_fix(&fix);
            if (type == ZGPS_RMC || type == ZGPS_GGA || fix.repeated) {
                by_blocks += std::to_string(type) + (fix.repeated ? "r " : " ");
            }
        }
    }
    EXPECT_EQ(by_blocks, by_chars);
}

// One RMC a second for every reader: the summary's count, the clipper's,
// the ride track's points and the overlay's fixes.
TEST_P(ReceiverTracks, EveryReaderCountsTheSameSeconds) {
    const std::string path = base(GetParam()) + ".gps";
    const int32_t expected = summary_rmc_count(GetParam());
    video_entry e;
    int32_t rmc = -1;
    ASSERT_TRUE(summarise_track(e, path, &rmc));
    EXPECT_EQ(rmc, expected);
    EXPECT_EQ(count_rmc_sentences(path), expected);
    EXPECT_EQ(load_ride_track(path).points.size(), size_t(expected));
    gps_overlay_provider overlay(path.c_str());
    sync_event tick{};
    tick.time = 1.0e6; // far past the end: the provider reads every fix
    overlay.on_sync(&tick);
    EXPECT_EQ(overlay.fix_index(), expected - 1);
}

INSTANTIATE_TEST_SUITE_P(Receivers, ReceiverTracks,
                         testing::ValuesIn(nmea_corpus::tracks(nmea_corpus::receivers_dir())),
                         [](const auto& info) { return info.param; });

TEST(ReceiverTracksFolder, HoldsTheReceivers) {
    const std::vector<std::string> names = nmea_corpus::tracks(nmea_corpus::receivers_dir());
    for (const char* n : {"ublox_gn", "quectel_gp_gn", "sirf", "beidou_bd", "beidou_gb", "garmin",
                          "rate_5hz", "below_sea", "no_time", "utf16le_bom", "utf16le_damaged"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    }
}

// A multi-constellation receiver's second forms and a 5 Hz logger's later
// fixes leave the clip's RMC numbers as seconds: a clip of seconds 2 to 2 is
// the second second's sentences, the repeats with them.
TEST(ReceiverTracks, ClipNumbersAreSeconds) {
    temp_dir dir;
    const std::string out = dir.file("clip.gps");
    gps_clipper clipper(base("quectel_gp_gn") + ".gps", out, true);
    ASSERT_EQ(clipper.clip(2, 2, true), 0);
    std::string clip;
    ASSERT_TRUE(nmea_corpus::read_file(out, &clip));
    EXPECT_EQ(clip.find("120000.000"), std::string::npos) << clip;
    EXPECT_NE(clip.find("$GNRMC,120001.000"), std::string::npos) << clip;
    EXPECT_NE(clip.find("$GPRMC,120001.000"), std::string::npos) << clip;
    EXPECT_EQ(clipper.stats().rmc_count, 2);
    EXPECT_DOUBLE_EQ(clipper.stats().max_speed, 6.0); // the GN form's, not the GP's 8
    EXPECT_DOUBLE_EQ(clipper.stats().max_altitude, 35.8);
}

// The ride track's points: the first form of each second, a fix below sea
// level keeps its altitude.
TEST(ReceiverTracks, RidePointsTakeTheFirstFormOfEachSecond) {
    const ride_track five = load_ride_track(base("rate_5hz") + ".gps");
    ASSERT_EQ(five.points.size(), 3u);
    EXPECT_DOUBLE_EQ(five.points[0].speed_kmh, 2.0 * 1.852);
    EXPECT_DOUBLE_EQ(five.points[0].altitude, 100.0); // not the .20 fix's 180
    EXPECT_DOUBLE_EQ(five.points[1].altitude, 102.5);
    EXPECT_EQ(five.points[1].time - five.points[0].time, 1);
    const ride_track quectel = load_ride_track(base("quectel_gp_gn") + ".gps");
    ASSERT_EQ(quectel.points.size(), 2u);
    EXPECT_DOUBLE_EQ(quectel.points[0].latitude, 51.5);
    EXPECT_DOUBLE_EQ(quectel.points[0].altitude, 35.2);
    const ride_track sea = load_ride_track(base("below_sea") + ".gps");
    ASSERT_EQ(sea.points.size(), 3u);
    EXPECT_DOUBLE_EQ(sea.points[1].altitude, -4.0);
    EXPECT_TRUE(sea.points[1].valid);
}

// The camera's own tracks read exactly as before by the readers that now
// take other talkers: the summary and the clipper's count over the corpus.
TEST(ReceiverTracks, CameraCorpusCountsAsGpOnly) {
    for (const std::string& name : nmea_corpus::tracks()) {
        SCOPED_TRACE(name);
        const std::string path = nmea_corpus::dir() + "/" + name + ".gps";
        std::string expected;
        ASSERT_TRUE(
            nmea_corpus::read_file(nmea_corpus::dir() + "/" + name + ".expected", &expected));
        // RMC lines of the GP-only replay.
        int32_t rmc_lines = 0;
        for (size_t at = 0; (at = expected.find("1 | ", at)) != std::string::npos; ++at) {
            rmc_lines += at == 0 || expected[at - 1] == '\n';
        }
        if (name == "talkers") {
            rmc_lines += 1; // its GNRMC of another second
        }
        EXPECT_EQ(count_rmc_sentences(path), rmc_lines);
    }
}

TEST(TrackText, PlainTextPassesThroughUncopied) {
    track_text t;
    const std::string a = "$GPRMC,1*00\r\n";
    const std::string_view v = t.take(a.data(), a.size());
    EXPECT_EQ(v.data(), a.data());
    EXPECT_EQ(v.size(), a.size());
    EXPECT_EQ(t.found(), track_text::encoding::plain);
    const std::string b = "\xff\xfe";
    EXPECT_EQ(t.take(b.data(), b.size()).data(), b.data()); // a mark only at the start
}

// Every encoding gives the same text however the file is cut into blocks.
TEST(TrackText, MarksAndUnitsSplitAcrossBlocks) {
    const std::string ascii = "$GNRMC,110000.00,A*00\r\n";
    std::string le = "\xff\xfe";
    std::string be = "\xfe\xff";
    for (char c : ascii) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    const struct {
        const char* name;
        std::string bytes;
        track_text::encoding found;
    } cases[] = {
        {"utf-16le", le, track_text::encoding::utf16le},
        {"utf-16be", be, track_text::encoding::utf16be},
        {"utf-8 mark", "\xef\xbb\xbf" + ascii, track_text::encoding::plain},
        {"plain", ascii, track_text::encoding::plain},
        {"begins like a mark", "\xef\xbb" + ascii, track_text::encoding::plain},
    };
    for (const auto& c : cases) {
        for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            track_text t;
            std::string out;
            for (size_t at = 0; at < c.bytes.size(); at += block) {
                const std::string_view v =
                    t.take(c.bytes.data() + at, std::min(block, c.bytes.size() - at));
                out.append(v.data(), v.size());
            }
            const std::string_view rest = t.finish();
            out.append(rest.data(), rest.size());
            const std::string want =
                std::string(c.name) == "begins like a mark" ? "\xef\xbb" + ascii : ascii;
            EXPECT_EQ(out, want);
            EXPECT_EQ(t.found(), c.found);
            EXPECT_EQ(t.replaced_units(), 0);
            EXPECT_FALSE(t.odd_length());
        }
    }
}

TEST(TrackText, ShortFilesThatBeginLikeAMarkAreKept) {
    for (const std::string bytes : {"\xef", "\xef\xbb", "\xff", "\xfe"}) {
        track_text t;
        EXPECT_TRUE(t.take(bytes.data(), bytes.size()).empty());
        const std::string_view rest = t.finish();
        EXPECT_EQ(std::string(rest), bytes);
    }
}

// Damaged UTF-16: units outside ASCII and a lost byte become NUL bytes (so
// only their sentences are refused), the rest reads on in step.
TEST(TrackText, DamagedUtf16) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
        int64_t replaced;
        bool odd;
    } cases[] = {
        {"a unit outside ascii", std::string("\xff\xfe$\0\xe9\0A\0", 8), std::string("$\0A", 3), 1,
         false},
        {"a surrogate pair", std::string("\xff\xfe\x3d\xd8\x00\xdeZ\0", 8), std::string("\0\0Z", 3),
         2, false},
        {"le: a byte lost",
         std::string("\xff\xfe"
                     "A\0B"
                     "C\0D\0",
                     9),
         std::string("A\0\0D", 4), 2, false},
        {"le: a high byte lost",
         std::string("\xff\xfe"
                     "A\0"
                     "B"
                     "C\0",
                     7),
         std::string("A\0", 2), 1, true},
        {"be: a byte lost",
         std::string("\xfe\xff\0A"
                     "B\0"
                     "C\0D",
                     9),
         std::string("A\0CD", 4), 1, false},
        {"odd length",
         std::string("\xff\xfe"
                     "A\0B",
                     5),
         "A", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        track_text t;
        const std::string_view v = t.take(c.bytes.data(), c.bytes.size());
        std::string out(v);
        out += t.finish();
        EXPECT_EQ(nmea_corpus::escape(out.data(), int32_t(out.size())),
                  nmea_corpus::escape(c.text.data(), int32_t(c.text.size())));
        EXPECT_EQ(t.replaced_units(), c.replaced);
        EXPECT_EQ(t.odd_length(), c.odd);
    }
}

TEST(TrackText, DamagedFileOfTheCorpus) {
    track_file file;
    ASSERT_TRUE(file.open(base("utf16le_damaged") + ".gps"));
    std::string text;
    ASSERT_TRUE(file.read_blocks([&](const char* d, size_t n) { text.append(d, n); }));
    // Eight sentences, two with a NUL where the damage was.
    EXPECT_EQ(std::count(text.begin(), text.end(), '$'), 8);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\0'), 3);
}
