/*
 * Checks number reading, decimal reading and template-driven scanning of text that comes with an
 * explicit length. The number tests go through two small wrappers that measure the string. The
 * scan tests start each destination at a known value, so that both the returned count and the
 * places left unwritten can be checked. The compile-time scanner has no expected table for its
 * cuts: it is run beside the run-time one on the same text and must give the same count and the
 * same bytes.
 */
#include "zgps/tok.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The length passed leaves out the terminating NUL, so "" is read as a field of length 0.
int32_t number(int32_t base, const char* s) {
    return tok_number(base, s, static_cast<int32_t>(std::strlen(s)));
}
double decimal(const char* s) {
    return tok_decimal(s, static_cast<int32_t>(std::strlen(s)));
}

} // namespace

// An empty field and a lone sign both read as 0, and hex digits may be in either case. "-1f" in
// base 16 is -(1*16 + 15) = -31, and "777" in base 8 is 7*64 + 7*8 + 7 = 511.
TEST(TokNumber, ReadsPositionally) {
    struct {
        int32_t base;
        const char* text;
        int32_t value;
    } cases[] = {
        {10, "0", 0},
        {10, "", 0},
        {10, "-", 0},
        {10, "123519", 123519},
        {10, "-42", -42},
        {10, "007", 7},
        {16, "6A", 0x6a},
        {16, "6a", 0x6a},
        {16, "fF", 255},
        {16, "-1f", -31},
        {8, "17", 15},
        {8, "777", 511},
        {10, "2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number(c.base, c.text), c.value) << c.base << " " << c.text;
    }
}

TEST(TokNumber, OverlongFieldsWrapWithoutUndefinedBehaviour) {
    // Beyond 32 bits the value is unspecified, but reading it must be safe
    // (this runs under the undefined-behaviour sanitizer too).
    const std::string digits(200, '9');
    (void)tok_number(10, digits.c_str(), static_cast<int32_t>(digits.size()));
    (void)tok_number(16, "zzzzzzzzzzzzzzzzzz", 18);
    EXPECT_EQ(number(10, "4294967296"), 0); // 2^32 wraps to 0
}

TEST(TokNumberDeathTest, BadBaseIsFatal) {
    // KilledBySignal insists on an abort, where EXPECT_DEATH accepts other failing exits too. The
    // pattern covers the message to its end, number included, so a change in that text fails here.
    EXPECT_EXIT(tok_number(2, "101", 3), testing::KilledBySignal(SIGABRT),
                "^Exception 6 occurred at zuro/src/zgps/tok:197\n$");
    // The text is empty, so the base must be checked before a digit is looked at.
    EXPECT_DEATH(tok_number(0, "", 0), "^Exception 6 occurred at zuro/src/zgps/tok:197\n$");
}

// Digits on either side of the point may be missing: "12." is 12 and ".25" is 0.25. "-0.5" needs
// its sign kept apart from the whole part, as a whole part of 0 cannot carry it.
TEST(TokDecimal, WholeAndFraction) {
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0.0},
        {"12", 12.0},
        {"12.", 12.0},
        {"12.5", 12.5},
        {"-12.5", -12.5},
        {"-0.5", -0.5},
        {".25", 0.25},
        {"4807.038", 4807.038},
        {"0.000", 0.0},
        {"545.4", 545.4},
        {"-7", -7.0},
        {"022.4", 22.4},
        {"1.000000000000000000000001", 1.0}, // more fraction digits than matter
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(decimal(c.text), c.value) << c.text;
    }
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign has to be looked at by itself.
    EXPECT_TRUE(std::signbit(decimal("-0.0")));
}

// tok_scan: one template, one text, the expected count and values.
struct scan_case {
    const char* name;
    const char* format;
    const char* text;
    // Counts conversions passed, not values stored: four empty fields give 4 although the
    // destinations keep their initial values.
    int32_t count;
    // Destinations after the scan; their initial values are 'z', -1, -1.5
    // and "init", so untouched ones show.
    char c;
    int32_t i;
    double d;
    const char* s;
};

class TokScanTable : public testing::TestWithParam<scan_case> {};

TEST_P(TokScanTable, CountsAndStores) {
    const scan_case& k = GetParam();
    char c = 'z';
    int32_t i = -1;
    double d = -1.5;
    // Passing &s hands over a pointer to an array of 8, so the capacity comes from the type.
    // "abcdefghijk" is cut to "abcdefg" plus its NUL.
    char s[8] = "init";
    // Each template names its conversions in the order c, i, d, s where it
    // uses them; the destinations are passed in the same order.
    int32_t n = 0;
    const std::string f = k.format;
    const int32_t len = static_cast<int32_t>(std::strlen(k.text));
    // The destinations must match the template in kind and order, so a new case has to fit one of
    // these three calls. The search is for the literal "%d": "%2d%f" does not contain it and still
    // ends up in the last branch, which passes i and d.
    if (f.find("%C") != std::string::npos && f.find("%d") != std::string::npos) {
        n = tok_scan(k.text, len, k.format, &c, &i, &d, &s);
    } else if (f.find("%s") != std::string::npos && f.find("%d") == std::string::npos) {
        n = tok_scan(k.text, len, k.format, &s, &c);
    } else {
        n = tok_scan(k.text, len, k.format, &i, &d);
    }
    EXPECT_EQ(n, k.count);
    EXPECT_EQ(c, k.c);
    EXPECT_EQ(i, k.i);
    EXPECT_DOUBLE_EQ(d, k.d);
    EXPECT_STREQ(s, k.s);
}

// In "char_without_delimiter_takes_one" %C takes the 'A', then the template wants ',' but meets
// 'B', so the count stays 1. In "width_takes_exact_characters" %2d takes "12" of "123.5" and
// leaves "3.5" to %f.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokScanTable,
    testing::Values(
        scan_case{"all_fields", "X,%C,%d,%f,%s*", "X,A,42,1.5,ab*", 4, 'A', 42, 1.5, "ab"},
        scan_case{"empty_fields_count_but_stay", "X,%C,%d,%f,%s*", "X,,,,*", 4, 'z', -1, -1.5,
                  "init"},
        scan_case{"literal_mismatch_ends", "X,%C,%d,%f,%s*", "Y,A,42,1.5,ab*", 0, 'z', -1, -1.5,
                  "init"},
        scan_case{"text_ends_early", "X,%C,%d,%f,%s*", "X,A,42", 2, 'A', 42, -1.5, "init"},
        scan_case{"missing_delimiter_takes_rest", "X,%C,%d,%f,%s*", "X,A,4", 2, 'A', 4, -1.5,
                  "init"},
        scan_case{"char_without_delimiter_takes_one", "X,%C,%d,%f,%s*", "X,AB,7,1,s*", 1, 'A', -1,
                  -1.5, "init"},
        scan_case{"string_cut_to_its_buffer", "X,%C,%d,%f,%s*", "X,A,1,2,abcdefghijk*", 4, 'A', 1,
                  2.0, "abcdefg"},
        scan_case{"width_takes_exact_characters", "%2d%f", "123.5", 2, 'z', 12, 3.5, "init"},
        scan_case{"width_longer_than_text_ends", "%4d%f", "123", 0, 'z', -1, -1.5, "init"},
        scan_case{"width_zero_is_an_empty_field", "%0d,%f", ",2.5", 2, 'z', -1, 2.5, "init"},
        scan_case{"last_conversion_takes_rest", "%d.%f", "12.34", 2, 'z', 12, 34.0, "init"},
        scan_case{"string_then_char", "%s,%C", "hello,W", 2, 'W', -1, -1.5, "hello"},
        scan_case{"empty_text", "%d,%f", "", 0, 'z', -1, -1.5, "init"},
        scan_case{"unknown_letter_ends", "%d,%q", "5,6", 1, 'z', 5, -1.5, "init"},
        scan_case{"template_shorter_than_text", "%d,", "5,6,7", 1, 'z', 5, -1.5, "init"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokScan, HexAndOctalConversions) {
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(tok_scan("1f,FF,17", 8, "%x,%X,%o", &a, &b, &c), 3);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(c, 15);
}

TEST(TokScan, DestinationOfTheWrongKindEndsTheScan) {
    int32_t i = -1;
    double d = -1;
    char c = 'z';
    // %f given an integer destination: the scan stops before writing.
    EXPECT_EQ(tok_scan("1,2.5", 5, "%d,%f", &i, &i), 1);
    EXPECT_EQ(i, 1);
    // More conversions than destinations.
    EXPECT_EQ(tok_scan("1,2.5,A", 7, "%d,%f,%C", &i, &d), 2);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(c, 'z');
    // With no destination at all the first conversion already ends the scan.
    EXPECT_EQ(tok_scan("A", 1, "%C"), 0);
}

TEST(TokScan, StringWithExplicitCapacity) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // The capacity of 3 includes the NUL: "ab" is stored, the fourth byte stays 'x', and the cut
    // field still counts as 1.
    EXPECT_EQ(tok_scan("abcdef", 6, "%s", tok_chars(buffer, 3)), 1);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], 'x');
}

TEST(TokScan, NeverReadsPastTheLength) {
    // The text continues past the given length; the scan must not see it.
    const char text[] = "12,34,56";
    int32_t a = 0, b = 0, c = 0;
    // Four characters are "12,3", so the second field is 3 and not 34, and the third is never
    // reached.
    EXPECT_EQ(tok_scan(text, 4, "%d,%d,%d", &a, &b, &c), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 0);
}

// tok_scan_fixed walks the template when compiling; it must stop, count and
// store exactly where tok_scan does, for every cut of a sentence (each
// early end of a field, literal and width) and for a damaged one.
TEST(TokScanFixed, MatchesTheRunTimeScanAtEveryCut) {
    // Static storage is needed because the array is used as a template argument.
    static constexpr char k_template[] = "GPRMC,%s,%C,%f,%C,%2d%2d%x,%d*";
    struct values {
        char s[8];
        char c[2];
        double d;
        int32_t n[4];
        // Compares padding bytes as well, which works only because both objects are filled with
        // the same byte before the scans.
        bool operator==(const values& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    };
    for (const std::string text : {"GPRMC,123519.50,A,-4807.038,N,230394,-17*",
                                   "GPRMC,,,,,23039,,*", "GPRMC,1,AB,1.2.3,,,x,*", "GPRMX,1,A*"}) {
        // Runs from the empty text up to and including the whole one.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            values a;
            values b;
            // The fill also makes a destination written by just one of the two scans show up as a
            // difference.
            std::memset(&a, 0x5a, sizeof a);
            std::memset(&b, 0x5a, sizeof b);
            const int32_t length = static_cast<int32_t>(cut);
            const int32_t n = tok_scan(text.c_str(), length, k_template, &a.s, &a.c[0], &a.d,
                                       &a.c[1], &a.n[0], &a.n[1], &a.n[2], &a.n[3]);
            const int32_t m =
                tok_scan_fixed<k_template>(text.c_str(), length, &b.s, &b.c[0], &b.d, &b.c[1],
                                           &b.n[0], &b.n[1], &b.n[2], &b.n[3]);
            EXPECT_EQ(m, n) << text.substr(0, cut);
            EXPECT_TRUE(a == b) << text.substr(0, cut);
        }
    }
    // The full reference sentence reaches every conversion.
    values v;
    const std::string full = "GPRMC,123519.50,A,-4807.038,N,230394,-17*";
    EXPECT_EQ(tok_scan_fixed<k_template>(full.c_str(), static_cast<int32_t>(full.size()), &v.s,
                                         &v.c[0], &v.d, &v.c[1], &v.n[0], &v.n[1], &v.n[2],
                                         &v.n[3]),
              8);
    EXPECT_STREQ(v.s, "123519.");
    EXPECT_DOUBLE_EQ(v.d, -4807.038);
    // "230394" goes through %2d%2d%x as 23, 03 and hex 94.
    EXPECT_EQ(v.n[0], 23);
    EXPECT_EQ(v.n[2], 0x94);
    EXPECT_EQ(v.n[3], -17);
}
