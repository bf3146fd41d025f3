/*
 * Walks a template and a bounded text side by side, matching literals one by one and sending each
 * conversion's field to the next destination. A table turns the conversion letter into a kind and
 * base; numbers go to the shared field readers, while characters and strings are handled in the
 * loop. The length of each field moves the text position on. A mismatch just ends the scan, so the
 * returned count tells how far it got, and destinations not reached keep their contents. The two
 * number functions run the same readers over a whole text.
 */
#include "zgps/tok.h"

#include "zuro.h"

#include <cstring>
#include <initializer_list>

namespace {

using tok_detail::read_decimal;
using tok_detail::read_integer;

// Widths beyond any text the scanner is given; saturating keeps the width
// arithmetic free of overflow whatever the template says.
constexpr int32_t k_max_width = 1 << 24;

// Conversion letter -> destination kind (-1: a letter the scanner does not
// know) and the base of integer conversions. A table rather than a switch:
// the letters of a template arrive in no order a branch predictor could
// follow.
struct conversion_letters {
    int8_t kind[256];
    uint8_t base[256];
    constexpr conversion_letters() : kind(), base() {
        for (int i = 0; i < 256; ++i) {
            kind[i] = -1;
            base[i] = 10;
        }
        for (char c : {'c', 'C'}) {
            kind[static_cast<unsigned char>(c)] = TOK_CHAR;
        }
        for (char c : {'e', 'f', 'g', 'E', 'G'}) {
            kind[static_cast<unsigned char>(c)] = TOK_DECIMAL;
        }
        for (char c : {'s', 'S'}) {
            kind[static_cast<unsigned char>(c)] = TOK_STRING;
        }
        for (char c : {'d', 'i', 'u', 'x', 'X', 'o'}) {
            kind[static_cast<unsigned char>(c)] = TOK_INTEGER;
        }
        base[static_cast<unsigned char>('x')] = 16;
        base[static_cast<unsigned char>('X')] = 16;
        base[static_cast<unsigned char>('o')] = 8;
    }
};
constexpr conversion_letters k_letters;

void check_base(int32_t base) {
    if (base != 8 && base != 10 && base != 16) {
        zuro_raise("zuro/src/zgps/tok", 197, ZURO_E_INVALID);
    }
}

} // namespace

int32_t tok_scan_list(const char* text, int32_t length, const char* format,
                      const tok_destination* destinations, int32_t count) {
    int32_t conversions = 0;
    int32_t pos = 0;
    const char* t = format;
    // Text that runs out ends the scan before the next conversion is counted: "%d,%d" on "5,"
    // returns 1, although the second field could be called empty.
    while (*t != '\0' && pos < length) {
        if (*t != '%') {
            if (text[pos] != *t) {
                break;
            }
            ++pos;
            ++t;
            continue;
        }
        ++t;
        bool has_width = false;
        int32_t width = 0;
        while (*t >= '0' && *t <= '9') {
            has_width = true;
            // The last width to pass this test is below 16777216, so the product stays under
            // 167772170 and fits an int32_t; further digits are skipped.
            if (width < k_max_width) {
                width = width * 10 + (*t - '0');
            }
            ++t;
        }
        const char letter = *t;
        if (letter == '\0') {
            break;
        }
        ++t;
        const char delimiter = *t; // NUL when the conversion ends the template
        // Plain char may be signed; without the cast a byte above 127 would index before the
        // tables.
        const unsigned char l = static_cast<unsigned char>(letter);
        const int32_t kind = k_letters.kind[l];
        const uint32_t base = k_letters.base[l];
        // The count is tested before the list is indexed, so a surplus conversion never reads past
        // the destinations.
        if (kind < 0 || conversions >= count || destinations[conversions].kind != kind) {
            break;
        }
        const tok_destination& d = destinations[conversions];
        const char* f = text + pos;
        int32_t remaining = length - pos;
        if (has_width) {
            // A field cut short by the end of the text is neither counted nor stored.
            if (remaining < width) {
                break;
            }
            remaining = width;
        }
        // Without a width the field runs to the delimiter; a conversion that
        // ends the template (or has a width) takes all it is given.
        const bool delimited = !has_width && delimiter != '\0';
        // Counted before reading, so an empty field counts too: "%d,%d" on ",7" returns 2 and
        // leaves the first target untouched.
        ++conversions;

        int32_t field = 0;
        switch (kind) {
        case TOK_CHAR:
            if (has_width) {
                field = width;
            } else {
                // One character at most: for "%c," on "AB," it takes 'A', then 'B' fails against
                // the ',' and the scan ends.
                field = (delimited && f[0] == delimiter) ? 0 : 1;
            }
            if (field > 0) {
                *static_cast<char*>(d.target) = f[0];
            }
            break;
        case TOK_DECIMAL:
            field =
                delimited
                    ? read_decimal<true>(f, remaining, delimiter, static_cast<double*>(d.target))
                    : read_decimal<false>(f, remaining, delimiter, static_cast<double*>(d.target));
            break;
        case TOK_INTEGER:
            field = delimited ? read_integer<true>(f, remaining, delimiter, base,
                                                   static_cast<int32_t*>(d.target))
                              : read_integer<false>(f, remaining, delimiter, base,
                                                    static_cast<int32_t*>(d.target));
            break;
        case TOK_STRING: {
            while (field < remaining && !(delimited && f[field] == delimiter)) {
                ++field;
            }
            if (field > 0 && d.capacity > 0) {
                // With capacity 4, "HELLO" is stored as "HEL" plus NUL, yet field stays 5 so that
                // the scan resumes after the whole field.
                const int32_t n = field < d.capacity - 1 ? field : d.capacity - 1;
                char* s = static_cast<char*>(d.target);
                std::memcpy(s, f, static_cast<size_t>(n));
                s[n] = '\0';
            }
            break;
        }
        }
        // The delimiter is not consumed here; the next round matches it as a literal.
        pos += field;
    }
    return conversions;
}

int32_t tok_number(int32_t base, const char* text, int32_t length) {
    check_base(base);
    int32_t value = 0;
    // An empty text stores nothing, so the initial 0 is the result; "1F" in base 16 gives 1 * 16 +
    // 15 = 31.
    read_integer<false>(text, length, '\0', static_cast<uint32_t>(base), &value);
    return value;
}

double tok_decimal(const char* text, int32_t length) {
    double value = 0.0;
    read_decimal<false>(text, length, '\0', &value);
    return value;
}
