/*
 * Runs the trevalon-gps program as a child process and checks its exit status, standard output,
 * standard error and the files it leaves. Input comes from stored corpus tracks, from tracks
 * generated on the spot, or from movies that make-recording writes into a temporary folder. Status
 * 0 means done, 1 that a file could not be read or written or held nothing to export, and 2 that
 * the command line makes no sense for its input. Tests of failures also look at the folder
 * afterwards, because a failed run must neither leave new files nor alter old ones.
 */
#include "nmea_corpus.h"
#include "nmea_track.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

program_result gps(const std::vector<std::string>& args) {
    return run_program(TREVALON_GPS_TOOL, args);
}

std::string corpus(const char* name) {
    return nmea_corpus::dir() + "/" + name + ".gps";
}

// Counts newlines, not lines: an error message without its final newline counts as 0 and fails the
// checks for exactly one line.
int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) {
        n += c == '\n';
    }
    return n;
}

} // namespace

TEST(TrevalonGps, SummaryText) {
    const program_result r = gps({"summary", corpus("clean")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text form pads the labels to one column and prints coordinates, speed and height with
    // six decimals, the count as a whole number. The comparison is exact, so a change of layout
    // fails here.
    EXPECT_EQ(r.out, "start_lat  48.117300\n"
                     "start_lon  11.516667\n"
                     "end_lat    48.117358\n"
                     "end_lon    11.516758\n"
                     "fastest    7.979400\n"
                     "highest    550.500000\n"
                     "rmc_count  6\n");
    EXPECT_EQ(r.err, "");
}

TEST(TrevalonGps, SummaryJson) {
    const program_result r = gps({"summary", "--json", corpus("void_fixes")});
    ASSERT_EQ(r.status, 0) << r.err;
    // One object, the keys in order, each number in its shortest exact form
    // (not 48.11729999999999 or 6.4350000000000005; 15 digits where the
    // value has no shorter one).
    EXPECT_EQ(r.out, "{\"start_lat\": 48.1173, \"start_lon\": 11.5166666666667, "
                     "\"end_lat\": 48.1173, \"end_lon\": 11.5166666666667, "
                     "\"fastest\": 6.435, \"highest\": 545.4, \"rmc_count\": 6}\n");
}

TEST(TrevalonGps, SummaryOfATrackWithoutFixesIsZero) {
    // The option stands after the track here and before it in the test above; both orders are
    // accepted. A track without fixes is no error: the status is 0, and it is rmc_count that tells
    // these zeros from a real position at 0, 0.
    const program_result r = gps({"summary", corpus("empty"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"start_lat\": 0, \"start_lon\": 0, \"end_lat\": 0, \"end_lon\": 0, "
                     "\"fastest\": 0, \"highest\": 0, \"rmc_count\": 0}\n");
}

TEST(TrevalonGps, NulBytesInsideSentencesAreDamageNotNumbers) {
    // A ride in Chile whose second fix has a NUL in its latitude and in its
    // altitude: the checksums still match, but the sentences are damaged
    // and the summary is that of the two clean seconds.
    const program_result r = gps({"summary", "--json", corpus("nul_bytes")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"start_lat\": -33.8683333333333, \"start_lon\": -70.6, "
                     "\"end_lat\": -33.8683333333333, \"end_lon\": -70.6, "
                     "\"fastest\": 6.435, \"highest\": 701.5, \"rmc_count\": 2}\n");
    // The two sentences with a NUL are counted under bad_checksum although their sums match, and
    // they do not add to rmc or gga, which hold the two clean seconds.
    const program_result c = gps({"check", "--json", corpus("nul_bytes")});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "{\"rmc\": 2, \"gsv\": 0, \"gga\": 2, \"gsa\": 0, \"vtg\": 0, "
                     "\"unknown\": 0, \"unparsed\": 0, \"bad_checksum\": 2, \"overlong\": 0, "
                     "\"unfinished\": 0, \"outside_bytes\": 5}\n");
}

TEST(TrevalonGps, ClipRawAndXml) {
    temp_dir dir;
    // With its default options the generator writes ten seconds from 08:00:00 on, each of five
    // sentences beginning with the RMC. The line counts and times below follow from that.
    const std::string track = dir.write("ride.gps", nmea_track::generate(nmea_track::options{}));
    program_result r = gps({"clip", track, "3", "5", dir.file("out.gps")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string raw = temp_dir::read(dir.file("out.gps"));
    EXPECT_EQ(count_lines(raw), 15); // three seconds of five sentences
    // FIRST and LAST count RMC sentences from 1 and both are included, so the third one is that of
    // 08:00:02.
    EXPECT_EQ(raw.rfind("$GPRMC,080002.00,", 0), 0u);

    EXPECT_EQ(r.out, dir.file("out.gps") + ": RMC 3 to 5 of 10 from " + track + "\n");

    // A range that runs past the end ends with the track, and says so.
    r = gps({"clip", track, "9", "15", dir.file("end.gps")});
    ASSERT_EQ(r.status, 0) << r.err;
    // RMC 9 and 10 are left of the range asked for: two seconds of five sentences.
    EXPECT_EQ(count_lines(temp_dir::read(dir.file("end.gps"))), 10);
    EXPECT_EQ(r.out, dir.file("end.gps") + ": RMC 9 to 10 of 10 from " + track + "\n");
    // The smallest range, at the very end of the track: one second, five lines.
    r = gps({"clip", track, "10", "10", dir.file("last.gps")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines(temp_dir::read(dir.file("last.gps"))), 5);

    // The pair -1 -1 stands for the whole track, which must come out byte for byte.
    r = gps({"clip", track, "-1", "-1", dir.file("all.gps")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(temp_dir::read(dir.file("all.gps")), temp_dir::read(track));

    r = gps({"clip", "--xml", track, "3", "5", dir.file("out.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string xml = temp_dir::read(dir.file("out.xml"));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<track>\n", 0), 0u);
    // Event times count from the start of the clip. RMC 3 to 5 become 0.00, 1.00 and 2.00; with
    // times of the track they would be 2.00 to 4.00, and the next check would find 3.00.
    EXPECT_NE(xml.find("<event timestamp=\"2.00\">"), std::string::npos);
    EXPECT_EQ(xml.find("<event timestamp=\"3.00\">"), std::string::npos);
}

TEST(TrevalonGps, CheckCountsDamage) {
    // Damage does not change the exit status: check reports it in the counts and still ends with
    // 0. Counts of zero are printed too, so a script finds each label whatever the track holds.
    const program_result r = gps({"check", corpus("noise")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "rmc           3\n"
                     "gsv           4\n"
                     "gga           4\n"
                     "gsa           4\n"
                     "vtg           4\n"
                     "unknown       0\n"
                     "unparsed      0\n"
                     "bad_checksum  1\n"
                     "overlong      0\n"
                     "unfinished    0\n"
                     "outside_bytes 65\n");
    // Sentences counted as unparsed are kept apart from those with a bad checksum: eight of the
    // one kind here and none of the other.
    const program_result j = gps({"check", "--json", corpus("time_forms")});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, "{\"rmc\": 4, \"gsv\": 0, \"gga\": 4, \"gsa\": 0, \"vtg\": 0, "
                     "\"unknown\": 0, \"unparsed\": 8, \"bad_checksum\": 0, \"overlong\": 0, "
                     "\"unfinished\": 0, \"outside_bytes\": 0}\n");
    const program_result o = gps({"check", "--json", corpus("overlong")});
    EXPECT_NE(o.out.find("\"overlong\": 3"), std::string::npos) << o.out;
    const program_result t = gps({"check", "--json", corpus("truncated")});
    EXPECT_NE(t.out.find("\"unfinished\": 1"), std::string::npos) << t.out;
    // Other receivers' talkers are counted by type; TXT is no type read.
    const program_result k = gps({"check", "--json", corpus("talkers")});
    EXPECT_EQ(k.out, "{\"rmc\": 2, \"gsv\": 3, \"gga\": 2, \"gsa\": 2, \"vtg\": 2, "
                     "\"unknown\": 1, \"unparsed\": 0, \"bad_checksum\": 0, \"overlong\": 0, "
                     "\"unfinished\": 0, \"outside_bytes\": 0}\n");
}

TEST(TrevalonGps, MissingOrUnreadableFileIsExitOneWithOneLine) {
    temp_dir dir;
    const std::string missing = dir.file("missing.gps");
    // The last row passes a folder as the track. In each row the second argument is the path that
    // fails, which the check of the message below relies on.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"summary", missing},
                                                 {"check", missing},
                                                 {"clip", missing, "1", "2", dir.file("out.gps")},
                                                 {"summary", dir.path()}}) {
        const program_result r = gps(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A wrong source leaves no empty output behind.
    EXPECT_FALSE(std::ifstream(dir.file("out.gps")).good());

    // Here the track is good and the output is at fault, so the message must name the output.
    const program_result w = gps({"clip", corpus("clean"), "1", "2", dir.file("no/dir/out.gps")});
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(count_lines(w.err), 1);
    EXPECT_NE(w.err.find(dir.file("no/dir/out.gps")), std::string::npos) << w.err;

    // /dev/full opens like a normal file and refuses each write with "no space left". The output
    // is small enough to sit in a buffer, so the error may show only when that is flushed or
    // closed, and it must still reach the exit status.
    const program_result full = gps({"clip", corpus("clean"), "-1", "-1", "/dev/full"});
    EXPECT_EQ(full.status, 1) << full.err;
}

TEST(TrevalonGps, WrongUsageIsExitTwo) {
    // The tracks named here need not exist: status 2 instead of 1 shows that the arguments are
    // judged before a file is opened. A number must be read to its end, so 2x is refused, and it
    // must fit its type, which 99999999999 does not in 32 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"summary"},
        {"summary", "a.gps", "b.gps"},
        {"summary", "a.gps", "--xml"},
        {"clip", "a.gps", "1", "2"},
        {"clip", "a.gps", "one", "2", "out.gps"},
        {"clip", "a.gps", "1", "2x", "out.gps"},
        {"clip", "a.gps", "1", "99999999999", "out.gps"},
        {"check"},
        {"check", "a.gps", "--loud"},
    };
    for (const auto& args : cases) {
        const program_result r = gps(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.err, "");
    }
}

TEST(TrevalonGps, HelpOnEveryCommand) {
    // Help that was asked for is a success: status 0 and the text on standard output, unlike the
    // usage errors above, which write to standard error.
    struct {
        std::vector<std::string> args;
        const char* first_line;
    } cases[] = {
        {{"--help"}, "usage: trevalon-gps COMMAND [ARGUMENTS]\n"},
        {{"summary", "--help"}, "usage: trevalon-gps summary TRACK [--json]\n"},
        {{"clip", "--help"}, "usage: trevalon-gps clip TRACK FIRST LAST OUT [--xml]\n"},
        {{"check", "-h"}, "usage: trevalon-gps check TRACK [--json]\n"},
    };
    for (const auto& c : cases) {
        const program_result r = gps(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << r.out;
    }
}

namespace {

// A folder with a track, a hard link to it, a FIFO, a camera movie (.trm,
// its track beside it) and a QuickTime movie carrying the same ride in its
// data track.
class TrevalonGpsFiles : public testing::Test {
protected:
    // A failed assertion in here keeps the test body from running. Once it is done the folder
    // holds six names: ride.gps, link.gps, pipe.gps, cam.trm, cam.gps and cam.mov.
    void SetUp() override {
        track_ = dir_.write("ride.gps", nmea_track::generate(nmea_track::options{}));
        // A second name for the same file. Comparing paths cannot reveal it, so the tool has to
        // compare the files themselves.
        ASSERT_EQ(::link(track_.c_str(), dir_.file("link.gps").c_str()), 0);
        // Nobody writes to this FIFO. A plain open for reading would wait on it for good, so the
        // tool must look at the kind of file first.
        ASSERT_EQ(::mkfifo(dir_.file("pipe.gps").c_str(), 0600), 0);
        for (const char* movie : {"cam.trm", "cam.mov"}) {
            const program_result r = run_program(
                TREVALON_MAKE_RECORDING, {dir_.file(movie), "--seconds", "4", "--size", "32x32"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    // The arguments with {D} standing for the folder.
    std::vector<std::string> in_dir(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (std::string a : args) {
            // Replaces the first mark of an argument, which is enough as long as a row uses {D}
            // once in each.
            const size_t at = a.find("{D}");
            if (at != std::string::npos)
                a.replace(at, 3, dir_.path());
            out.push_back(a);
        }
        return out;
    }
    // The folder's names (a clip that failed leaves no temporary file).
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        // A directory is read in no fixed order; sorted, two listings can be compared as they are.
        std::sort(names.begin(), names.end());
        return names;
    }

    temp_dir dir_;
    std::string track_;
};

} // namespace

TEST_F(TrevalonGpsFiles, CommandLineChecks) {
    struct row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err; // a part of the one line on standard error
    };
    // Status 2 also covers what shows only once the track has been read, such as a FIRST past its
    // end or a movie without a data track. Status 1 is for input that cannot be read and output
    // that cannot be written. The mark {D} is expanded in args but not in err, so the row that
    // expects a path in its message builds it with dir_.file.
    const row rows[] = {
        {"first after last", {"clip", "{D}/ride.gps", "5", "3", "{D}/out.gps"}, 2, "comes after"},
        {"one open end", {"clip", "{D}/ride.gps", "-1", "5", "{D}/out.gps"}, 2, "-1 -1"},
        {"below -1", {"clip", "{D}/ride.gps", "-2", "-2", "{D}/out.gps"}, 2, "-1 -1"},
        // The track has 10 RMC sentences: nothing lies from the 11th on.
        {"first past the end",
         {"clip", "{D}/ride.gps", "11", "20", "{D}/out.gps"},
         2,
         "FIRST (11) lies past the end of " + dir_.file("ride.gps") + ", which has 10 RMC"},
        {"output is the track", {"clip", "{D}/ride.gps", "1", "3", "{D}/ride.gps"}, 2, "same file"},
        {"through another spelling",
         {"clip", "{D}/ride.gps", "1", "3", "{D}/./ride.gps"},
         2,
         "same file"},
        {"through a hard link", {"clip", "{D}/ride.gps", "1", "3", "{D}/link.gps"}, 2, "same file"},
        {"the movie over itself", {"clip", "{D}/cam.mov", "1", "3", "{D}/cam.mov"}, 2, "same file"},
        {"movie without a data track", {"summary", "{D}/cam.trm"}, 2, "cam.gps"},
        {"movie without a data track (clip)",
         {"clip", "{D}/cam.trm", "1", "2", "{D}/out.gps"},
         2,
         "GPS data track"},
        {"FIFO summary", {"summary", "{D}/pipe.gps"}, 1, "not a regular file"},
        {"FIFO check", {"check", "{D}/pipe.gps", "--json"}, 1, "not a regular file"},
        {"FIFO clip", {"clip", "{D}/pipe.gps", "1", "2", "{D}/out.gps"}, 1, "not a regular file"},
        {"full disk", {"clip", "{D}/ride.gps", "-1", "-1", "/dev/full"}, 1, "No space left"},
        {"folder", {"check", "{D}"}, 1, "Is a directory"},
    };
    // Taken before the first row, because several rows name the track, or its hard link, as the
    // output. Had one of them opened it for writing, the track would be cut to nothing.
    const std::string before = temp_dir::read(track_);
    const std::vector<std::string> files = listing();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const program_result p = gps(in_dir(r.args));
        EXPECT_EQ(p.status, r.status) << p.err;
        EXPECT_NE(p.err.find(r.err), std::string::npos) << p.err;
        EXPECT_EQ(p.err.rfind("trevalon-gps: ", 0), 0u) << p.err;
        EXPECT_EQ(p.out, "");
        // Nothing was touched or left behind.
        EXPECT_EQ(temp_dir::read(track_), before);
        EXPECT_EQ(listing(), files);
    }
}

TEST_F(TrevalonGpsFiles, AQuickTimeMovieStandsForItsTrack) {
    // The .mov carries the ride the .trm has beside it: the same figures.
    const program_result mov = gps({"summary", dir_.file("cam.mov"), "--json"});
    // make-recording put this track beside cam.trm, so it is read here as plain text, without a
    // movie.
    const program_result trm = gps({"summary", dir_.file("cam.gps"), "--json"});
    ASSERT_EQ(mov.status, 0) << mov.err;
    ASSERT_EQ(trm.status, 0) << trm.err;
    // A summary does not name its source, so the two outputs can be compared whole.
    EXPECT_EQ(mov.out, trm.out);
    EXPECT_NE(mov.out.find("\"rmc_count\": 4"), std::string::npos) << mov.out;
    // Only the tool's lines; FFmpeg's description of the movie with
    // --verbose, before or after the command.
    EXPECT_EQ(mov.err, "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--verbose", "summary", dir_.file("cam.mov")},
          {"check", dir_.file("cam.mov"), "--verbose"}}) {
        const program_result v = gps(args);
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_NE(v.err.find("Input #0"), std::string::npos) << v.err;
    }
    // The files are compared below and not what the tool prints, since its line names the output
    // and the source.
    const program_result clip = gps({"clip", dir_.file("cam.mov"), "2", "3", dir_.file("o.gps")});
    ASSERT_EQ(clip.status, 0) << clip.err;
    const program_result from_trm =
        gps({"clip", dir_.file("cam.gps"), "2", "3", dir_.file("t.gps")});
    ASSERT_EQ(from_trm.status, 0) << from_trm.err;
    EXPECT_EQ(temp_dir::read(dir_.file("o.gps")), temp_dir::read(dir_.file("t.gps")));
    // Two seconds of three sentences: make-recording writes RMC, GGA and GSA, where the generated
    // ride.gps has five a second.
    EXPECT_EQ(count_lines(temp_dir::read(dir_.file("o.gps"))), 6);
    EXPECT_EQ(listing().size(), 8u); // no temporary file of the movie's text is left
}

// The tool starts without FFmpeg (its libraries cost a script's every run
// far more than reading a long track): only trevalon-gps-movie, run for a
// movie, needs them. Without that helper beside it a movie is one clear
// error and a track still reads.
TEST_F(TrevalonGpsFiles, OnlyTheMovieHelperLoadsFfmpeg) {
    // Lists the libraries the program itself asks the loader for, not those that these pull in.
    // The status of a pipe is that of its last command, so grep finding no line at all fails the
    // check below.
    const program_result needed = run_program(
        "/bin/sh", {"-c", std::string("readelf -d '") + TREVALON_GPS_TOOL + "' | grep NEEDED"});
    ASSERT_EQ(needed.status, 0) << needed.err;
    // Proves that the list was really read. Without it, output of another form would pass the
    // checks for absent libraries.
    EXPECT_NE(needed.out.find("libc.so"), std::string::npos) << needed.out;
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libSDL2", "libcurl"}) {
        EXPECT_EQ(needed.out.find(library), std::string::npos) << needed.out;
    }

    // A folder of its own for the copy, so that no trevalon-gps-movie stands beside it.
    const temp_dir alone;
    const std::string copy = alone.file("trevalon-gps");
    std::filesystem::copy_file(TREVALON_GPS_TOOL, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const program_result movie = run_program(copy, {"summary", dir_.file("cam.mov")});
    EXPECT_EQ(movie.status, 1);
    EXPECT_EQ(movie.err, "trevalon-gps: cannot read " + dir_.file("cam.mov") +
                             ": could not run trevalon-gps-movie\n");
    EXPECT_EQ(movie.out, "");
    // The copy reads a plain track without the helper. Its figures must equal those the installed
    // tool, helper and all, takes from the movie.
    const program_result track = run_program(copy, {"summary", "--json", dir_.file("cam.gps")});
    EXPECT_EQ(track.status, 0) << track.err;
    EXPECT_EQ(track.out, gps({"summary", "--json", dir_.file("cam.mov")}).out);
}

TEST_F(TrevalonGpsFiles, AReadErrorInAMoviesHeaderIsNoDamagedMovie) {
    // The header (moov box) is the end of the camera's file: the card
    // failing there is a read error; the file cut there is damaged.
    const std::string movie = dir_.file("cam.mov");
    const std::string bytes = temp_dir::read(movie);
    // Searched from the end, as the picture data before the header could hold the same four
    // letters by chance. A box begins with four bytes of size ahead of its name, so the header
    // starts at moov - 4.
    const size_t moov = bytes.rfind("moov");
    ASSERT_NE(moov, std::string::npos);
    const std::string fault = std::to_string(moov - 4) + ":0:" + movie;
    setenv("TREVALON_TEST_READ_FAULT", fault.c_str(), 1);
    const program_result faulty = gps({"summary", movie});
    // Removed before the second run, so that only the first one meets the read fault.
    unsetenv("TREVALON_TEST_READ_FAULT");
    EXPECT_EQ(faulty.status, 1);
    EXPECT_EQ(faulty.err, "trevalon-gps: cannot read " + movie + ": read error\n");
    // Keeps all bytes up to the header and nothing of the header itself. Both runs thus fail at
    // the same offset, and the messages must still differ.
    const std::string cut = dir_.write("cut.mov", bytes.substr(0, moov - 4));
    const program_result damaged = gps({"summary", cut});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "trevalon-gps: cannot read " + cut + ": a damaged movie\n");
}

TEST_F(TrevalonGpsFiles, AClipThatCannotBeWrittenLeavesTheOutputAsItWas) {
    // Files of the tool may grow to 512 bytes only, as on a disk that fills
    // up half-way through the clip.
    const std::string out = dir_.write("out.gps", "the clip of an earlier ride\n");
    // The limit is set in a shell so that it does not bind the test itself. With XFSZ ignored,
    // which lasts across exec, a write past the limit returns an error instead of killing the
    // tool. Through exec the status that comes back is the tool's own.
    const std::string command = "trap '' XFSZ; ulimit -f 1; exec '" +
                                std::string(TREVALON_GPS_TOOL) + "' clip '" + track_ + "' -1 -1 '" +
                                out + "'";
    const program_result r = run_program("/bin/sh", {"-c", command});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + out + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The old text survives only if the clip is written elsewhere first and takes the place of the
    // output once it is complete. Opening the output directly would have emptied it.
    EXPECT_EQ(temp_dir::read(out), "the clip of an earlier ride\n");
    // The six names from SetUp and out.gps, in the order listing sorts them. A temporary file left
    // by the failed clip would be an eighth.
    std::vector<std::string> expected = {"cam.gps", "cam.mov",  "cam.trm", "link.gps",
                                         "out.gps", "pipe.gps", "ride.gps"};
    EXPECT_EQ(listing(), expected);
    // Without the limit the same clip replaces it.
    const program_result ok = gps({"clip", track_, "-1", "-1", out});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(temp_dir::read(out), temp_dir::read(track_));
}

TEST(TrevalonGps, ExportWritesTheValidFixesAsGpx) {
    temp_dir dir;
    const std::string out = dir.file("ride.gpx");
    // An existing file is replaced once the export is whole.
    dir.write("ride.gpx", "old");
    const program_result r = gps({"export", corpus("clean"), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out + ": 6 fixes from " + corpus("clean") + "\n");
    // Reads the whole file as it is, line ends included, for the searches below.
    std::ifstream in(out);
    const std::string gpx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(gpx.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"", 0), 0u);
    size_t points = 0;
    // Each round steps one character past the last match, so no point is counted twice and the
    // search moves on to the next.
    for (size_t at = 0; (at = gpx.find("<trkpt ", at)) != std::string::npos; ++at)
        ++points;
    EXPECT_EQ(points, 6u);
    // The first fix of the summary, to 7 decimals.
    EXPECT_NE(gpx.find("<trkpt lat=\"48.1173000\" lon=\"11.5166667\"><ele>"), std::string::npos)
        << gpx;
    EXPECT_NE(gpx.find("<time>"), std::string::npos);
    EXPECT_NE(gpx.find("<gpxtpx:speed>"), std::string::npos);
    // The closing tag shows that the file was written to its end.
    EXPECT_NE(gpx.find("</gpx>\n"), std::string::npos);
}

TEST(TrevalonGps, ExportRefusals) {
    temp_dir dir;
    // A sentence with a right checksum but status V, which marks a position that is not valid. The
    // track can be read and yet has nothing to export.
    const std::string track =
        dir.write("t.gps", nmea_track::sentence("GPRMC,080000.00,V,,,,,,,230324,,,N"));
    // Naming the track as its own output and leaving the output out are wrong usage, status 2. The
    // other rows are well-formed commands that fail at their work, status 1.
    struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } const cases[] = {
        {{"export", track, track}, 2, "is the same file as"},
        {{"export", track}, 2, "export takes TRACK OUT"},
        {{"export", track, dir.file("o.gpx")}, 1, "no valid fix"},
        {{"export", dir.file("missing.gps"), dir.file("o.gpx")}, 1, "missing.gps"},
        {{"export", corpus("clean"), dir.file("no/such/folder.gpx")}, 1, "cannot write"},
    };
    for (const auto& c : cases) {
        const program_result r = gps(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Two rows name this output and both fail because of their track, so it must not have been
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.gpx")));
    // Nothing of a failed write is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Tracks of other receivers (talkers GN, GL, GA, GB, BD; UTF-16 files): the
// summary of each is the one written beside it, worked out by hand from its
// sentences (tests/data/nmea/receivers/README).
TEST(TrevalonGps, SummaryOfOtherReceivers) {
    const std::vector<std::string> names = nmea_corpus::tracks(nmea_corpus::receivers_dir());
    // Guards the loop: with an empty or moved folder it would run no round and the test would pass
    // without checking anything.
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string base = nmea_corpus::receivers_dir() + "/" + name;
        std::string expected;
        // A track needs its .summary beside it; one without stops the test here under its name.
        ASSERT_TRUE(nmea_corpus::read_file(base + ".summary", &expected));
        const program_result r = gps({"summary", base + ".gps"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
}
