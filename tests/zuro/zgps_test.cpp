/*
 * Feeds NMEA text to the parser and checks which sentences complete, what type each is read as and
 * what lands in the records. A parser is initialised first, then fed by character or by block;
 * when a feed reports a completed sentence, it is parsed before more text goes in, since the
 * sentence lives in the parser's single buffer. One table of streams drives both feeds with
 * several block sizes, and a trace compares their inner state. The later tests parse single
 * sentences, with checksums added by a helper so that refusal can come only from the fields.
 */
#include "zgps/zgps.h"

#include "nmea_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Other tests look up "*6A", "4807" and "022.4" in this text to change it, so those parts must
// stay findable.
const char* const k_reference =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// Both lists grow together: entry n of each belongs to the nth completed sentence.
struct fed {
    std::vector<size_t> completed_at; // indexes of the characters that gave 1
    std::vector<int32_t> types;       // zgps_parse of each completed sentence
};

// The caller owns the parser, so records and a half-read sentence carry over from one call to the
// next.
fed feed_all(zgps_parser* p, const std::string& text) {
    fed r;
    for (size_t i = 0; i < text.size(); ++i) {
        if (zgps_feed(p, text[i]) == 1) {
            r.completed_at.push_back(i);
            r.types.push_back(zgps_parse(p));
        }
    }
    return r;
}

fed feed_fresh(const std::string& text) {
    zgps_parser p;
    zgps_init(&p);
    return feed_all(&p, text);
}

std::string with_checksum(const std::string& body) {
    return nmea_track::sentence(body);
}

} // namespace

TEST(ZgpsFeed, ReferenceSentenceCompletesOnItsLastChecksumDigit) {
    const std::string s = k_reference;
    zgps_parser p;
    zgps_init(&p);
    const fed r = feed_all(&p, s);
    ASSERT_EQ(r.completed_at.size(), 1u);
    // This is the index of the second checksum digit. Completion does not wait for CR and LF,
    // which is why sentences without line ends work too.
    EXPECT_EQ(r.completed_at[0], s.find("*6A") + 2);
    EXPECT_STREQ(p.buffer, "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
    EXPECT_EQ(p.length, static_cast<int32_t>(s.size()) - 3); // no '$', CR, LF
    EXPECT_EQ(r.types[0], ZGPS_RMC);

    const zgps_rmc& m = p.rmc;
    EXPECT_EQ(m.status, 'A');
    // 4807.038 is 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(m.latitude, 48.1173, 1e-9);
    EXPECT_EQ(m.ns, 'N');
    // 01131.000 is 11 degrees and 31 minutes: 11 + 31 / 60 = 11.516667.
    EXPECT_NEAR(m.longitude, 11.516667, 1e-6);
    EXPECT_EQ(m.ew, 'E');
    EXPECT_DOUBLE_EQ(m.speed, 22.4);
    EXPECT_DOUBLE_EQ(m.course, 84.4);
    EXPECT_EQ(m.time.hour, 12);
    EXPECT_EQ(m.time.minute, 35);
    EXPECT_EQ(m.time.second, 19);
    EXPECT_EQ(m.time.fraction, 0);
    EXPECT_EQ(m.time.day, 23);
    EXPECT_EQ(m.time.month, 3);
    EXPECT_EQ(m.time.year, 94);
    EXPECT_DOUBLE_EQ(m.variation, 3.1);
    EXPECT_EQ(m.variation_ew, 'W');
    // The sentence ends with the variation's 'W' and has no mode field, which reads as 0.
    EXPECT_EQ(m.mode, 0);
}

// Which sentences of a stream complete, and as what type.
struct feed_case {
    const char* name;
    // A std::string and not a C string, because some inputs contain NUL bytes.
    std::string input;
    // An empty list means that nothing completed. A ZGPS_NONE entry means that a sentence did
    // complete with a good checksum but was not read as a known type.
    std::vector<int32_t> types;
};

class ZgpsFeedTable : public testing::TestWithParam<feed_case> {};

namespace {

// The block feed, however the input is cut, completes the same.
std::vector<int32_t> block_types(const std::string& text, size_t block) {
    // One parser serves all blocks, so a sentence cut by a block's end goes on in the next one.
    zgps_parser p;
    zgps_init(&p);
    std::vector<int32_t> types;
    for (size_t at = 0; at < text.size(); at += block) {
        const char* data = text.data() + at;
        size_t left = std::min(block, text.size() - at);
        while (left > 0) {
            int32_t completed = 0;
            const size_t used = zgps_feed_block(&p, data, left, &completed);
            // Zero would loop forever and more than left would make the unsigned subtraction wrap.
            // The function returns a value, so an ASSERT macro, which needs a void function,
            // cannot be used.
            if (used == 0 || used > left) {
                ADD_FAILURE() << "took " << used << " of " << left;
                return types;
            }
            if (completed) {
                types.push_back(zgps_parse(&p));
            }
            data += used;
            left -= used;
        }
    }
    return types;
}

} // namespace

TEST_P(ZgpsFeedTable, CompletesExactlyTheseSentences) {
    EXPECT_EQ(feed_fresh(GetParam().input).types, GetParam().types);
    // The small sizes cut sentences inside the address, the fields and the checksum; 4096 is
    // larger than the inputs and hands each one over in a single block.
    for (size_t block : {size_t{1}, size_t{5}, size_t{16}, size_t{100}, size_t{4096}}) {
        EXPECT_EQ(block_types(GetParam().input, block), GetParam().types) << "blocks of " << block;
    }
}

namespace {

// The parser's observable state, compared between the character feed and
// the block feed at every return of the block feed.
struct feed_trace {
    std::vector<std::string> returns; // state, length, sum, and the body if completed
};

// Drives two parsers over the same text: p by blocks, and r by characters as the reference. Both
// get the same wanted types, as the comparison would mean nothing otherwise.
feed_trace trace_block(const std::string& text, uint32_t types) {
    zgps_parser p;
    zgps_init(&p);
    zgps_set_types(&p, types);
    zgps_parser r;
    zgps_init(&r);
    zgps_set_types(&r, types);
    feed_trace t;
    size_t fed = 0;
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        int32_t completed = 0;
        const size_t used = zgps_feed_block(&p, data, left, &completed);
        data += used;
        left -= used;
        int32_t one = 0;
        // Brings the reference to the same position in the text. The result of its last character
        // is what counts, because a block feed that completes a sentence stops right on the
        // completing character.
        while (fed < text.size() - left) {
            one = zgps_feed(&r, text[fed++]);
        }
        auto line = [](const zgps_parser& q, int32_t c) {
            // The body is added only on completion. In between, the two feeds are compared by
            // state, length and checksum, not by buffer contents.
            return std::to_string(c) + "/" + std::to_string(q.state) + "/" +
                   std::to_string(q.length) + "/" + std::to_string(q.checksum) +
                   (c ? "/" + std::string(q.buffer, static_cast<size_t>(q.length)) : "");
        };
        EXPECT_EQ(line(p, completed), line(r, one)) << "after " << fed << " characters";
        t.returns.push_back(line(p, completed));
    }
    return t;
}

} // namespace

// The block feed takes a sentence whole when the block holds 128 bytes after
// its '$': the table's inputs followed by spaces (which complete nothing)
// in one block give the same sentences, and after every return the parser
// is where the character feed leaves it, wanting every type or only RMC and
// GGA.
TEST_P(ZgpsFeedTable, CompletesTheSameTakenWholeFromOneBlock) {
    // 200 spaces are more than the 128 bytes needed after a '$', so even the last sentence of an
    // input qualifies for being taken whole.
    const std::string padded = GetParam().input + std::string(200, ' ');
    EXPECT_EQ(block_types(padded, padded.size()), GetParam().types);
    // The last mask wants only the unknown type, so the known sentences are the unwanted ones
    // there.
    for (uint32_t types : {ZGPS_TYPES_ALL, ZGPS_TYPES_RMC_GGA, zgps_type_bit(ZGPS_NONE)}) {
        trace_block(padded, types);
    }
}

namespace {

std::string body_of_length(size_t length) {
    // An unknown sentence padded so that body + "*HH" has the given length.
    std::string body = "GPTXT,";
    // The 3 is for "*HH". For 127 the body gets 124 characters, six of them "GPTXT,". A length
    // below 9 would wrap the unsigned count.
    body.append(length - 3 - body.size(), 'x');
    return body;
}

// XOR of the body's bytes without its stars, for the case in which a '*' stands in the address and
// is left out of the sum.
uint8_t checksum_without_stars(const std::string& body) {
    uint8_t x = 0;
    for (char c : body) {
        if (c != '*') {
            x ^= static_cast<uint8_t>(c);
        }
    }
    return x;
}

// Two upper-case digits with a leading zero, as a checksum must have exactly two; the third byte
// is the NUL.
std::string hex_of(uint8_t v) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", v);
    return s;
}

std::vector<feed_case> feed_cases() {
    const std::string ref = k_reference;
    std::string changed = ref;
    // Changes one digit and leaves the checksum as it was, so the sentence must be refused.
    changed[ref.find("4807")] = '5';
    std::string lower = ref;
    lower.replace(lower.find("*6A"), 3, "*6a");
    std::string bad_digit = ref;
    bad_digit.replace(bad_digit.find("*6A"), 3, "*6G");
    const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    // 124 characters plus "*HH" are 127, the longest body that is kept. The next line makes one of
    // 128.
    const std::string full = with_checksum(body_of_length(127).substr(0, 124));
    const std::string over = with_checksum(body_of_length(128).substr(0, 125));
    // Cases that lose a sentence usually go on with a good one, so the expected list also shows
    // where the parser finds its way back. The order of the types is the order of completion.
    return {
        {"reference", ref, {ZGPS_RMC}},
        {"one_body_character_changed", changed, {}},
        {"lower_case_checksum_digits", lower, {ZGPS_RMC}},
        {"non_hex_checksum_digit", bad_digit, {}},
        {"other_talker",
         with_checksum("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,"
                       "230394,003.1,W"),
         {ZGPS_NONE}},
        {"body_shorter_than_six", with_checksum("G,"), {ZGPS_NONE}},
        {"noise_and_stray_stars_between",
         "**x*\x01\xff junk *7F\r\n" + ref + " * *\n" + gga,
         {ZGPS_RMC, ZGPS_GGA}},
        {"no_line_ends",
         ref.substr(0, ref.size() - 2) + gga.substr(0, gga.size() - 2),
         {ZGPS_RMC, ZGPS_GGA}},
        // A '$' inside a sentence does not restart it: the cut sentence runs
        // into the next one and both are lost through the checksum.
        {"cut_short_then_new_sentence", ref.substr(0, 30) + gga + ref, {ZGPS_RMC}},
        {"body_of_127_is_kept", full, {ZGPS_NONE}},
        // The character that overflows the buffer is dropped even when it is
        // the next sentence's '$'.
        {"body_of_128_is_abandoned", over + ref, {ZGPS_RMC}},
        {"overflow_drops_the_next_dollar",
         "$GPTXT," + std::string(120, 'x') + ref + gga,
         {ZGPS_GGA}},
        // A NUL byte leaves the checksum as it was: one inside a sentence
        // refuses it, zeros between sentences are only noise.
        {"nul_inside_a_sentence", ref.substr(0, 25) + '\0' + ref.substr(25) + gga, {ZGPS_GGA}},
        {"nul_between_sentences", std::string(3, '\0') + ref + '\0' + gga, {ZGPS_RMC, ZGPS_GGA}},
        // The limit holds in every state: an address without its ',' ...
        {"address_of_127_without_comma_is_abandoned",
         "$GP" + std::string(125, 'Z') + ref + gga,
         {ZGPS_GGA}},
        // ... and a first checksum digit that no longer fits (the '*' the
        // 127th character; the second digit's case is body_of_128 below).
        {"first_checksum_digit_over_the_limit",
         with_checksum(body_of_length(129).substr(0, 126)) + ref,
         {ZGPS_RMC}},
        // The checksum is over bytes, whatever their value: control
        // characters and bytes above 127 in the fields (eight bytes or more,
        // as the sum takes them at once).
        {"any_bytes_in_the_fields",
         with_checksum("GPTXT,\xff\x80\x7f abc,\x01\x02\x03\x04\x05\x06\x07\x08\x09") + ref,
         {ZGPS_NONE, ZGPS_RMC}},
        // A '*' right after the address is no end: the address runs on into
        // the next sentence up to its ',' and both are lost.
        {"star_before_the_first_comma", "$GPRMC*6A\r\n" + ref + gga, {ZGPS_GGA}},
        {"empty", "", {}},
        {"dollar_only", "$$$$", {}},
        // A '*' before the first ',' neither ends the sentence nor enters the
        // checksum.
        {"star_in_address_is_not_an_end",
         "$GP*XX,1*" + hex_of(checksum_without_stars("GP*XX,1")),
         {ZGPS_NONE}},
    };
}

} // namespace

// The case names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ZgpsFeedTable, testing::ValuesIn(feed_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZgpsFeed, WrongChecksumLeavesRecordsAndBufferHoldsSentence) {
    zgps_parser p;
    zgps_init(&p);
    feed_all(&p, k_reference);
    std::string changed = k_reference;
    changed.replace(changed.find("022.4"), 5, "099.9");
    // The new speed has the same length but the old checksum, so the sentence does not complete
    // and feed_all never parses it.
    EXPECT_TRUE(feed_all(&p, changed).types.empty());
    // The records change in the parse and not while feeding, so the last good speed remains.
    EXPECT_DOUBLE_EQ(p.rmc.speed, 22.4);
    // The buffer, in contrast, is filled during feeding and now holds the refused text. It must
    // not be read as the source of the current record.
    EXPECT_NE(std::string(p.buffer).find("099.9"), std::string::npos);
}

TEST(ZgpsFeed, InitRestartsMidSentence) {
    zgps_parser p;
    zgps_init(&p);
    const std::string ref = k_reference;
    feed_all(&p, ref.substr(0, 20));
    zgps_init(&p);
    // Without the restart the new '$' would be taken as part of the unfinished sentence, and the
    // sum of the two would not match.
    EXPECT_EQ(p.state, ZGPS_WAITING);
    EXPECT_EQ(feed_all(&p, ref).types, std::vector<int32_t>{ZGPS_RMC});
}

// Parsing single sentences into their records.
TEST(ZgpsParse, VoidRmcWithEmptyFieldsGivesZeroes) {
    zgps_parser p;
    zgps_init(&p);
    ASSERT_EQ(feed_all(&p, with_checksum("GPRMC,101010,V,,,,,,,010203,,,N")).types,
              std::vector<int32_t>{ZGPS_RMC});
    EXPECT_EQ(p.rmc.status, 'V');
    EXPECT_EQ(p.rmc.latitude, 0.0);
    EXPECT_EQ(p.rmc.longitude, 0.0);
    EXPECT_EQ(p.rmc.speed, 0.0);
    // An empty character field leaves 0, not a blank or a default hemisphere.
    EXPECT_EQ(p.rmc.ns, 0);
    EXPECT_EQ(p.rmc.time.hour, 10);
    // The date 010203 is day 01, month 02, year 03; the century is not added.
    EXPECT_EQ(p.rmc.time.year, 3);
    EXPECT_EQ(p.rmc.mode, 'N');
}

struct time_case {
    const char* name;
    const char* field;
    // Compared only with ZGPS_NONE. The test itself picks the RMC or GGA code to expect, so the
    // table's 1 just means success.
    int32_t type; // ZGPS_NONE when the sentence must fail
    // The fraction is the number its digits form, without a scale: ".5" gives 5 and ".50" gives
    // 50, although both are half a second.
    int32_t hour, minute, second, fraction;
};

class ZgpsTimeTable : public testing::TestWithParam<time_case> {};

TEST_P(ZgpsTimeTable, RmcAndGgaReadTheTimeField) {
    const time_case& c = GetParam();
    const std::string rmc = with_checksum(std::string("GPRMC,") + c.field +
                                          ",A,4807.038,N,01131.000,E,1.0,2.0,230394,,,A");
    const std::string gga = with_checksum(std::string("GPGGA,") + c.field +
                                          ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    for (const std::string& s : {rmc, gga}) {
        zgps_parser p;
        zgps_init(&p);
        const fed r = feed_all(&p, s);
        // The checksum is right even for a bad time, so the sentence completes and the refusal has
        // to come from the parse.
        ASSERT_EQ(r.types.size(), 1u) << s;
        const bool is_rmc = s == rmc;
        if (c.type == ZGPS_NONE) {
            EXPECT_EQ(r.types[0], ZGPS_NONE) << s;
            // The records of a failed parse are not checked here.
            continue;
        }
        EXPECT_EQ(r.types[0], is_rmc ? ZGPS_RMC : ZGPS_GGA) << s;
        const zgps_time& t = is_rmc ? p.rmc.time : p.gga.time;
        EXPECT_EQ(t.hour, c.hour) << s;
        EXPECT_EQ(t.minute, c.minute) << s;
        EXPECT_EQ(t.second, c.second) << s;
        EXPECT_EQ(t.fraction, c.fraction) << s;
        // A GGA carries a time but no date, so the date fields of the shared time type stay 0.
        if (!is_rmc) {
            EXPECT_EQ(t.day, 0);
            EXPECT_EQ(t.month, 0);
            EXPECT_EQ(t.year, 0);
        }
    }
}

// The accepted lengths are 6, 8, 9 and 10 characters. "12351900" has an accepted length of 8 but
// no point after the seconds, so length alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZgpsTimeTable,
    testing::Values(time_case{"whole_seconds", "123519", 1, 12, 35, 19, 0},
                    time_case{"one_digit_fraction", "123519.5", 1, 12, 35, 19, 5},
                    time_case{"two_digit_fraction", "123519.50", 1, 12, 35, 19, 50},
                    time_case{"three_zero_fraction", "123519.000", 1, 12, 35, 19, 0},
                    time_case{"empty", "", ZGPS_NONE, 0, 0, 0, 0},
                    time_case{"seven_characters", "123519.", ZGPS_NONE, 0, 0, 0, 0},
                    time_case{"eleven_characters", "123519.0000", ZGPS_NONE, 0, 0, 0, 0},
                    time_case{"five_characters", "12351", ZGPS_NONE, 0, 0, 0, 0},
                    time_case{"no_point", "12351900", ZGPS_NONE, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZgpsParse, ReferenceGga) {
    zgps_parser p;
    zgps_init(&p);
    ASSERT_EQ(
        feed_all(&p, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47").types,
        std::vector<int32_t>{ZGPS_GGA});
    const zgps_gga& g = p.gga;
    EXPECT_EQ(g.time.hour, 12);
    EXPECT_EQ(g.time.second, 19);
    // GGA positions stay in the sentence's form of degrees and minutes run together, while RMC
    // positions are converted to degrees. The two must not be mixed: the same place is 4807.038
    // here and 48.1173 there.
    EXPECT_DOUBLE_EQ(g.latitude, 4807.038);
    EXPECT_EQ(g.ns, 'N');
    EXPECT_DOUBLE_EQ(g.longitude, 1131.0);
    EXPECT_EQ(g.ew, 'E');
    EXPECT_EQ(g.fix_quality, 1);
    EXPECT_EQ(g.satellites, 8);
    EXPECT_DOUBLE_EQ(g.hdop, 0.9);
    EXPECT_DOUBLE_EQ(g.altitude, 545.4);
    EXPECT_EQ(g.altitude_unit, 'M');
    EXPECT_DOUBLE_EQ(g.geoid_separation, 46.9);
    EXPECT_EQ(g.geoid_unit, 'M');
    EXPECT_EQ(g.dgps_age, 0.0);
    EXPECT_EQ(g.dgps_station, 0);
}

TEST(ZgpsParse, SignsAndSpecialNumbers) {
    zgps_parser p;
    zgps_init(&p);
    feed_all(&p, with_checksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,-12.5,M,46.9,M,"
                               "3.5,0120"));
    EXPECT_DOUBLE_EQ(p.gga.altitude, -12.5);
    EXPECT_DOUBLE_EQ(p.gga.dgps_age, 3.5);
    // Read in base ten: the leading zero of "0120" does not make it octal.
    EXPECT_EQ(p.gga.dgps_station, 120);

    feed_all(&p, with_checksum("GPRMC,123519,A,3351.5,S,15112.,W,12.,-0.5,230394,,,A"));
    EXPECT_EQ(p.rmc.ns, 'S');
    // South and west turn the converted value negative: 3351.5 S is -(33 + 51.5 / 60), about
    // -33.8583. The letter is kept in ns as well.
    EXPECT_NEAR(p.rmc.latitude, -(33 + 51.5 / 60), 1e-12);
    EXPECT_NEAR(p.rmc.longitude, -(151 + 12.0 / 60), 1e-12);
    EXPECT_DOUBLE_EQ(p.rmc.speed, 12.0); // "12." reads as 12
    EXPECT_DOUBLE_EQ(p.rmc.course, -0.5);
}

TEST(ZgpsParse, OlderRmcFormWithoutMode) {
    struct {
        const char* body;
        char variation_ew;
        double variation;
    } cases[] = {
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,E", 'E', 3.1},
        // Empty variation fields: the closing '*' lands in variation_ew.
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,", 0, 0.0},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,X", 0, 3.1},
    };
    for (const auto& c : cases) {
        zgps_parser p;
        zgps_init(&p);
        ASSERT_EQ(feed_all(&p, with_checksum(c.body)).types, std::vector<int32_t>{ZGPS_RMC})
            << c.body;
        // Only a real E or W is kept; the 'X' of the last case becomes 0 while its variation of
        // 3.1 stays.
        EXPECT_EQ(p.rmc.variation_ew, c.variation_ew) << c.body;
        EXPECT_DOUBLE_EQ(p.rmc.variation, c.variation) << c.body;
        EXPECT_EQ(p.rmc.mode, 0) << c.body;
        EXPECT_NEAR(p.rmc.latitude, 48.1173, 1e-9);
    }
}

TEST(ZgpsParse, RmcWithTooFewFieldsFailsButKeepsWhatWasRead) {
    zgps_parser p;
    zgps_init(&p);
    // Fills the record first, so that the zeros checked below prove a clearing and not just a
    // fresh parser.
    feed_all(&p, k_reference);
    ASSERT_EQ(feed_all(&p, with_checksum("GPRMC,123519,A,4807.038,N,01131.000")).types,
              std::vector<int32_t>{ZGPS_NONE});
    // Cleared at the start of the parse, then the fields before the failure.
    EXPECT_EQ(p.rmc.status, 'A');
    // The conversion to degrees happens only once the whole sentence has been accepted, so after
    // ZGPS_NONE the position may still be in the raw form. Callers must look at the type before
    // using the record.
    EXPECT_DOUBLE_EQ(p.rmc.latitude, 4807.038); // not converted
    EXPECT_EQ(p.rmc.speed, 0.0);
    EXPECT_EQ(p.rmc.time.day, 0);
}

// A GSV may stop after any field, as its last message often lists fewer satellites. A GSA needs
// its fields through to the last one, the vertical dilution. A VTG may have empty numbers and no
// mode, but its unit letters must be present and in place, so swapping T and M refuses it.
TEST(ZgpsParse, OtherTypesAndTheirRules) {
    struct {
        const char* body;
        int32_t type;
    } cases[] = {
        {"GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00", ZGPS_GSV},
        {"GPGSV,3,3,11,22,42,067,42", ZGPS_GSV},
        {"GPGSV,", ZGPS_GSV}, // no field at all: a GSV still succeeds
        {"GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1", ZGPS_GSA},
        {"GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3", ZGPS_NONE},
        {"GPVTG,054.7,T,034.4,M,005.5,N,010.2,K", ZGPS_VTG},
        {"GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A", ZGPS_VTG},
        {"GPVTG,,T,,M,,N,,K", ZGPS_VTG},
        {"GPVTG,054.7,M,034.4,T,005.5,N,010.2,K", ZGPS_NONE},
        {"GPVTG,054.7,T,034.4,M,005.5,N", ZGPS_NONE},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,", ZGPS_NONE},
        {"GPZDA,201530.00,04,07,2002,00,00", ZGPS_NONE},
        {"GLGSV,1,1,04,65,45,120,42", ZGPS_NONE},
    };
    for (const auto& c : cases) {
        zgps_parser p;
        zgps_init(&p);
        const fed r = feed_all(&p, with_checksum(c.body));
        // Each body completes once, also those expected as ZGPS_NONE, which shows that it is the
        // parse that turns them down.
        ASSERT_EQ(r.types.size(), 1u) << c.body;
        EXPECT_EQ(r.types[0], c.type) << c.body;
    }
}

TEST(ZgpsParse, FillsTheOtherRecords) {
    zgps_parser p;
    zgps_init(&p);
    feed_all(&p, with_checksum("GPGSV,3,3,11,22,42,067,42,24,14,311,43"));
    EXPECT_EQ(p.gsv.total_messages, 3);
    EXPECT_EQ(p.gsv.satellites_in_view, 11);
    EXPECT_EQ(p.gsv.satellites[1].azimuth, 311);
    // The sentence lists two satellites, so the third slot must be 0.
    EXPECT_EQ(p.gsv.satellites[2].prn, 0);
    feed_all(&p, with_checksum("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    EXPECT_EQ(p.gsa.mode, 'A');
    EXPECT_EQ(p.gsa.fix_type, 3);
    EXPECT_EQ(p.gsa.prn[1], 5);
    // An empty field keeps its slot: the third satellite number is 0, and 24, the eighth field,
    // stays at index 7.
    EXPECT_EQ(p.gsa.prn[2], 0);
    EXPECT_EQ(p.gsa.prn[7], 24);
    EXPECT_DOUBLE_EQ(p.gsa.vdop, 2.1);
    feed_all(&p, with_checksum("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A"));
    EXPECT_DOUBLE_EQ(p.vtg.true_track, 54.7);
    EXPECT_DOUBLE_EQ(p.vtg.speed_kmh, 10.2);
    EXPECT_EQ(p.vtg.kmh_indicator, 'K');
    // Each parse touched its own record only.
    EXPECT_EQ(p.gsv.total_messages, 3);
    // Neither an RMC nor a GGA was fed, so both records are as zgps_init left them.
    EXPECT_EQ(p.rmc.status, 0);
    EXPECT_EQ(p.gga.fix_quality, 0);
}

TEST(ZgpsParse, LongestBodyStillParses) {
    // An RMC padded with latitude digits to exactly 127 characters.
    std::string body = "GPRMC,123519,A,4807.038";
    const std::string rest = ",N,01131.000,E,022.4,084.4,230394,003.1,W,A";
    // The start has 23 characters, the rest 43 and the checksum 3, so 58 zeros fill the body up to
    // 127.
    body.append(127 - 3 - body.size() - rest.size(), '0');
    body += rest;
    zgps_parser p;
    zgps_init(&p);
    ASSERT_EQ(feed_all(&p, with_checksum(body)).types, std::vector<int32_t>{ZGPS_RMC});
    EXPECT_EQ(p.length, 127);
    EXPECT_NEAR(p.rmc.latitude, 48.1173, 1e-9);
}

TEST(ZgpsParseDeathTest, ImpossibleFeedStateIsFatal) {
    zgps_parser p;
    zgps_init(&p);
    // Set by hand to a value that is no feed state; the check must abort instead of carrying on
    // with it.
    p.state = 7;
    EXPECT_EXIT(zgps_feed(&p, 'x'), testing::KilledBySignal(SIGABRT),
                "^Exception 6 occurred at zuro/src/zgps/zgps:178\n$");
    // Set in this process: a death test runs its statement in a child, so p comes through the
    // first one unchanged. The negative value tests the other side of the range.
    p.state = -1;
    EXPECT_DEATH(zgps_feed(&p, '$'), "^Exception 6 occurred at zuro/src/zgps/zgps:178\n$");
}

TEST(ZgpsFeedBlock, StopsRightAfterTheCompletingCharacter) {
    const std::string two = std::string(k_reference) + "junk" + k_reference;
    zgps_parser p;
    zgps_init(&p);
    int32_t completed = 0;
    size_t used = zgps_feed_block(&p, two.data(), two.size(), &completed);
    EXPECT_EQ(completed, 1);
    // "*6A" is three characters long, so the count ends just past the 'A' and leaves CR and LF for
    // the next call.
    EXPECT_EQ(used, std::string(k_reference).find("*6A") + 3);
    EXPECT_EQ(zgps_parse(&p), ZGPS_RMC);
    const size_t rest = two.size() - used;
    // The remainder starts with CR, LF and "junk", which the feed passes over before it takes the
    // second sentence.
    size_t used2 = zgps_feed_block(&p, two.data() + used, rest, &completed);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(used + used2, two.size() - 2);
    used2 = zgps_feed_block(&p, two.data() + two.size() - 2, 2, &completed);
    // The flag was 1 from the call before, so this also shows that the feed clears it.
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(used2, 2u);
    // A null pointer is accepted along with a length of 0, and nothing is taken.
    EXPECT_EQ(zgps_feed_block(&p, nullptr, 0, &completed), 0u);
}

// Expects the same message as the character feed, so both ways in must end at the same check. A
// single byte is enough to reach it.
TEST(ZgpsParseDeathTest, ImpossibleStateIsFatalInBlocksToo) {
    zgps_parser p;
    zgps_init(&p);
    p.state = 9;
    int32_t completed = 0;
    EXPECT_DEATH(zgps_feed_block(&p, "x", 1, &completed),
                 "^Exception 6 occurred at zuro/src/zgps/zgps:178\n$");
}
