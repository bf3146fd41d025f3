// zgps_parse_fix against zgps_parse: the same type code and the same fix
// fields for sentences in the usual form (read from their comma positions)
// and for every form it hands on, over a table of odd RMC and GGA sentences
// and over every sentence of the regression corpus.
#include "zgps/zgps.h"

#include "nmea_corpus.h"
#include "nmea_track.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fields zgps_parse_fix promises, as text ("%a": every bit of a double).
std::string fix_fields(const zgps_parser& p, int32_t type) {
    // Stays empty for types other than RMC and GGA, so for those just the type code is compared.
    // The bits of a double are printed, so a value that differs only by rounding still fails.
    char f[160] = "";
    if (type == ZGPS_RMC) {
        std::snprintf(f, sizeof f, "rmc %d %a %d %a %d %a", p.rmc.status, p.rmc.latitude, p.rmc.ns,
                      p.rmc.longitude, p.rmc.ew, p.rmc.speed);
    } else if (type == ZGPS_GGA) {
        std::snprintf(f, sizeof f, "gga %d %a", p.gga.fix_quality, p.gga.altitude);
    }
    return std::to_string(type) + ":" + f;
}

// Both parsers over one complete body (as the feed leaves it in the buffer:
// NUL-terminated, older bytes after it).
void expect_same(const std::string& body, const char* why) {
    // The parser is filled by hand instead of through the feed, so a body can be tested whatever
    // its checksum. The 'x' bytes after the NUL would change a field if either parser read past
    // the end.
    zgps_parser full;
    zgps_init(&full);
    std::memset(full.buffer, 'x', sizeof full.buffer);
    std::memcpy(full.buffer, body.data(), body.size());
    full.buffer[body.size()] = '\0';
    full.length = static_cast<int32_t>(body.size());
    // Copied before the first parse, so both parsers start from the same buffer and the same
    // records.
    zgps_parser fix = full;
    const int32_t type = zgps_parse(&full);
    // The copy is passed by reference, so its fields are read after zgps_parse_fix has filled
    // them.
    EXPECT_EQ(fix_fields(fix, zgps_parse_fix(&fix)), fix_fields(full, type)) << why << ": " << body;
}

// "body*HH" for a body without '$'.
std::string body_with_checksum(const std::string& body) {
    // The full sentence is '$', the body with its checksum, then CR and LF. Starting at 1 and
    // taking three characters fewer than the size drops exactly those.
    const std::string s = nmea_track::sentence(body);
    return s.substr(1, s.size() - 3);
}

// Holds no expected result, as zgps_parse gives it. The reason is printed when a case fails.
struct fix_case {
    const char* why;
    const char* body;
};

// Most entries bend one thing in a usual sentence: the length of the time or date, a second
// character in a one-character field, a missing or extra comma, or odd characters in a number. A
// new shortcut in zgps_parse_fix needs an entry here that just misses its conditions.
const fix_case k_cases[] = {
    {"reference", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"},
    {"with mode", "GPRMC,080000.00,A,4807.0380,N,01131.0000,E,10.0,84.4,230324,,,A"},
    {"south west", "GPRMC,080000.00,A,3351.1234,S,15112.5000,W,0.5,84.4,230324,,,A"},
    {"void fix", "GPRMC,080000.00,V,,,,,,,230324,,,N"},
    {"older form, empty variation", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,2.0,230394,,"},
    {"time with three fraction digits",
     "GPRMC,080000.123,A,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"time with a fourth", "GPRMC,080000.1234,A,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"time without its point", "GPRMC,0800001,A,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"time of seven", "GPRMC,080000.,A,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"empty time", "GPRMC,,A,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"two-character status", "GPRMC,080000,AA,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"two-character hemisphere", "GPRMC,080000,A,4807.038,NN,01131.000,E,1.0,,230394,,,A"},
    {"two-character east", "GPRMC,080000,A,4807.038,N,01131.000,EW,1.0,,230394,,,A"},
    {"date of five", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,,23039,,,A"},
    {"date of seven", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,,2303940,,,A"},
    {"comma in the date", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,,23,394,,,A"},
    {"empty date", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,,,,,A"},
    {"cut after the date", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,,230394"},
    {"cut after the variation", "GPRMC,080000,A,4807.038,N,01131.000,E,1.0,,230394,3.1"},
    {"negative numbers", "GPRMC,080000,A,-4807.038,N,--01131.000,E,-0.5,,230394,,,A"},
    {"letters in numbers", "GPRMC,080000,A,48x7.0y8,N,0113..1,E,1e3,,230394,,,A"},
    {"long fraction", "GPRMC,080000,A,4807.0380000000000000000001,N,1.99999999999999999999,E,"
                      "12345678901.5,,230394,,,A"},
    {"empty position", "GPRMC,080000,A,,N,,E,,,230394,,,A"},
    {"address longer", "GPRMCX,080000,A,4807.038,N,01131.000,E,1.0,,230394,,,A"},
    {"gga", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"},
    {"gga with station", "GPGGA,123519.00,4807.038,N,01131.000,E,2,08,0.9,-12.5,M,46.9,M,3.2,0120"},
    {"gga without fix", "GPGGA,080000.00,,,,,0,00,99.99,,,,,,"},
    {"gga fix of two digits", "GPGGA,123519,4807.038,N,01131.000,E,12,08,0.9,545.4,M,46.9,M,,"},
    {"gga negative fix", "GPGGA,123519,4807.038,N,01131.000,E,-1,08,0.9,545.4,M,46.9,M,,"},
    {"gga two-character unit", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,MM,46.9,M,,"},
    {"gga two-character geoid unit", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5.4,M,4.9,MX,,"},
    {"gga two-character hemisphere", "GPGGA,123519,4807.038,NS,01131.000,E,1,08,0.9,5.4,M,4.9,M,,"},
    {"gga one field short", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,"},
    {"gga bad time", "GPGGA,12351,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"},
    {"gga letters in the altitude", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5x4.4,M,4.9,M,,"},
    {"other types as zgps_parse", "GPVTG,84.4,T,,M,10.0,N,23.2,K,A"},
    {"unknown type", "GPTXT,01,01,02,hello"},
};

} // namespace

TEST(ZgpsParseFix, GivesTheFixFieldsOfZgpsParse) {
    for (const fix_case& c : k_cases) {
        expect_same(body_with_checksum(c.body), c.why);
    }
    // Without a checksum (the parsers do not look at it) and at the length
    // limit: a body of 127 characters whose fields reach the buffer's end.
    std::string longest = "GPRMC,080000,A,4807.038";
    const std::string rest = ",N,01131.000,E,022.4,084.4,230394,003.1,W,A*00";
    // The start has 23 characters and the rest 46, so 58 zeros are added. They extend the
    // latitude's fraction and do not change its value.
    longest.append(127 - longest.size() - rest.size(), '0');
    expect_same(longest + rest, "127 characters");
    expect_same("GPGGA,*00", "a body that ends early");
    expect_same("GPRMC*00", "no comma");
}

TEST(ZgpsParseFix, GivesTheFixFieldsOfZgpsParseOverTheCorpus) {
    const std::vector<std::string> names = nmea_corpus::tracks();
    // An empty list would let the loop below pass without comparing a sentence.
    ASSERT_FALSE(names.empty());
    size_t sentences = 0;
    for (const std::string& name : names) {
        std::string bytes;
        ASSERT_TRUE(nmea_corpus::read_file(nmea_corpus::dir() + "/" + name + ".gps", &bytes));
        zgps_parser p;
        zgps_init(&p);
        for (char c : bytes) {
            // This parser is used to cut the stream into sentences and is not parsed itself. The
            // body is copied out at once, before the next character can overwrite the buffer.
            if (zgps_feed(&p, c) == 1) {
                expect_same(std::string(p.buffer, static_cast<size_t>(p.length)), name.c_str());
                ++sentences;
            }
        }
    }
    // Guards against tracks that can be read but yield hardly a sentence, which would make the
    // comparison mean little.
    EXPECT_GT(sentences, 100u);
}
