#include "zgps/zgps.h"

#include "zgps/tok.h"
#include "zuro.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Value of a checksum digit, -1 for anything but 0-9, a-f, A-F (so a damaged
// checksum can never match by accident).
inline int32_t hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<unsigned char>(c | 0x20);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The index of the first c in d[0..n), n when there is none: 16 bytes at a
// time and inline, for the short distances inside and between sentences
// (the '*' some 60 bytes on, the next '$' two), where calling memchr costs
// more than the search.
inline size_t find_near(const char* d, size_t n, char c) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, needle));
        if (hits != 0) {
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
    }
#endif
    for (; i < n; ++i) {
        if (d[i] == c) {
            return i;
        }
    }
    return n;
}

// The same for a distance that may be long (noise between sentences): the
// first 16 bytes inline, the rest with memchr.
inline size_t find_far(const char* d, size_t n, char c) {
    const size_t near = n < 16 ? n : 16;
    const size_t at = find_near(d, near, c);
    if (at < near || near == n) {
        return at;
    }
    const void* hit = std::memchr(d + near, c, n - near);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - d) : n;
}

// Exclusive-or of data[0..n), eight bytes at a time.
inline uint8_t xor_bytes(const char* data, size_t n) {
    uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        wide ^= w;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    uint8_t x = static_cast<uint8_t>(wide);
    for (; i < n; ++i) {
        x ^= static_cast<uint8_t>(data[i]);
    }
    return x;
}

// Whether a complete body (body[0..length): address through ',', fields,
// '*', two digits) matches its checksum digits. *sum holds the address's
// exclusive-or and receives the whole body's: the fields (after the
// address's ',', which is the body's first, up to the '*' three characters
// from the end) are summed here at once rather than as they arrived. A NUL
// byte leaves the exclusive-or unchanged, so a sentence holding one (a
// damaged card fills with zeros) would pass its checksum whatever the NUL
// cut: it is refused like a wrong checksum, before its fields can be read as
// numbers.
inline bool checksum_matches(const char* body, int32_t length, uint8_t* sum) {
    if (length < 4) {
        return false; // not reached: the shortest body that ends is ",*HH"
    }
    const size_t comma = find_near(body, static_cast<size_t>(length), ',');
    if (comma == static_cast<size_t>(length)) {
        return false; // not reached either: the address ends at a ','
    }
    const char* fields = body + comma + 1;
    const char* star = body + length - 3;
    if (fields <= star) {
        *sum ^= xor_bytes(fields, static_cast<size_t>(star - fields));
    }
    const int32_t high = hex_value(static_cast<unsigned char>(body[length - 2]));
    const int32_t low = hex_value(static_cast<unsigned char>(body[length - 1]));
    if (high < 0 || low < 0 || high * 16 + low != *sum) {
        return false;
    }
    return find_near(body, static_cast<size_t>(length), '\0') == static_cast<size_t>(length);
}

// Whether the body in buffer[0..length) (its address complete) is of a type
// in types.
inline bool wanted_type(uint32_t types, const char* buffer, int32_t length) {
    return types == ZGPS_TYPES_ALL ||
           (types & zgps_type_bit(zgps_address_type(buffer, length))) != 0;
}

// The time field: "%2d%2d%2d" for hhmmss, "%2d%2d%2d.%d" for hhmmss.f to
// hhmmss.fff; any other length fails. Read here directly with the scanner's
// own number reader, exactly as those templates read it: the widths take two
// characters each, the point must follow, the fraction takes the rest.
bool parse_time(const char* text, zgps_time* time) {
    const size_t length = std::strlen(text);
    if (length != 6 && (length < 8 || length > 10)) {
        return false;
    }
    // tok_number(10, ...) without its check of the base, which is fixed.
    auto number = [](const char* t, int32_t n) {
        int32_t value = 0;
        tok_detail::read_integer<false>(t, n, '\0', 10, &value);
        return value;
    };
    time->hour = number(text, 2);
    time->minute = number(text + 2, 2);
    time->second = number(text + 4, 2);
    if (length == 6) {
        return true;
    }
    if (text[6] != '.') {
        return false;
    }
    time->fraction = number(text + 7, static_cast<int32_t>(length) - 7);
    return true;
}

// ddmm.mmmm -> decimal degrees.
inline double degrees(double raw) {
    const double d = std::trunc(raw / 100.0);
    return d + (raw - 100.0 * d) / 60.0;
}

// Room for every time text the parser accepts (at most 10 characters); a
// longer field is cut but still longer than 10, so it still fails.
constexpr int32_t k_time_text = 16;

int32_t parse_rmc(zgps_parser* p) {
    zgps_rmc* r = &p->rmc;
    *r = zgps_rmc{};
    char time_text[k_time_text] = {};
    const int32_t n = tok_scan_fixed<ZGPS_TEMPLATE_RMC>(
        p->buffer, p->length, &time_text, &r->status, &r->latitude, &r->ns, &r->longitude, &r->ew,
        &r->speed, &r->course, &r->time.day, &r->time.month, &r->time.year, &r->variation,
        &r->variation_ew, &r->mode);
    if (n == 13) {
        // Older form without mode: with empty variation fields the closing
        // '*' lands in variation_ew.
        if (r->variation_ew != 'E' && r->variation_ew != 'W') {
            r->variation_ew = 0;
        }
    } else if (n != 14) {
        return ZGPS_NONE;
    }
    if (!parse_time(time_text, &r->time)) {
        return ZGPS_NONE;
    }
    r->latitude = degrees(r->latitude);
    r->longitude = degrees(r->longitude);
    if (r->ns == 'S') {
        r->latitude = -r->latitude;
    }
    if (r->ew == 'W') {
        r->longitude = -r->longitude;
    }
    return ZGPS_RMC;
}

int32_t parse_gsv(zgps_parser* p) {
    zgps_gsv* g = &p->gsv;
    *g = zgps_gsv{};
    zgps_satellite* s = g->satellites;
    tok_scan_fixed<ZGPS_TEMPLATE_GSV>(
        p->buffer, p->length, &g->total_messages, &g->message_number, &g->satellites_in_view,
        &s[0].prn, &s[0].elevation, &s[0].azimuth, &s[0].snr, &s[1].prn, &s[1].elevation,
        &s[1].azimuth, &s[1].snr, &s[2].prn, &s[2].elevation, &s[2].azimuth, &s[2].snr, &s[3].prn,
        &s[3].elevation, &s[3].azimuth, &s[3].snr);
    // However many satellite blocks the sentence carries.
    return ZGPS_GSV;
}

int32_t parse_gga(zgps_parser* p) {
    zgps_gga* g = &p->gga;
    *g = zgps_gga{};
    char time_text[k_time_text] = {};
    const int32_t n = tok_scan_fixed<ZGPS_TEMPLATE_GGA>(
        p->buffer, p->length, &time_text, &g->latitude, &g->ns, &g->longitude, &g->ew,
        &g->fix_quality, &g->satellites, &g->hdop, &g->altitude, &g->altitude_unit,
        &g->geoid_separation, &g->geoid_unit, &g->dgps_age, &g->dgps_station);
    if (n != 14 || !parse_time(time_text, &g->time)) {
        return ZGPS_NONE;
    }
    return ZGPS_GGA;
}

int32_t parse_gsa(zgps_parser* p) {
    zgps_gsa* g = &p->gsa;
    *g = zgps_gsa{};
    int32_t* prn = g->prn;
    const int32_t n = tok_scan_fixed<ZGPS_TEMPLATE_GSA>(
        p->buffer, p->length, &g->mode, &g->fix_type, &prn[0], &prn[1], &prn[2], &prn[3], &prn[4],
        &prn[5], &prn[6], &prn[7], &prn[8], &prn[9], &prn[10], &prn[11], &g->pdop, &g->hdop,
        &g->vdop);
    return n == 17 ? ZGPS_GSA : ZGPS_NONE;
}

int32_t parse_vtg(zgps_parser* p) {
    zgps_vtg* v = &p->vtg;
    *v = zgps_vtg{};
    const int32_t n = tok_scan_fixed<ZGPS_TEMPLATE_VTG>(
        p->buffer, p->length, &v->true_track, &v->true_indicator, &v->magnetic_track,
        &v->magnetic_indicator, &v->speed_knots, &v->knots_indicator, &v->speed_kmh,
        &v->kmh_indicator);
    if (n != 8 || v->true_indicator != 'T' || v->magnetic_indicator != 'M') {
        return ZGPS_NONE;
    }
    return ZGPS_VTG;
}

} // namespace

void zgps_init(zgps_parser* p) {
    std::memset(p, 0, sizeof(*p));
    p->types = ZGPS_TYPES_ALL;
}

void zgps_set_types(zgps_parser* p, uint32_t types) {
    p->types = types & ZGPS_TYPES_ALL;
}

int32_t zgps_feed_step(zgps_parser* p, char c) {
    const int32_t state = p->state;
    if (state == ZGPS_WAITING) {
        if (c == '$') {
            p->checksum = 0;
            p->length = 0;
            p->state = ZGPS_ADDRESS;
        }
        return 0;
    }
    if (state < ZGPS_WAITING || state > ZGPS_SKIPPING) {
        zuro_raise("zuro/src/zgps/zgps", 178, ZURO_E_INVALID);
    }
    // Full buffer (or a length that cannot be valid): abandon the sentence
    // and drop this character, even a '$'.
    if (static_cast<uint32_t>(p->length) >= static_cast<uint32_t>(ZGPS_MAX_BODY)) {
        p->state = ZGPS_WAITING;
        p->length = 0;
        return 0;
    }
    if (state == ZGPS_SKIPPING) {
        ++p->length;
        if (c == '*') {
            p->buffer[p->length - 1] = c;
            p->state = ZGPS_CHECKSUM1;
        }
        return 0;
    }
    p->buffer[p->length++] = c;
    switch (state) {
    case ZGPS_ADDRESS:
        if (c != '*') {
            p->checksum ^= static_cast<uint8_t>(c);
        }
        if (c == ',') {
            p->state = zgps_wanted(p) ? ZGPS_FIELDS : ZGPS_SKIPPING;
        }
        return 0;
    case ZGPS_FIELDS:
        if (c == '*') {
            p->state = ZGPS_CHECKSUM1;
        }
        return 0;
    case ZGPS_CHECKSUM1:
        p->state = ZGPS_CHECKSUM2;
        return 0;
    default: { // ZGPS_CHECKSUM2
        p->state = ZGPS_WAITING;
        p->buffer[p->length] = '\0';
        // An unwanted sentence ends here too, without its checksum (its
        // body was never kept).
        return zgps_wanted(p) && checksum_matches(p->buffer, p->length, &p->checksum) ? 1 : 0;
    }
    }
}

size_t zgps_feed_block(zgps_parser* p, const char* data, size_t size, int32_t* completed) {
    // The states of zgps_feed_step, with the parser's state, length and
    // address sum in registers. Each state takes its characters in a loop of
    // its own and falls through to the next, so a sentence runs straight
    // down from its '$' to its last checksum digit: the bulk of it found
    // with find_near and copied at once, a full buffer (the sentence
    // abandoned, this character dropped even if it is a '$') checked before
    // every character a state keeps, as the step does.
    *completed = 0;
    int32_t state = p->state;
    int32_t length = p->length;
    uint8_t sum = p->checksum;
    char* const buffer = p->buffer;
    const uint32_t types = p->types;
    size_t i = 0;
    auto full = [&length] {
        return static_cast<uint32_t>(length) >= static_cast<uint32_t>(ZGPS_MAX_BODY);
    };
    while (i < size) {
        switch (state) {
        case ZGPS_WAITING: {
            // Between sentences: straight to the next '$'.
            const size_t dollar = i + find_far(data + i, size - i, '$');
            if (dollar == size) {
                i = size;
                goto out;
            }
            i = dollar + 1;
            sum = 0;
            length = 0;
            state = ZGPS_ADDRESS;
        }
            [[fallthrough]];
        case ZGPS_ADDRESS:
            for (;;) {
                if (i == size) {
                    goto out;
                }
                if (full()) {
                    goto abandon;
                }
                const char c = data[i++];
                buffer[length++] = c;
                if (c != '*') {
                    sum ^= static_cast<uint8_t>(c);
                }
                if (c == ',') {
                    break;
                }
            }
            state = wanted_type(types, buffer, length) ? ZGPS_FIELDS : ZGPS_SKIPPING;
            [[fallthrough]];
        case ZGPS_FIELDS:
        case ZGPS_SKIPPING: {
            if (i == size) {
                goto out;
            }
            if (full()) {
                goto abandon;
            }
            // Up to and with the '*', as far as the buffer has room.
            const size_t room = static_cast<size_t>(ZGPS_MAX_BODY - length);
            const size_t n = size - i < room ? size - i : room;
            const char* d = data + i;
            const size_t at = find_near(d, n, '*');
            const bool star = at < n;
            const size_t k = star ? at + 1 : n;
            if (state == ZGPS_FIELDS) {
                std::memcpy(buffer + length, d, k);
            } else if (star) {
                buffer[length + static_cast<int32_t>(k) - 1] = '*';
            }
            length += static_cast<int32_t>(k);
            i += k;
            if (!star) {
                continue; // the block's end or a full buffer
            }
            state = ZGPS_CHECKSUM1;
        }
            [[fallthrough]];
        case ZGPS_CHECKSUM1:
            if (i == size) {
                goto out;
            }
            if (full()) {
                goto abandon;
            }
            buffer[length++] = data[i++];
            state = ZGPS_CHECKSUM2;
            [[fallthrough]];
        case ZGPS_CHECKSUM2:
            if (i == size) {
                goto out;
            }
            if (full()) {
                goto abandon;
            }
            buffer[length++] = data[i++];
            buffer[length] = '\0';
            state = ZGPS_WAITING;
            if (wanted_type(types, buffer, length) && checksum_matches(buffer, length, &sum)) {
                *completed = 1;
                goto out;
            }
            continue;
        default:
            p->state = state;
            zgps_feed_step(p, data[i]); // raises
            goto out;
        }
    abandon:
        state = ZGPS_WAITING;
        length = 0;
        ++i;
    }
out:
    p->state = state;
    p->length = length;
    p->checksum = sum;
    return i;
}

int32_t zgps_parse(zgps_parser* p) {
    if (p->length < 6 || p->length > ZGPS_MAX_BODY) {
        return ZGPS_NONE;
    }
    const char* b = p->buffer;
    if (b[0] != 'G' || b[1] != 'P') {
        return ZGPS_NONE;
    }
    if (b[2] == 'R' && b[3] == 'M' && b[4] == 'C') {
        return parse_rmc(p);
    }
    if (b[2] == 'G' && b[3] == 'S' && b[4] == 'V') {
        return parse_gsv(p);
    }
    if (b[2] == 'G' && b[3] == 'G' && b[4] == 'A') {
        return parse_gga(p);
    }
    if (b[2] == 'G' && b[3] == 'S' && b[4] == 'A') {
        return parse_gsa(p);
    }
    if (b[2] == 'V' && b[3] == 'T' && b[4] == 'G') {
        return parse_vtg(p);
    }
    return ZGPS_NONE;
}
