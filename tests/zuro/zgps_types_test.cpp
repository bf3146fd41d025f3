// A parser told to want only some sentence types (zgps_set_types) must
// complete exactly the sentences of those types that a parser wanting all of
// them completes, with the same bodies and the same records, through the
// character feed and the block feed cut into any blocks, over the corpus and
// over damaged tracks. The sentences it passes over must not disturb the
// ones around them.
#include "nmea_corpus.h"
#include "nmea_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What a reader sees: one corpus line per completed sentence.
std::vector<std::string> lines_by_character(const std::string& bytes, uint32_t types) {
    zgps_parser p;
    zgps_init(&p);
    zgps_set_types(&p, types);
    std::vector<std::string> out;
    for (char c : bytes) {
        if (zgps_feed(&p, c) == 1) {
            out.push_back(nmea_corpus::line(p, zgps_parse(&p)));
        }
    }
    return out;
}

std::vector<std::string> lines_by_block(const std::string& bytes, uint32_t types, size_t block) {
    zgps_parser p;
    zgps_init(&p);
    zgps_set_types(&p, types);
    std::vector<std::string> out;
    for (size_t at = 0; at < bytes.size(); at += block) {
        const char* data = bytes.data() + at;
        size_t left = std::min(block, bytes.size() - at);
        while (left > 0) {
            int32_t completed = 0;
            const size_t used = zgps_feed_block(&p, data, left, &completed);
            EXPECT_GT(used, 0u);
            EXPECT_LE(used, left);
            if (used == 0 || used > left) {
                return out;
            }
            if (completed) {
                out.push_back(nmea_corpus::line(p, zgps_parse(&p)));
            }
            data += used;
            left -= used;
        }
    }
    return out;
}

// The lines of an unmasked replay whose sentence is of a wanted type (by
// its address, as the parser judges it).
std::vector<std::string> wanted_lines(const std::vector<std::string>& all, uint32_t types) {
    std::vector<std::string> out;
    for (const std::string& l : all) {
        const std::string body = nmea_corpus::bodies(l + "\n").at(0);
        const int32_t type = zgps_address_type(body.data(), static_cast<int32_t>(body.size()));
        if (types & zgps_type_bit(type)) {
            out.push_back(l);
        }
    }
    return out;
}

const uint32_t k_type_sets[] = {
    ZGPS_TYPES_ALL,
    ZGPS_TYPES_RMC_GGA,
    zgps_type_bit(ZGPS_RMC),
    zgps_type_bit(ZGPS_GGA),
    zgps_type_bit(ZGPS_GSV) | zgps_type_bit(ZGPS_GSA) | zgps_type_bit(ZGPS_VTG),
    zgps_type_bit(ZGPS_NONE), // only what names none of the five
    0,
};

const size_t k_blocks[] = {1, 2, 3, 7, 64, 127, 128, 4096, size_t{1} << 20};

// Every path and every choice of types against the unmasked character feed.
void expect_same_through_every_path(const std::string& bytes, const std::string& what) {
    const std::vector<std::string> all = lines_by_character(bytes, ZGPS_TYPES_ALL);
    for (uint32_t types : k_type_sets) {
        const std::vector<std::string> expected = wanted_lines(all, types);
        EXPECT_EQ(lines_by_character(bytes, types), expected)
            << what << ", types " << types << ", by character";
        for (size_t block : k_blocks) {
            EXPECT_EQ(lines_by_block(bytes, types, block), expected)
                << what << ", types " << types << ", blocks of " << block;
        }
    }
}

} // namespace

class ZgpsTypesCorpus : public testing::TestWithParam<std::string> {};

// The corpus's expected files hold the unmasked replay: every path with
// every choice of types gives those lines of it, byte for byte.
TEST_P(ZgpsTypesCorpus, EveryPathGivesTheExpectedLinesOfTheWantedTypes) {
    std::string track;
    std::string expected;
    const std::string base = nmea_corpus::dir() + "/" + GetParam();
    ASSERT_TRUE(nmea_corpus::read_file(base + ".gps", &track));
    ASSERT_TRUE(nmea_corpus::read_file(base + ".expected", &expected));
    std::vector<std::string> expected_lines;
    {
        std::istringstream in(expected);
        std::string l;
        while (std::getline(in, l)) {
            expected_lines.push_back(l);
        }
    }
    EXPECT_EQ(lines_by_character(track, ZGPS_TYPES_ALL), expected_lines);
    expect_same_through_every_path(track, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tracks, ZgpsTypesCorpus, testing::ValuesIn(nmea_corpus::tracks()),
                         [](const auto& info) { return info.param; });

namespace {

// A short clean track: every type, once a second.
std::string clean_track(int32_t seconds) {
    nmea_track::options o;
    o.seconds = seconds;
    return nmea_track::generate(o);
}

struct damage {
    const char* name;
    std::string bytes;
};

std::vector<damage> damaged_tracks() {
    const std::string t = clean_track(6);
    const std::string rmc = nmea_track::sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,"
                                                 "084.4,230394,003.1,W");
    const std::string gga = nmea_track::sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,"
                                                 "545.4,M,46.9,M,,");
    const std::string gsa = nmea_track::sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    std::vector<damage> d;
    d.push_back({"clean", t});
    // Every checksum digit of the track turned into a wrong one in turn is
    // too many cases; every seventh sentence is enough to hit each type.
    {
        std::string b = t;
        int32_t n = 0;
        for (size_t i = b.find('*'); i != std::string::npos; i = b.find('*', i + 1)) {
            if (++n % 7 == 0 && i + 1 < b.size()) {
                b[i + 1] = b[i + 1] == '0' ? '1' : '0';
            }
        }
        d.push_back({"bad_checksums", b});
    }
    {
        std::string b = t;
        for (size_t i = 40; i < b.size(); i += 97) {
            b[i] = '\0';
        }
        d.push_back({"nul_bytes", b});
    }
    d.push_back({"nul_in_address", std::string("$GP\0RMC,1*00\r\n", 14) + rmc + gga});
    {
        // Sentences cut anywhere: in the address, the fields, the checksum.
        std::string b;
        for (size_t cut : {size_t{2}, size_t{5}, size_t{6}, size_t{20}, rmc.size() - 4,
                           rmc.size() - 3, rmc.size() - 2}) {
            b += rmc.substr(0, cut) + gga.substr(0, cut) + gsa.substr(0, cut);
        }
        b += rmc + gga;
        d.push_back({"truncated", b});
    }
    {
        // Lines about the buffer's size: a wanted one and an unwanted one of
        // each length run into the limit in the same place.
        std::string b;
        for (int32_t extra : {100, 110, 113, 114, 115, 116, 117, 200}) {
            const std::string pad(static_cast<size_t>(extra), '9');
            b += nmea_track::sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,"
                                      "003.1,W," +
                                      pad);
            b += nmea_track::sentence("GPGSV,3,3,11,22,42,067,42,24,14,311,43," + pad);
            b += rmc + gga;
        }
        d.push_back({"overlong", b});
    }
    {
        // An overlong unwanted sentence whose limit falls just before a '$':
        // the '$' is dropped with it, so the RMC after it is lost both ways.
        const std::string gsv = "$GPGSV," + std::string(ZGPS_MAX_BODY - 6, '1');
        d.push_back({"overlong_eats_dollar", gsv + rmc + gga + gsv + "x" + rmc});
    }
    d.push_back({"dollar_inside", "$GPGSA,A,3,0" + rmc + gga + "$GPRMC,1,2" + gga + rmc});
    d.push_back({"star_in_address", nmea_track::sentence("GP*RMC,1") +
                                        nmea_track::sentence("GPR*C,") + "$GPGSV*,1,2*00" + rmc +
                                        gga});
    d.push_back({"short_addresses", nmea_track::sentence("GP,") + nmea_track::sentence(",") +
                                        nmea_track::sentence("GPRM,C") +
                                        nmea_track::sentence("GPRMC") + "$,*00" + rmc +
                                        nmea_track::sentence("GPGG,A") + gga});
    d.push_back({"other_talkers", nmea_track::sentence("GNRMC,123519,A,4807.038,N") +
                                      nmea_track::sentence("GPZDA,123519,23,03,1994,,") +
                                      nmea_track::sentence("GPRMCX,123519,A") + rmc + gga});
    d.push_back({"garbage_between", "\x01\xff junk ** ,,, " + rmc + "\r\r\n\n" + gsa + "*" + gga +
                                        std::string(300, '*') + rmc});
    d.push_back({"lowercase_checksum", [&] {
                     std::string b = rmc;
                     for (char& c : b) {
                         if (c >= 'A' && c <= 'F' && &c > &b[b.find('*')]) {
                             c = static_cast<char>(c | 0x20);
                         }
                     }
                     return b + gga;
                 }()});
    return d;
}

} // namespace

TEST(ZgpsTypes, DamagedTracksGiveTheWantedSentencesOfAnUnmaskedParser) {
    for (const damage& d : damaged_tracks()) {
        expect_same_through_every_path(d.bytes, d.name);
    }
}

// Without this the tests above could pass with a choice of types that did
// nothing: a masked parser completes fewer sentences, and none of another
// type.
TEST(ZgpsTypes, UnwantedSentencesDoNotComplete) {
    const std::string t = clean_track(10);
    zgps_parser p;
    zgps_init(&p);
    zgps_set_types(&p, ZGPS_TYPES_RMC_GGA);
    int32_t counts[6] = {};
    for (char c : t) {
        if (zgps_feed(&p, c) == 1) {
            ++counts[zgps_parse(&p)];
        }
    }
    EXPECT_EQ(counts[ZGPS_RMC], 10);
    EXPECT_EQ(counts[ZGPS_GGA], 10);
    EXPECT_EQ(counts[ZGPS_GSA] + counts[ZGPS_GSV] + counts[ZGPS_VTG] + counts[ZGPS_NONE], 0);
    // Its other records stay as zgps_init left them.
    EXPECT_EQ(p.gsa.fix_type, 0);
    EXPECT_EQ(p.vtg.true_indicator, 0);
    EXPECT_EQ(p.gsv.total_messages, 0);
}

TEST(ZgpsTypes, InitWantsEveryTypeAgain) {
    zgps_parser p;
    zgps_init(&p);
    EXPECT_EQ(p.types, ZGPS_TYPES_ALL);
    zgps_set_types(&p, zgps_type_bit(ZGPS_RMC));
    zgps_init(&p);
    EXPECT_EQ(p.types, ZGPS_TYPES_ALL);
    zgps_set_types(&p, 0xffffffffu);
    EXPECT_EQ(p.types, ZGPS_TYPES_ALL);
}

TEST(ZgpsTypes, AddressTypeReadsTheFirstFiveCharacters) {
    const struct {
        const char* body;
        int32_t type;
    } cases[] = {
        {"GPRMC,", ZGPS_RMC}, {"GPGGA,", ZGPS_GGA},  {"GPGSV,", ZGPS_GSV},  {"GPGSA,", ZGPS_GSA},
        {"GPVTG,", ZGPS_VTG}, {"GPRMCX", ZGPS_RMC},  {"GNRMC,", ZGPS_NONE}, {"GPRM,", ZGPS_NONE},
        {"GPRM", ZGPS_NONE},  {"gprmc,", ZGPS_NONE}, {"", ZGPS_NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zgps_address_type(c.body, static_cast<int32_t>(std::strlen(c.body))), c.type)
            << c.body;
    }
}
