#include "nmea_corpus.h"
#include "nmea_track.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

namespace {

program_result gps(const std::vector<std::string>& args) {
    return run_program(TREVALON_GPS_TOOL, args);
}

std::string corpus(const char* name) {
    return nmea_corpus::dir() + "/" + name + ".gps";
}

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
    // One object, the keys in order, numbers that read back exactly.
    EXPECT_EQ(r.out, "{\"start_lat\": 48.11729999999999, \"start_lon\": 11.516666666666667, "
                     "\"end_lat\": 48.11729999999999, \"end_lon\": 11.516666666666667, "
                     "\"fastest\": 6.4350000000000005, \"highest\": 545.4, \"rmc_count\": 6}\n");
}

TEST(TrevalonGps, SummaryOfATrackWithoutFixesIsZero) {
    const program_result r = gps({"summary", corpus("empty"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"start_lat\": 0, \"start_lon\": 0, \"end_lat\": 0, \"end_lon\": 0, "
                     "\"fastest\": 0, \"highest\": 0, \"rmc_count\": 0}\n");
}

TEST(TrevalonGps, ClipRawAndXml) {
    temp_dir dir;
    const std::string track = dir.write("ride.gps", nmea_track::generate(nmea_track::options{}));
    program_result r = gps({"clip", track, "3", "5", dir.file("out.gps")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string raw = temp_dir::read(dir.file("out.gps"));
    EXPECT_EQ(count_lines(raw), 15); // three seconds of five sentences
    EXPECT_EQ(raw.rfind("$GPRMC,080002.00,", 0), 0u);

    r = gps({"clip", track, "-1", "-1", dir.file("all.gps")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(temp_dir::read(dir.file("all.gps")), temp_dir::read(track));

    r = gps({"clip", "--xml", track, "3", "5", dir.file("out.xml")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string xml = temp_dir::read(dir.file("out.xml"));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<track>\n", 0), 0u);
    EXPECT_NE(xml.find("<event timestamp=\"2.00\">"), std::string::npos);
    EXPECT_EQ(xml.find("<event timestamp=\"3.00\">"), std::string::npos);
}

TEST(TrevalonGps, CheckCountsDamage) {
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
    const program_result j = gps({"check", "--json", corpus("time_forms")});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, "{\"rmc\": 4, \"gsv\": 0, \"gga\": 4, \"gsa\": 0, \"vtg\": 0, "
                     "\"unknown\": 0, \"unparsed\": 8, \"bad_checksum\": 0, \"overlong\": 0, "
                     "\"unfinished\": 0, \"outside_bytes\": 0}\n");
    const program_result o = gps({"check", "--json", corpus("overlong")});
    EXPECT_NE(o.out.find("\"overlong\": 3"), std::string::npos) << o.out;
    const program_result t = gps({"check", "--json", corpus("truncated")});
    EXPECT_NE(t.out.find("\"unfinished\": 1"), std::string::npos) << t.out;
    const program_result k = gps({"check", "--json", corpus("talkers")});
    EXPECT_NE(k.out.find("\"unknown\": 7"), std::string::npos) << k.out;
}

TEST(TrevalonGps, MissingOrUnreadableFileIsExitOneWithOneLine) {
    temp_dir dir;
    const std::string missing = dir.file("missing.gps");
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

    const program_result w = gps({"clip", corpus("clean"), "1", "2", dir.file("no/dir/out.gps")});
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(count_lines(w.err), 1);
    EXPECT_NE(w.err.find(dir.file("no/dir/out.gps")), std::string::npos) << w.err;

    const program_result full = gps({"clip", corpus("clean"), "-1", "-1", "/dev/full"});
    EXPECT_EQ(full.status, 1) << full.err;
}

TEST(TrevalonGps, WrongUsageIsExitTwo) {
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
        {"check", "a.gps", "--verbose"},
    };
    for (const auto& args : cases) {
        const program_result r = gps(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.err, "");
    }
}

TEST(TrevalonGps, HelpOnEveryCommand) {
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
