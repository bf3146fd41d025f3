#include "zgps/zgps.h"

#include "zgps/tok.h"
#include "zuro.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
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
// in types, of a talker in talkers.
inline bool wanted_type(uint32_t types, uint32_t talkers, const char* buffer, int32_t length) {
    return types == ZGPS_TYPES_ALL ||
           (types & zgps_type_bit(zgps_address_type_of(buffer, length, talkers))) != 0;
}

// The fast path of the block feed: a whole sentence taken at once when its
// body lies in the block before it, instead of state by state.
//
// Bytes of the body that the window looks at: every outcome of a sentence is
// decided within its first ZGPS_MAX_BODY + 1 body characters (the last of
// them is the one a full buffer drops).
constexpr size_t k_window = static_cast<size_t>(ZGPS_MAX_BODY) + 1;
static_assert(k_window == 128, "the window is read as two 64-byte halves");

#if defined(__SSE2__)
// The window's searches 16 bytes at a time: the x86-64 baseline.
struct sse2_window {
    // Bit k set where d[k] == c, for the 64 bytes from d.
    static uint64_t mask64(const char* d, char c) {
        const __m128i needle = _mm_set1_epi8(c);
        uint64_t m = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * k));
            m |= static_cast<uint64_t>(
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, needle))))
                 << (16 * k);
        }
        return m;
    }
};

// The same 32 bytes at a time, for processors that have AVX2 (chosen at run
// time; the functions are inlined only into feed_block_avx2).
struct avx2_window {
    __attribute__((target("avx2"))) static uint64_t mask64(const char* d, char c) {
        const __m256i needle = _mm256_set1_epi8(c);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32));
        const uint64_t low =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, needle)));
        const uint64_t high =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, needle)));
        return low | high << 32;
    }
};

// Exclusive-or of the 16 bytes of v.
inline uint8_t xor_lanes(__m128i v) {
    v = _mm_xor_si128(v, _mm_srli_si128(v, 8));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 4));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 2));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(v));
}

// The type code of an address (as zgps_address_type_of names it) from the
// first eight bytes of a body: the three characters of the type compared at
// once, the talker's two looked up. An address shorter than five characters
// holds its ',' among them, which no talker or type name does.
inline int32_t address_type_of(uint64_t first8, uint32_t talkers) {
    constexpr auto key = [](const char* n) {
        uint64_t k = 0;
        for (int i = 2; i >= 0; --i) {
            k = k << 8 | static_cast<unsigned char>(n[i]);
        }
        return k;
    };
    const uint64_t k = (first8 >> 16) & 0xffffffULL;
    int32_t type = ZGPS_NONE;
    type = k == key("RMC") ? ZGPS_RMC : type;
    type = k == key("GGA") ? ZGPS_GGA : type;
    type = k == key("GSV") ? ZGPS_GSV : type;
    type = k == key("GSA") ? ZGPS_GSA : type;
    type = k == key("VTG") ? ZGPS_VTG : type;
    const uint32_t talker =
        zgps_talker_of(static_cast<char>(first8 & 0xff), static_cast<char>((first8 >> 8) & 0xff));
    return (talker & talkers) != 0 ? type : ZGPS_NONE;
}

// The address's sum as the states take it: its characters through the
// ',' at comma (at most 15), a '*' among them left out.
inline uint8_t address_sum(const char* s, uint32_t comma) {
    uint8_t x = 0;
    for (uint32_t k = 0; k <= comma; ++k) {
        x ^= s[k] == '*' ? 0 : static_cast<uint8_t>(s[k]);
    }
    return x;
}

// What the states leave of a passed-over sentence taken by whole_sentence
// (body at s, address through comma, '*' at star): the address, the '*' and
// the digits kept, the address's sum. Done only for the last one before the
// block feed returns; the ones before it leave nothing anyone sees.
inline void leave_passed_over(const char* s, uint32_t comma, size_t star, char* buffer,
                              uint8_t* sum) {
    std::memcpy(buffer, s, comma + 1);
    buffer[star] = '*';
    buffer[star + 1] = s[star + 1];
    buffer[star + 2] = s[star + 2];
    buffer[star + 3] = '\0';
    *sum = address_sum(s, comma);
}

// What the states of the feed make of one sentence whose body starts at s,
// with k_window bytes readable there, when it is of the common form: its
// address ends within the first 16 characters and its '*' comes early
// enough for both checksum digits to fit the buffer. *star receives the
// index of the '*', *comma that of the address's ','. A wanted sentence
// leaves the parser exactly as feeding those characters one by one would
// (length, sum, and the buffer up to its NUL; the state is ZGPS_WAITING
// again) and gives 1 when it completed, 0 when not; a passed-over one gives
// 2 and leaves the parser to leave_passed_over. Any other sentence (a long
// address, a '*' too late or none: the buffer fills up) gives -1 with the
// parser untouched, for the states to take it.
template <class Window>
inline int32_t whole_sentence(const char* s, uint32_t types, uint32_t talkers, char* buffer,
                              int32_t* length, uint8_t* sum, size_t* star, uint32_t* comma_at) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const uint32_t commas =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, _mm_set1_epi8(','))));
    if (commas == 0) {
        return -1;
    }
    const uint32_t comma = static_cast<uint32_t>(__builtin_ctz(commas));
    // The first '*' after the address's ',' (none: at is 128 or more),
    // picked from the two halves with conditional moves rather than a branch
    // on which half holds it.
    const uint64_t low = Window::mask64(s, '*') & ~((uint64_t{2} << comma) - 1);
    const uint64_t high = Window::mask64(s + 64, '*');
    const bool in_low = low != 0;
    const uint64_t half = in_low ? low : high;
    const size_t at =
        (in_low ? 0 : 64) + (half != 0 ? static_cast<size_t>(__builtin_ctzll(half)) : 64);
    // The second checksum digit must still fit (at + 2 < ZGPS_MAX_BODY).
    if (at + 3 > static_cast<size_t>(ZGPS_MAX_BODY)) {
        return -1;
    }
    *star = at;
    *comma_at = comma;
    const bool wanted =
        types == ZGPS_TYPES_ALL ||
        (types & zgps_type_bit(address_type_of(static_cast<uint64_t>(_mm_cvtsi128_si64(first)),
                                               talkers))) != 0;
    if (!wanted) {
        return 2;
    }
    // Kept: the whole body; its sum (everything before the '*' but a '*' in
    // the address) and whether it holds a NUL byte, one chunk at a time.
    const int32_t body_length = static_cast<int32_t>(at) + 3;
    const __m128i index0 = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i before_star = _mm_set1_epi8(static_cast<char>(at));
    const __m128i in_body = _mm_set1_epi8(static_cast<char>(body_length));
    const __m128i star_char = _mm_set1_epi8('*');
    const __m128i zero = _mm_setzero_si128();
    __m128i summed = zero;
    __m128i nul = zero;
    const size_t chunks = (static_cast<size_t>(body_length) + 15) / 16;
    for (size_t k = 0; k < chunks; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + 16 * k), v);
        const __m128i index = _mm_add_epi8(index0, _mm_set1_epi8(static_cast<char>(16 * k)));
        const __m128i keep =
            _mm_andnot_si128(_mm_cmpeq_epi8(v, star_char), _mm_cmplt_epi8(index, before_star));
        summed = _mm_xor_si128(summed, _mm_and_si128(v, keep));
        nul = _mm_or_si128(nul,
                           _mm_and_si128(_mm_cmpeq_epi8(v, zero), _mm_cmplt_epi8(index, in_body)));
    }
    buffer[body_length] = '\0';
    *length = body_length;
    const uint8_t whole = xor_lanes(summed);
    *sum = whole;
    const int32_t high_digit = hex_value(static_cast<unsigned char>(s[at + 1]));
    const int32_t low_digit = hex_value(static_cast<unsigned char>(s[at + 2]));
    return high_digit >= 0 && low_digit >= 0 && high_digit * 16 + low_digit == whole &&
                   _mm_movemask_epi8(nul) == 0
               ? 1
               : 0;
}
#endif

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

// The templates of zgps.h after their talker: every talker's sentence is
// scanned from its third character on, the talker having been checked by
// zgps_parse.
constexpr char k_rmc_after_talker[] = "RMC,%s,%C,%f,%C,%f,%C,%f,%f,%2d%2d%2d,%f,%C,%C*";
constexpr char k_gsv_after_talker[] =
    "GSV,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d*";
constexpr char k_gga_after_talker[] = "GGA,%s,%f,%C,%f,%C,%d,%d,%f,%f,%C,%f,%C,%f,%d*";
constexpr char k_gsa_after_talker[] = "GSA,%C,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%f,%f,%f*";
constexpr char k_vtg_after_talker[] = "VTG,%f,%C,%f,%C,%f,%C,%f,%C*";

constexpr bool is_after_talker(const char* full, const char* tail) {
    if (full[0] != 'G' || full[1] != 'P') {
        return false;
    }
    size_t i = 0;
    for (; tail[i] != '\0'; ++i) {
        if (full[i + 2] != tail[i]) {
            return false;
        }
    }
    return full[i + 2] == '\0';
}
static_assert(is_after_talker(ZGPS_TEMPLATE_RMC, k_rmc_after_talker));
static_assert(is_after_talker(ZGPS_TEMPLATE_GSV, k_gsv_after_talker));
static_assert(is_after_talker(ZGPS_TEMPLATE_GGA, k_gga_after_talker));
static_assert(is_after_talker(ZGPS_TEMPLATE_GSA, k_gsa_after_talker));
static_assert(is_after_talker(ZGPS_TEMPLATE_VTG, k_vtg_after_talker));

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
    const int32_t n = tok_scan_fixed<k_rmc_after_talker>(
        p->buffer + 2, p->length - 2, &time_text, &r->status, &r->latitude, &r->ns, &r->longitude,
        &r->ew, &r->speed, &r->course, &r->time.day, &r->time.month, &r->time.year, &r->variation,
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
    tok_scan_fixed<k_gsv_after_talker>(
        p->buffer + 2, p->length - 2, &g->total_messages, &g->message_number,
        &g->satellites_in_view, &s[0].prn, &s[0].elevation, &s[0].azimuth, &s[0].snr, &s[1].prn,
        &s[1].elevation, &s[1].azimuth, &s[1].snr, &s[2].prn, &s[2].elevation, &s[2].azimuth,
        &s[2].snr, &s[3].prn, &s[3].elevation, &s[3].azimuth, &s[3].snr);
    // However many satellite blocks the sentence carries.
    return ZGPS_GSV;
}

int32_t parse_gga(zgps_parser* p) {
    zgps_gga* g = &p->gga;
    *g = zgps_gga{};
    char time_text[k_time_text] = {};
    const int32_t n = tok_scan_fixed<k_gga_after_talker>(
        p->buffer + 2, p->length - 2, &time_text, &g->latitude, &g->ns, &g->longitude, &g->ew,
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
    const int32_t n = tok_scan_fixed<k_gsa_after_talker>(
        p->buffer + 2, p->length - 2, &g->mode, &g->fix_type, &prn[0], &prn[1], &prn[2], &prn[3],
        &prn[4], &prn[5], &prn[6], &prn[7], &prn[8], &prn[9], &prn[10], &prn[11], &g->pdop,
        &g->hdop, &g->vdop);
    return n == 17 ? ZGPS_GSA : ZGPS_NONE;
}

int32_t parse_vtg(zgps_parser* p) {
    zgps_vtg* v = &p->vtg;
    *v = zgps_vtg{};
    const int32_t n = tok_scan_fixed<k_vtg_after_talker>(
        p->buffer + 2, p->length - 2, &v->true_track, &v->true_indicator, &v->magnetic_track,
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
    p->talkers = ZGPS_TALKERS_CAMERA;
}

void zgps_set_talkers(zgps_parser* p, uint32_t talkers) {
    p->talkers = talkers & ZGPS_TALKERS_RECEIVERS;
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

namespace {

// zgps_feed_block with the window searches of Window.
template <class Window>
inline size_t feed_block(zgps_parser* p, const char* data, size_t size, int32_t* completed) {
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
    const uint32_t talkers = p->talkers;
    size_t i = 0;
    // The last sentence taken whole and passed over, while nothing came
    // after it: its traces are left when returning.
    const char* passed_over = nullptr;
    [[maybe_unused]] uint32_t passed_comma = 0;
    [[maybe_unused]] size_t passed_star = 0;
    auto full = [&length] {
        return static_cast<uint32_t>(length) >= static_cast<uint32_t>(ZGPS_MAX_BODY);
    };
    while (i < size) {
        switch (state) {
        case ZGPS_WAITING: {
            // Between sentences: straight to the next '$'.
            size_t dollar = i + find_far(data + i, size - i, '$');
            if (dollar == size) {
                i = size;
                goto out;
            }
            i = dollar + 1;
#if defined(__SSE2__)
            // Sentence after sentence taken whole while the block holds a
            // whole window after each '$'.
            while (size - i >= k_window) {
                size_t star = 0;
                uint32_t comma = 0;
                const int32_t whole = whole_sentence<Window>(data + i, types, talkers, buffer,
                                                             &length, &sum, &star, &comma);
                if (whole < 0) {
                    break; // for the states
                }
                passed_over = nullptr;
                if (whole == 2) {
                    passed_over = data + i;
                    passed_comma = comma;
                    passed_star = star;
                }
                i += star + 3;
                if (whole == 1) {
                    *completed = 1;
                    goto out;
                }
                dollar = i + find_far(data + i, size - i, '$');
                if (dollar == size) {
                    i = size;
                    goto out;
                }
                i = dollar + 1;
            }
#endif
            passed_over = nullptr;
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
            state = wanted_type(types, talkers, buffer, length) ? ZGPS_FIELDS : ZGPS_SKIPPING;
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
            if (wanted_type(types, talkers, buffer, length) &&
                checksum_matches(buffer, length, &sum)) {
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
#if defined(__SSE2__)
    if (passed_over != nullptr) {
        length = static_cast<int32_t>(passed_star) + 3;
        leave_passed_over(passed_over, passed_comma, passed_star, buffer, &sum);
    }
#endif
    p->state = state;
    p->length = length;
    p->checksum = sum;
    return i;
}

#if defined(__SSE2__)
// Everything inlined, so that the AVX2 searches are compiled for AVX2 here
// and nowhere else.
__attribute__((target("avx2"), flatten)) size_t feed_block_avx2(zgps_parser* p, const char* data,
                                                                size_t size, int32_t* completed) {
    return feed_block<avx2_window>(p, data, size, completed);
}
#else
struct no_window {};
#endif

} // namespace

size_t zgps_feed_block(zgps_parser* p, const char* data, size_t size, int32_t* completed) {
#if defined(__SSE2__)
    if (__builtin_cpu_supports("avx2")) {
        return feed_block_avx2(p, data, size, completed);
    }
    return feed_block<sse2_window>(p, data, size, completed);
#else
    return feed_block<no_window>(p, data, size, completed);
#endif
}

namespace {

// zgps_parse without the one-fix-a-second rule.
int32_t parse_body(zgps_parser* p) {
    if (p->length < 6 || p->length > ZGPS_MAX_BODY) {
        return ZGPS_NONE;
    }
    switch (zgps_address_type_of(p->buffer, p->length, p->talkers)) {
    case ZGPS_RMC:
        return parse_rmc(p);
    case ZGPS_GSV:
        return parse_gsv(p);
    case ZGPS_GGA:
        return parse_gga(p);
    case ZGPS_GSA:
        return parse_gsa(p);
    case ZGPS_VTG:
        return parse_vtg(p);
    default:
        return ZGPS_NONE;
    }
}

// The time field of an RMC or GGA body (after the address's ',' at 5, up to
// the next ',' or '*'): its start and length, false when there is none a
// parse could accept (empty, or longer than any time text).
inline bool time_field(const char* b, int32_t length, const char** at, int32_t* n) {
    if (length < 6 || b[5] != ',') {
        return false;
    }
    int32_t k = 6;
    while (k < length && b[k] != ',' && b[k] != '*') {
        ++k;
    }
    *at = b + 6;
    *n = k - 6;
    return *n >= 6 && *n <= static_cast<int32_t>(sizeof(zgps_fix_stamp::time));
}

// Whether a sentence of talker b[0..2) with time text t[0..n) repeats the
// fix last taken: the same whole second (the first six characters), but
// another talker or another time text.
inline bool repeats(const zgps_fix_stamp& last, const char* b, const char* t, int32_t n) {
    if (last.length == 0 || std::memcmp(last.time, t, 6) != 0) {
        return false;
    }
    return last.talker[0] != b[0] || last.talker[1] != b[1] || last.length != n ||
           std::memcmp(last.time, t, static_cast<size_t>(n)) != 0;
}

// Parse (parse_body or the fix reader's) under the one-fix-a-second rule of
// zgps_set_talkers; with the camera's talker alone, Parse itself.
template <int32_t (*Parse)(zgps_parser*)> inline int32_t parse_once(zgps_parser* p) {
    p->repeated = 0;
    const uint32_t talkers = p->talkers;
    if ((talkers & (talkers - 1)) == 0) {
        return Parse(p);
    }
    const int32_t named = p->length >= 6 && p->length <= ZGPS_MAX_BODY
                              ? zgps_address_type_of(p->buffer, p->length, talkers)
                              : ZGPS_NONE;
    const char* t = nullptr;
    int32_t n = 0;
    if ((named != ZGPS_RMC && named != ZGPS_GGA) || !time_field(p->buffer, p->length, &t, &n)) {
        return Parse(p);
    }
    zgps_fix_stamp* last = named == ZGPS_RMC ? &p->last_rmc : &p->last_gga;
    if (repeats(*last, p->buffer, t, n)) {
        p->repeated = 1;
        return ZGPS_NONE;
    }
    const int32_t type = Parse(p);
    if (type == named) {
        last->talker[0] = p->buffer[0];
        last->talker[1] = p->buffer[1];
        last->length = n;
        std::memcpy(last->time, t, static_cast<size_t>(n));
    }
    return type;
}

} // namespace

int32_t zgps_parse(zgps_parser* p) {
    return parse_once<parse_body>(p);
}

namespace {

// The commas of body[0..length) one after the other, from a bit mask of the
// whole buffer (ZGPS_BUFFER_SIZE bytes, all readable).
struct comma_list {
    uint64_t low = 0;
    uint64_t high = 0;
    comma_list(const char* body, int32_t length) {
#if defined(__SSE2__)
        low = sse2_window::mask64(body, ',');
        high = sse2_window::mask64(body + 64, ',');
#else
        for (int32_t k = 0; k < ZGPS_BUFFER_SIZE; ++k) {
            if (body[k] == ',') {
                (k < 64 ? low : high) |= uint64_t{1} << (k & 63);
            }
        }
#endif
        // Only the body's own (the buffer holds older bytes after it).
        if (length < 64) {
            low &= (uint64_t{1} << length) - 1;
            high = 0;
        } else if (length < 128) {
            high &= (uint64_t{1} << (length - 64)) - 1;
        }
    }
    // The first n commas into at[]; false when there are fewer.
    bool take(int32_t* at, int32_t n) {
        for (int32_t k = 0; k < n; ++k) {
            if (low != 0) {
                at[k] = __builtin_ctzll(low);
                low &= low - 1;
            } else if (high != 0) {
                at[k] = 64 + __builtin_ctzll(high);
                high &= high - 1;
            } else {
                return false;
            }
        }
        return true;
    }
};

// Whether the time field body[from..to) is one parse_time accepts: six
// characters, or eight to ten with the point after the sixth.
inline bool time_field_ok(const char* body, int32_t from, int32_t to) {
    const int32_t n = to - from;
    return n == 6 || (n >= 8 && n <= 10 && body[from + 6] == '.');
}

// A character field's value as the template's %C takes it between the
// commas at before and after: 0 when empty; -1 for one longer than a
// character (the template stops there).
inline int32_t char_field(const char* body, int32_t before, int32_t after) {
    const int32_t n = after - before - 1;
    return n == 0 ? 0 : n == 1 ? static_cast<unsigned char>(body[before + 1]) : -1;
}

inline double decimal_between(const char* body, int32_t before, int32_t after) {
    double v = 0;
    tok_detail::read_decimal<false>(body + before + 1, after - before - 1, '\0', &v);
    return v;
}

// The RMC of a fix reader: the sentence in the form every receiver writes,
// each field between its commas (the date of six characters), read straight
// from the comma positions. There the template reaches at least its
// thirteenth conversion, as parse_rmc requires, and the fields read are
// exactly those it reads. Anything else goes to zgps_parse.
int32_t parse_rmc_fix(zgps_parser* p) {
    const char* b = p->buffer;
    int32_t c[11];
    comma_list commas(b, p->length);
    if (std::memcmp(b + 2, "RMC,", 4) != 0 || !commas.take(c, 11) || c[0] != 5 ||
        !time_field_ok(b, 6, c[1]) || c[9] - c[8] != 7) {
        return parse_body(p);
    }
    const int32_t status = char_field(b, c[1], c[2]);
    const int32_t ns = char_field(b, c[3], c[4]);
    const int32_t ew = char_field(b, c[5], c[6]);
    if ((status | ns | ew) < 0) {
        return parse_body(p);
    }
    zgps_rmc* r = &p->rmc;
    *r = zgps_rmc{};
    r->status = static_cast<char>(status);
    r->ns = static_cast<char>(ns);
    r->ew = static_cast<char>(ew);
    r->latitude = degrees(decimal_between(b, c[2], c[3]));
    r->longitude = degrees(decimal_between(b, c[4], c[5]));
    r->speed = decimal_between(b, c[6], c[7]);
    if (r->ns == 'S') {
        r->latitude = -r->latitude;
    }
    if (r->ew == 'W') {
        r->longitude = -r->longitude;
    }
    return ZGPS_RMC;
}

// The GGA of a fix reader, the same way: all fourteen conversions reached
// (the character fields at most one character each), fix quality and
// altitude read as parse_gga reads them.
int32_t parse_gga_fix(zgps_parser* p) {
    const char* b = p->buffer;
    int32_t c[14];
    comma_list commas(b, p->length);
    if (std::memcmp(b + 2, "GGA,", 4) != 0 || !commas.take(c, 14) || c[0] != 5 ||
        !time_field_ok(b, 6, c[1]) ||
        (char_field(b, c[2], c[3]) | char_field(b, c[4], c[5]) | char_field(b, c[9], c[10]) |
         char_field(b, c[11], c[12])) < 0) {
        return parse_body(p);
    }
    zgps_gga* g = &p->gga;
    *g = zgps_gga{};
    tok_detail::read_integer<false>(b + c[5] + 1, c[6] - c[5] - 1, '\0', 10, &g->fix_quality);
    g->altitude = decimal_between(b, c[8], c[9]);
    return ZGPS_GGA;
}

int32_t parse_fix_body(zgps_parser* p) {
    if (p->length < 6 || p->length > ZGPS_MAX_BODY) {
        return ZGPS_NONE;
    }
    const int32_t type = zgps_address_type_of(p->buffer, 5, p->talkers);
    if (type == ZGPS_RMC) {
        return parse_rmc_fix(p);
    }
    if (type == ZGPS_GGA) {
        return parse_gga_fix(p);
    }
    return parse_body(p);
}

} // namespace

int32_t zgps_parse_fix(zgps_parser* p) {
    return parse_once<parse_fix_body>(p);
}
