// The talkers of other receivers (zgps_set_talkers) and their one fix a
// second; the camera's GP-only reading is the corpus' (zgps_corpus_test).
#include "zgps/zgps.h"

#include "nmea_track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Type codes of each completed sentence of text, "r" after a repeat, through
// the character feed and zgps_parse (or zgps_parse_fix).
std::string types_of(const std::string& text, uint32_t talkers, bool fix = false) {
    zgps_parser p;
    zgps_init(&p);
    zgps_set_talkers(&p, talkers);
    std::string out;
    for (char c : text) {
        if (zgps_feed(&p, c) == 1) {
            out += std::to_string(fix ? zgps_parse_fix(&p) : zgps_parse(&p));
            out += p.repeated ? "r " : " ";
        }
    }
    return out;
}

std::string rmc(const char* talker, const char* time, const char* knots = "1.0") {
    return nmea_track::sentence(std::string(talker) + "RMC," + time + ",A,4807.038,N,01131.000,E," +
                                knots + ",0.0,230394,,,A");
}

std::string gga(const char* talker, const char* time) {
    return nmea_track::sentence(std::string(talker) + "GGA," + time +
                                ",4807.038,N,01131.000,E,1,08,0.9,500.0,M,46.9,M,,");
}

} // namespace

TEST(ZgpsTalkers, AddressTypeOfEachTalker) {
    const struct {
        const char* body;
        int32_t camera;
        int32_t receivers;
    } cases[] = {
        {"GPRMC,", ZGPS_RMC, ZGPS_RMC},   {"GNRMC,", ZGPS_NONE, ZGPS_RMC},
        {"GLGGA,", ZGPS_NONE, ZGPS_GGA},  {"GAGSA,", ZGPS_NONE, ZGPS_GSA},
        {"GBGSV,", ZGPS_NONE, ZGPS_GSV},  {"BDVTG,", ZGPS_NONE, ZGPS_VTG},
        {"QZRMC,", ZGPS_NONE, ZGPS_NONE}, {"GQRMC,", ZGPS_NONE, ZGPS_NONE},
        {"PGRME,", ZGPS_NONE, ZGPS_NONE}, {"BDRM,", ZGPS_NONE, ZGPS_NONE},
        {"GN", ZGPS_NONE, ZGPS_NONE},
    };
    for (const auto& c : cases) {
        const int32_t n = static_cast<int32_t>(std::strlen(c.body));
        EXPECT_EQ(zgps_address_type(c.body, n), c.camera) << c.body;
        EXPECT_EQ(zgps_address_type_of(c.body, n, ZGPS_TALKERS_CAMERA), c.camera) << c.body;
        EXPECT_EQ(zgps_address_type_of(c.body, n, ZGPS_TALKERS_RECEIVERS), c.receivers) << c.body;
    }
    // One talker chosen alone.
    EXPECT_EQ(zgps_address_type_of("GLRMC,", 6, ZGPS_TALKER_GL), ZGPS_RMC);
    EXPECT_EQ(zgps_address_type_of("GPRMC,", 6, ZGPS_TALKER_GL), ZGPS_NONE);
}

// Another talker's sentence reads exactly as the GP one with the same
// fields.
TEST(ZgpsTalkers, OtherTalkersReadLikeGp) {
    const std::string fields[] = {
        "RMC,101500.00,A,4807.038,S,01131.000,W,22.4,84.4,230394,003.1,W,A",
        "GGA,101500.00,4807.038,N,01131.000,E,1,08,0.9,-12.5,M,46.9,M,,",
        "GSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1",
        "GSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45",
        "VTG,84.4,T,,M,22.4,N,41.5,K,A",
    };
    for (const std::string& f : fields) {
        zgps_parser gp;
        zgps_init(&gp);
        const std::string a = nmea_track::sentence("GP" + f);
        int32_t gp_type = ZGPS_NONE;
        for (char c : a) {
            if (zgps_feed(&gp, c) == 1)
                gp_type = zgps_parse(&gp);
        }
        ASSERT_NE(gp_type, ZGPS_NONE) << f;
        for (const char* talker : {"GN", "GL", "GA", "GB", "BD"}) {
            SCOPED_TRACE(std::string(talker) + f);
            zgps_parser other;
            zgps_init(&other);
            zgps_set_talkers(&other, ZGPS_TALKERS_RECEIVERS);
            const std::string b = nmea_track::sentence(talker + f);
            int32_t type = ZGPS_NONE;
            for (char c : b) {
                if (zgps_feed(&other, c) == 1)
                    type = zgps_parse(&other);
            }
            EXPECT_EQ(type, gp_type);
            EXPECT_EQ(std::memcmp(&other.rmc, &gp.rmc, sizeof gp.rmc), 0);
            EXPECT_EQ(std::memcmp(&other.gga, &gp.gga, sizeof gp.gga), 0);
            EXPECT_EQ(std::memcmp(&other.gsa, &gp.gsa, sizeof gp.gsa), 0);
            EXPECT_EQ(std::memcmp(&other.gsv, &gp.gsv, sizeof gp.gsv), 0);
            EXPECT_EQ(std::memcmp(&other.vtg, &gp.vtg, sizeof gp.vtg), 0);
            // Without the choice, the camera's parser does not read it.
            EXPECT_EQ(types_of(b, ZGPS_TALKERS_CAMERA), "0 ");
        }
    }
}

// One RMC and one GGA a second: the first form of a second is taken, a
// second form from another talker or with another time text is a repeat;
// the same sentence text again (the camera writing a second twice) is not.
TEST(ZgpsTalkers, OneFixASecond) {
    const struct {
        const char* name;
        std::string text;
        std::string types;
    } cases[] = {
        {"gn then gp of one second", rmc("GN", "100000.00") + rmc("GP", "100000.00"), "1 0r "},
        {"gp then gn", rmc("GP", "100000.00") + rmc("GN", "100000.00"), "1 0r "},
        {"next second again",
         rmc("GN", "100000.00") + rmc("GP", "100000.00") + rmc("GN", "100001.00") +
             rmc("GP", "100001.00"),
         "1 0r 1 0r "},
        {"five a second",
         rmc("GN", "100000.00") + rmc("GN", "100000.20") + rmc("GN", "100000.40") +
             rmc("GN", "100001.00"),
         "1 0r 0r 1 "},
        {"same text twice", rmc("GP", "100000.00") + rmc("GP", "100000.00"), "1 1 "},
        {"gga apart from rmc",
         gga("GN", "100000.00") + rmc("GN", "100000.00") + gga("GP", "100000.00") +
             rmc("GP", "100000.00"),
         "3 1 0r 0r "},
        {"a time form of another length", rmc("GN", "100000") + rmc("GN", "100000.000"), "1 0r "},
        {"no time: never taken, never a repeat",
         rmc("GN", "") + rmc("GN", "100000.00") + rmc("GP", "") + rmc("GP", "100001"), "0 1 0 1 "},
        {"a second of another minute", rmc("GN", "100000.00") + rmc("GP", "100100.00"), "1 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(types_of(c.text, ZGPS_TALKERS_RECEIVERS), c.types);
        EXPECT_EQ(types_of(c.text, ZGPS_TALKERS_RECEIVERS, true), c.types);
    }
}

// A repeat leaves the record of the fix taken.
TEST(ZgpsTalkers, RepeatKeepsTheRecord) {
    zgps_parser p;
    zgps_init(&p);
    zgps_set_talkers(&p, ZGPS_TALKERS_RECEIVERS);
    std::vector<double> speeds;
    for (char c : rmc("GN", "100000.00", "5.0") + rmc("GP", "100000.00", "9.0")) {
        if (zgps_feed(&p, c) == 1) {
            zgps_parse(&p);
            speeds.push_back(p.rmc.speed);
        }
    }
    EXPECT_EQ(speeds, (std::vector<double>{5.0, 5.0}));
    EXPECT_EQ(p.repeated, 1);
}

// An empty time is no fix and never 00:00:00; a time of six or of ten
// characters reads like the camera's nine.
TEST(ZgpsTalkers, TimeForms) {
    const struct {
        const char* time;
        int32_t type;
        int32_t hour, minute, second, fraction;
    } cases[] = {
        {"", ZGPS_NONE, 0, 0, 0, 0},
        {"083015", ZGPS_RMC, 8, 30, 15, 0},
        {"083015.25", ZGPS_RMC, 8, 30, 15, 25},
        {"083015.250", ZGPS_RMC, 8, 30, 15, 250},
        {"0830", ZGPS_NONE, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        for (bool fix : {false, true}) {
            zgps_parser p;
            zgps_init(&p);
            zgps_set_talkers(&p, ZGPS_TALKERS_RECEIVERS);
            int32_t type = -1;
            for (char ch : rmc("GN", c.time)) {
                if (zgps_feed(&p, ch) == 1)
                    type = fix ? zgps_parse_fix(&p) : zgps_parse(&p);
            }
            EXPECT_EQ(type, c.type);
            if (!fix) {
                EXPECT_EQ(p.rmc.time.hour, c.hour);
                EXPECT_EQ(p.rmc.time.minute, c.minute);
                EXPECT_EQ(p.rmc.time.second, c.second);
                EXPECT_EQ(p.rmc.time.fraction, c.fraction);
            }
        }
    }
}
