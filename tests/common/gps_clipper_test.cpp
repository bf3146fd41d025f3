/*
 * Checks gps_clipper from end to end: a test puts an NMEA track in a temporary folder, or takes
 * one from the corpus, builds a clipper on source and output paths, calls clip with a first and
 * last RMC number, and reads the output back. The last constructor argument picks the output form,
 * true for raw sentences and false for XML. RMC numbers count from one, and -1, -1 selects the
 * whole file. clip returns 0 or -1, after which stats() and failure() hold the details. A clipper
 * serves one clip, because the first call closes its output.
 */
#include "gps_clipper.h"

#include "nmea_corpus.h"
#include "nmea_track.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The sentences of a track, "$" body CR LF each, as the raw writer writes
// them.
std::vector<std::string> lines(const std::string& text) {
    // Each piece keeps its CR LF, and a tail without one becomes the last element, so joining the
    // pieces gives back the text exactly. Empty text gives an empty vector.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end + 2 - at));
        at = end + 2;
    }
    return out;
}

// With GSV and VTG off a second is three sentences, and the tests' sizes rest on this: 8 seconds
// give 24 sentences, a range of three seconds gives 9.
std::string rmc_gga_gsa_track(int seconds) {
    nmea_track::options o;
    o.seconds = seconds;
    o.gsv = false;
    o.vtg = false;
    return nmea_track::generate(o);
}

class counting_handler : public clipper_status_event_handler {
public:
    void on_clipper_status(const clipper_status_event*) override { ++calls; }
    int calls = 0;
};

} // namespace

TEST(GpsClipper, RangeKeepsExactlyThoseSeconds) {
    temp_dir dir;
    const std::string track = rmc_gga_gsa_track(8);
    const std::vector<std::string> all = lines(track);
    // Must hold before the iterators below are formed, as they reach up to begin() + 15. RMC
    // number n starts at sentence (n - 1) * 3, so 3 starts at 6, and number 5 ends before 5 * 3 =
    // 15.
    ASSERT_EQ(all.size(), 24u);
    gps_clipper c(dir.write("in.gps", track), dir.file("out.gps"), true);
    ASSERT_EQ(c.clip(3, 5, true), 0);
    // RMC numbers 3, 4, 5: the sentences 6..14 of the source.
    const std::vector<std::string> expected(all.begin() + 6, all.begin() + 15);
    EXPECT_EQ(lines(temp_dir::read(dir.file("out.gps"))), expected);
    // The count covers the whole source, not just the three seconds kept.
    EXPECT_EQ(c.stats().rmc_count, 8);
}

// The parameter is a corpus track's base name; the test adds ".gps" for the source and ".expected"
// for the sentences that should survive.
class GpsClipperCorpus : public testing::TestWithParam<std::string> {};

// The whole-file range gives the source minus damaged sentences and the
// bytes between sentences: exactly the sentences the corpus lists.
TEST_P(GpsClipperCorpus, WholeFileKeepsEveryValidSentence) {
    const std::string base = nmea_corpus::dir() + "/" + GetParam();
    std::string expected_replay;
    ASSERT_TRUE(nmea_corpus::read_file(base + ".expected", &expected_replay));
    std::string expected;
    // The listed bodies lack the "$" and the line end, so both are put back to compare whole files
    // byte for byte.
    for (const std::string& body : nmea_corpus::bodies(expected_replay)) {
        expected += "$" + body + "\r\n";
    }
    temp_dir dir;
    gps_clipper c(base + ".gps", dir.file("out.gps"), true);
    ASSERT_EQ(c.clip(-1, -1, false), 0);
    EXPECT_EQ(temp_dir::read(dir.file("out.gps")), expected);
}

// The track name becomes the test name's suffix, and googletest accepts only letters, digits and
// underscores there, without duplicates. Corpus file names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Tracks, GpsClipperCorpus, testing::ValuesIn(nmea_corpus::tracks()),
                         [](const auto& info) { return info.param; });

TEST(GpsClipper, VoidFixesAreWrittenButNotCounted) {
    temp_dir dir;
    nmea_track::options o;
    o.seconds = 12;
    o.void_every = 3; // seconds 3, 6, 9 and 12 are void
    const std::string track = nmea_track::generate(o);
    gps_clipper c(dir.write("in.gps", track), dir.file("out.gps"), true);
    ASSERT_EQ(c.clip(2, 4, true), 0);
    const std::string out = temp_dir::read(dir.file("out.gps"));
    EXPECT_NE(out.find(",V,"), std::string::npos);
    // fix_at counts from zero while clip counts from one, so RMC number 2 is index 1 and number 4
    // is index 3. The void number 3, index 2, is left out of the expected values.
    const nmea_track::fix f2 = nmea_track::fix_at(o, 1);
    const nmea_track::fix f4 = nmea_track::fix_at(o, 3);
    const track_stats& s = c.stats();
    // Void RMCs do count here: all 12 are included, although the speed, time and altitude figures
    // leave them out.
    EXPECT_EQ(s.rmc_count, 12);
    EXPECT_NEAR(s.min_speed, std::min(f2.speed_knots, f4.speed_knots), 1e-3);
    EXPECT_NEAR(s.max_speed, std::max(f2.speed_knots, f4.speed_knots), 1e-3);
    EXPECT_EQ(s.first_time.second, f2.second);
    EXPECT_EQ(s.last_time.second, f4.second); // not the void second 3
    // The tolerance leaves room for an altitude rounded to one decimal, which can be off by 0.05.
    EXPECT_NEAR(s.min_altitude, std::min(f2.altitude, f4.altitude), 0.051);
    EXPECT_NEAR(s.max_altitude, std::max(f2.altitude, f4.altitude), 0.051);
}

TEST(GpsClipper, RangeAltitudesAreThoseOfItsOwnSeconds) {
    // Altitude 100 m x (second + 1), the GGA once after its RMC (the camera)
    // and once before it (other receivers): RMC numbers 3 to 5 are the
    // seconds 2 to 4 in both, 300 to 500 m, as the XML track's events say.
    for (const bool gga_first : {false, true}) {
        nmea_track::options o;
        std::string track;
        for (int32_t i = 0; i < 8; ++i) {
            nmea_track::fix f = nmea_track::fix_at(o, i);
            f.altitude = 100.0 * (i + 1);
            const std::string rmc = nmea_track::sentence(nmea_track::rmc_body(f));
            const std::string gga = nmea_track::sentence(nmea_track::gga_body(f));
            track += gga_first ? gga + rmc : rmc + gga;
        }
        temp_dir dir;
        gps_clipper c(dir.write("in.gps", track), dir.file("out.xml"), false);
        ASSERT_EQ(c.clip(3, 5, true), 0);
        SCOPED_TRACE(gga_first ? "GGA first" : "RMC first");
        EXPECT_DOUBLE_EQ(c.stats().min_altitude, 300.0);
        EXPECT_DOUBLE_EQ(c.stats().max_altitude, 500.0);
        const std::string xml = temp_dir::read(dir.file("out.xml"));
        EXPECT_NE(xml.find("<min_altitude>300.000000</min_altitude>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<max_altitude>500.000000</max_altitude>"), std::string::npos) << xml;
        for (const char* a : {"300.000000", "400.000000", "500.000000"})
            EXPECT_NE(xml.find(std::string("<altitude>") + a), std::string::npos) << a;
        // These two altitudes would show a GGA paired with the wrong RMC. With GGA first, giving
        // it to the RMC before it would yield 400 to 600; with RMC first, giving it to the RMC
        // after it would yield 200 to 400.
        EXPECT_EQ(xml.find("<altitude>200.000000"), std::string::npos);
        EXPECT_EQ(xml.find("<altitude>600.000000"), std::string::npos);
    }
}

TEST(GpsClipper, RangePastTheEndWritesAnEmptyFile) {
    temp_dir dir;
    gps_clipper c(dir.write("in.gps", rmc_gga_gsa_track(5)), dir.file("out.gps"), true);
    // A range that selects nothing is still a success, and the speed statistics stay at zero.
    EXPECT_EQ(c.clip(10, 20, true), 0);
    EXPECT_EQ(temp_dir::read(dir.file("out.gps")), "");
    EXPECT_EQ(c.stats().rmc_count, 5);
    EXPECT_EQ(c.stats().max_speed, 0.0);
}

TEST(GpsClipper, DurationCountsEveryRmc) {
    temp_dir dir;
    nmea_track::options o;
    o.seconds = 120;
    o.void_every = 6;
    const std::string track = nmea_track::generate(o);
    int void_rmc = 0;
    for (const std::string& l : lines(track)) {
        // rfind with position 0 can match only at the start, so it is a prefix test. The bool adds
        // 0 or 1.
        void_rmc += l.rfind("$GPRMC", 0) == 0 && l.find(",V,") != std::string::npos;
    }
    // 120 / 6 = 20 void seconds. This proves the source holds void RMCs, so a duration of 120
    // below shows that they are counted; without them it would be 100.
    ASSERT_EQ(void_rmc, 20);
    gps_clipper c(dir.write("in.gps", track), dir.file("out.gps"), true);
    EXPECT_EQ(c.duration_s(), 120);
    gps_clipper missing(dir.file("missing.gps"), dir.file("out2.gps"), true);
    // The two calls report an unreadable source differently: duration_s gives 0,
    // count_rmc_sentences gives -1.
    EXPECT_EQ(missing.duration_s(), 0);
    EXPECT_EQ(count_rmc_sentences(dir.file("missing.gps")), -1);
}

TEST(GpsClipper, FailuresGiveMinusOne) {
    temp_dir dir;
    const std::string in = dir.write("in.gps", rmc_gga_gsa_track(3));
    {
        // The output cannot be created.
        gps_clipper c(in, dir.file("no/folder/out.gps"), true);
        // A failed open does not throw; the constructor leaves it to be seen here, and clip then
        // returns -1.
        EXPECT_FALSE(c.output_open());
        EXPECT_EQ(c.clip(-1, -1, true), -1);
    }
    {
        // The source is missing: nothing is written, the output stays empty.
        gps_clipper c(dir.file("missing.gps"), dir.file("out.gps"), false);
        EXPECT_EQ(c.clip(-1, -1, true), -1);
        EXPECT_EQ(temp_dir::read(dir.file("out.gps")), "");
    }
    {
        // A folder is no track.
        gps_clipper c(dir.path(), dir.file("out2.gps"), true);
        EXPECT_EQ(c.clip(-1, -1, true), -1);
    }
    {
        // Writing fails (a full disk): not reported as success.
        gps_clipper c(in, "/dev/full", true);
        EXPECT_EQ(c.clip(-1, -1, true), -1);
    }
    {
        // The output is closed by the first clip.
        gps_clipper c(in, dir.file("out3.gps"), true);
        EXPECT_EQ(c.clip(-1, -1, true), 0);
        EXPECT_EQ(c.clip(-1, -1, true), -1);
        // The refused second call leaves the first result intact: 3 seconds of 3 sentences.
        EXPECT_EQ(lines(temp_dir::read(dir.file("out3.gps"))).size(), 9u);
    }
}

TEST(GpsClipper, FiresNoStatusEvents) {
    temp_dir dir;
    gps_clipper c(dir.write("in.gps", rmc_gga_gsa_track(3)), dir.file("out.gps"), true);
    counting_handler h;
    c.status_events.add_handler(&h);
    // A cancel before clip does not stop it: the clip below still returns 0.
    c.cancel();
    EXPECT_EQ(c.clip(1, 2, true), 0);
    // The handler is declared after the clipper and so is destroyed first; it is removed here so
    // that the clipper does not outlive a handler it still has registered.
    c.status_events.remove_handler(&h);
    EXPECT_EQ(h.calls, 0);
}

// The XML track of a three-second clip, byte for byte. The golden file is
// rewritten with TREVALON_REGEN_EXPECTED=1.
TEST(GpsClipper, XmlTrackOfThreeSecondsMatchesTheGoldenFile) {
    temp_dir dir;
    const std::string golden = std::string(TREVALON_TEST_DATA_DIR) + "/gps/clean_2_to_4.xml";
    gps_clipper c(nmea_corpus::dir() + "/clean.gps", dir.file("out.xml"), false);
    ASSERT_EQ(c.clip(2, 4, true), 0);
    const std::string actual = temp_dir::read(dir.file("out.xml"));
    // GTEST_SKIP returns from the test, so a run that rewrites the golden file never compares the
    // output with what it just wrote.
    if (nmea_corpus::regenerate()) {
        std::ofstream(golden, std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << golden;
    }
    std::string expected;
    ASSERT_TRUE(nmea_corpus::read_file(golden, &expected)) << golden;
    EXPECT_EQ(actual, expected);
    // Three events, numbered from the first second of the range.
    EXPECT_NE(actual.find("<event timestamp=\"0.00\">"), std::string::npos);
    // An event's time is its RMC number minus the range's first: 2 gives 0.00 and 4 gives 2.00.
    // Checking this apart from the golden file catches a wrong timeline even after a regeneration.
    EXPECT_NE(actual.find("<event timestamp=\"2.00\">"), std::string::npos);
    EXPECT_EQ(actual.find("<event timestamp=\"3.00\">"), std::string::npos);
}

TEST(GpsClipper, WholeFileTimestampsStartAtOne) {
    // Sentences before the first RMC have RMC number 0, so the whole-file
    // timeline starts at 1.
    temp_dir dir;
    const std::string track =
        nmea_track::sentence("GPGSA,A,3,04,05,09,12,24,29,,,,,,,1.72,0.94,1.44") +
        rmc_gga_gsa_track(2);
    gps_clipper c(dir.write("in.gps", track), dir.file("out.xml"), false);
    ASSERT_EQ(c.clip(-1, -1, true), 0);
    const std::string out = temp_dir::read(dir.file("out.xml"));
    EXPECT_NE(out.find("timestamp=\"1.00\""), std::string::npos);
    // Number 0 gives 1.00 and the last RMC, number 2, gives 3.00. That fits the number minus the
    // range's first, here -1.
    EXPECT_NE(out.find("timestamp=\"3.00\""), std::string::npos);
    EXPECT_EQ(out.find("timestamp=\"0.00\""), std::string::npos);
}

TEST(GpsClipper, WritesThroughATemporaryFileAndReplacesTheOutputOnlyWhenComplete) {
    temp_dir dir;
    const std::string in = dir.write("in.gps", rmc_gga_gsa_track(4));
    const std::string out = dir.write("out.gps", "an earlier clip\n");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    // Lists the folder afresh at each call, sorted because directory_iterator promises no order.
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    {
        // Until the clip is done the output is untouched; a clipper that
        // never clips leaves nothing behind.
        gps_clipper c(in, out, true);
        ASSERT_TRUE(c.output_open());
        EXPECT_EQ(temp_dir::read(out), "an earlier clip\n");
        EXPECT_EQ(names().size(), 3u); // the temporary file beside it
    }
    // Destroying the unused clipper removed its temporary file, so the scope has to end before
    // this check.
    EXPECT_EQ(names(), (std::vector<std::string>{"in.gps", "out.gps"}));
    {
        // A source that cannot be read: the output stays as it was.
        gps_clipper c(dir.file("missing.gps"), out, true);
        EXPECT_EQ(c.clip(-1, -1, true), -1);
        EXPECT_EQ(c.failure(), gps_clip_failure::source_unreadable);
        EXPECT_EQ(temp_dir::read(out), "an earlier clip\n");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"in.gps", "out.gps"}));
    {
        gps_clipper c(in, out, true);
        ASSERT_EQ(c.clip(2, 3, true), 0);
        EXPECT_EQ(c.failure(), gps_clip_failure::none);
    }
    EXPECT_EQ(lines(temp_dir::read(out)).size(), 6u);
    EXPECT_EQ(names(), (std::vector<std::string>{"in.gps", "out.gps"}));
    // The replaced file keeps its permissions.
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // st_mode also holds the file type bits, so the mask keeps only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Through a symbolic link the file it names gets the clip.
    ASSERT_EQ(::symlink("out.gps", dir.file("link.gps").c_str()), 0);
    {
        gps_clipper c(in, dir.file("link.gps"), true);
        ASSERT_EQ(c.clip(1, 1, true), 0);
    }
    EXPECT_EQ(lines(temp_dir::read(out)).size(), 3u);
    // Renaming the temporary file onto the link's path would have replaced the link itself with a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gps")));
}

TEST(GpsClipper, AWriteThatFailsIsReportedWithItsReason) {
    temp_dir dir;
    const std::string in = dir.write("in.gps", rmc_gga_gsa_track(3));
    gps_clipper c(in, "/dev/full", false);
    // /dev/full opens normally and fails on writing, so the error has to come out of clip, not the
    // constructor.
    ASSERT_TRUE(c.output_open());
    EXPECT_EQ(c.clip(-1, -1, true), -1);
    EXPECT_EQ(c.failure(), gps_clip_failure::write_failed);
    EXPECT_EQ(c.failure_errno(), ENOSPC);

    gps_clipper nowhere(in, dir.file("no/folder/out.gps"), true);
    EXPECT_FALSE(nowhere.output_open());
    // This failure is already set by the constructor, without any call to clip.
    EXPECT_EQ(nowhere.failure(), gps_clip_failure::output_not_created);
    EXPECT_EQ(nowhere.failure_errno(), ENOENT);
}

TEST(GpsClipper, RefusesToWriteOverItsSource) {
    temp_dir dir;
    const std::string track = rmc_gga_gsa_track(5);
    const std::string in = dir.write("in.gps", track);
    ASSERT_EQ(::link(in.c_str(), dir.file("hard.gps").c_str()), 0);
    // The same file under three names: the identical path, another spelling of it, and a hard
    // link. Comparing path text would miss the last two, and even resolving the path would miss
    // the hard link.
    for (const std::string& out : {in, dir.path() + "/./in.gps", dir.file("hard.gps")}) {
        gps_clipper c(in, out, true);
        EXPECT_EQ(c.clip(2, 3, true), -1) << out;
        EXPECT_EQ(c.failure(), gps_clip_failure::output_is_source) << out;
        EXPECT_EQ(temp_dir::read(in), track) << out;
    }
    // Only in.gps and hard.gps remain, so the refused clips left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(GpsClipper, AFifoIsNoTrack) {
    // Opening a FIFO for reading would wait for a writer: refused at once.
    temp_dir dir;
    const std::string fifo = dir.file("pipe.gps");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    gps_clipper c(fifo, dir.file("out.gps"), true);
    // Clipping, the duration and the free counting function are each tried, since a blocking open
    // in any of them would hang the test.
    EXPECT_EQ(c.clip(-1, -1, true), -1);
    EXPECT_EQ(c.duration_s(), 0);
    EXPECT_EQ(count_rmc_sentences(fifo), -1);
}
