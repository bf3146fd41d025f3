// libFuzzer target for the NMEA parser: the whole input through
// zgps_feed/zgps_parse, the block feed against the character feed with a
// choice of types taken from the input (in short blocks, and in one block
// where sentences are taken whole), a parser with that choice against one
// wanting every type, zgps_parse_fix against zgps_parse, then the scanner with the parser's own
// templates over the input taken as sentence text (run-time against compile-time walk), and the
// number readers. The parsers read the camera's talker GP only when the
// input's third byte is 'P' (as in "$GP"), else every receiver's talker with
// one fix a second. Last, the input as a file's bytes through track_text (a
// byte-order mark, UTF-16): the same text however it is cut into blocks.
#include "track_text.h"
#include "zgps/tok.h"
#include "zgps/zgps.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The parser's templates through tok_scan (walked at run time) and
// tok_scan_fixed (walked when compiling) must give the same count and store
// the same values; each destination set starts from the same marks.
struct scanned {
    char s[16];
    char c[4];
    int32_t n[19];
    double d[5];
    void mark() {
        std::memset(this, 0x5a, sizeof *this);
        s[15] = '\0';
    }
    bool operator==(const scanned& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

template <const char* F, class Scan>
void compare_fixed(const char* text, int32_t length, Scan scan) {
    scanned a;
    scanned b;
    a.mark();
    b.mark();
    const int32_t n = scan(a, [&](auto... d) { return tok_scan(text, length, F, d...); });
    const int32_t m = scan(b, [&](auto... d) { return tok_scan_fixed<F>(text, length, d...); });
    if (n != m || !(a == b)) {
        __builtin_trap();
    }
}

void scan_with_templates(const char* text, int32_t length) {
    compare_fixed<ZGPS_TEMPLATE_RMC>(text, length, [](scanned& v, auto scan) {
        return scan(&v.s, &v.c[0], &v.d[0], &v.c[1], &v.d[1], &v.c[2], &v.d[2], &v.d[3], &v.n[0],
                    &v.n[1], &v.n[2], &v.d[4], &v.c[3], &v.c[0]);
    });
    compare_fixed<ZGPS_TEMPLATE_GGA>(text, length, [](scanned& v, auto scan) {
        return scan(&v.s, &v.d[0], &v.c[0], &v.d[1], &v.c[1], &v.n[0], &v.n[1], &v.d[2], &v.d[3],
                    &v.c[2], &v.d[4], &v.c[3], &v.d[0], &v.n[2]);
    });
    compare_fixed<ZGPS_TEMPLATE_GSV>(text, length, [](scanned& v, auto scan) {
        int32_t* n = v.n;
        return scan(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10],
                    &n[11], &n[12], &n[13], &n[14], &n[15], &n[16], &n[17], &n[18]);
    });
    compare_fixed<ZGPS_TEMPLATE_GSA>(text, length, [](scanned& v, auto scan) {
        int32_t* n = v.n;
        return scan(&v.c[0], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9],
                    &n[10], &n[11], &n[12], &v.d[0], &v.d[1], &v.d[2]);
    });
    compare_fixed<ZGPS_TEMPLATE_VTG>(text, length, [](scanned& v, auto scan) {
        return scan(&v.d[0], &v.c[0], &v.d[1], &v.c[1], &v.d[2], &v.c[2], &v.d[3], &v.c[3]);
    });
    compare_fixed<ZGPS_TEMPLATE_TIME_FRACTION>(text, length, [](scanned& v, auto scan) {
        return scan(&v.n[0], &v.n[1], &v.n[2], &v.n[3]);
    });
    int32_t n[3];
    char s[16];
    tok_scan(text, length, "%s", &s);
    tok_scan(text, length, "%x,%o,%X", &n[0], &n[1], &n[2]);
    (void)tok_number(16, text, length);
    (void)tok_number(8, text, length);
    (void)tok_decimal(text, length);
}

// The fields of the record of a completed sentence's type, compared
// between parsers (the records hold padding, so not compared as bytes).
std::string record_text(const zgps_parser& p, int32_t type) {
    char f[256] = "";
    if (type == ZGPS_RMC) {
        const zgps_rmc& m = p.rmc;
        std::snprintf(f, sizeof f, "%c%a%c%a%c%a%a%d.%d.%d.%d.%d.%d.%d%a%c%c", m.status, m.latitude,
                      m.ns, m.longitude, m.ew, m.speed, m.course, m.time.hour, m.time.minute,
                      m.time.second, m.time.fraction, m.time.day, m.time.month, m.time.year,
                      m.variation, m.variation_ew, m.mode);
    } else if (type == ZGPS_GGA) {
        const zgps_gga& g = p.gga;
        std::snprintf(f, sizeof f, "%d.%d.%d.%d%a%c%a%c%d.%d%a%a%c%a%c%a%d", g.time.hour,
                      g.time.minute, g.time.second, g.time.fraction, g.latitude, g.ns, g.longitude,
                      g.ew, g.fix_quality, g.satellites, g.hdop, g.altitude, g.altitude_unit,
                      g.geoid_separation, g.geoid_unit, g.dgps_age, g.dgps_station);
    }
    return f;
}

// The fields zgps_parse_fix promises to give as zgps_parse does.
std::string fix_fields(const zgps_parser& p, int32_t type) {
    char f[128] = "";
    if (type == ZGPS_RMC) {
        std::snprintf(f, sizeof f, "%c%a%c%a%c%a", p.rmc.status, p.rmc.latitude, p.rmc.ns,
                      p.rmc.longitude, p.rmc.ew, p.rmc.speed);
    } else if (type == ZGPS_GGA) {
        std::snprintf(f, sizeof f, "%d %a", p.gga.fix_quality, p.gga.altitude);
    }
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    // The sentence types wanted by the masked parsers below: the input's
    // second byte (every type when it is shorter).
    const uint32_t types = size > 1 ? data[1] & ZGPS_TYPES_ALL : ZGPS_TYPES_ALL;
    const uint32_t talkers =
        size > 2 && data[2] != 'P' ? ZGPS_TALKERS_RECEIVERS : ZGPS_TALKERS_CAMERA;
    auto start = [&](zgps_parser* parser, uint32_t chosen) {
        zgps_init(parser);
        zgps_set_talkers(parser, talkers);
        zgps_set_types(parser, chosen);
    };
    // What a parser wanting every type completes, of the chosen types: the
    // body and what the record of its type holds.
    std::vector<std::string> wanted;
    zgps_parser p;
    start(&p, ZGPS_TYPES_ALL);
    for (size_t i = 0; i < size; ++i) {
        if (zgps_feed(&p, text[i]) == 1) {
            const int32_t type = zgps_parse(&p);
            if (types & zgps_type_bit(zgps_address_type_of(p.buffer, p.length, talkers))) {
                wanted.push_back(std::to_string(type) + ":" + std::string(p.buffer, p.length) +
                                 ":" + record_text(p, type));
            }
        }
        // Parsing at any moment must be safe too, whatever the buffer holds
        // (on a copy: it would take a fix the masked parsers never see).
        if ((i & 63) == 63) {
            zgps_parser any = p;
            zgps_parse(&any);
        }
    }
    // The block feed, in blocks cut by the input's first byte, must complete
    // the same sentences with the same bodies.
    zgps_parser q;
    start(&q, types);
    zgps_parser r;
    start(&r, types);
    std::vector<std::string> seen; // what the masked parsers complete
    const size_t block = size > 0 ? 1 + data[0] % 97 : 1;
    size_t fed = 0; // characters fed one by one to r
    for (size_t at = 0; at < size;) {
        size_t left = size - at < block ? size - at : block;
        while (left > 0) {
            int32_t completed = 0;
            const size_t used = zgps_feed_block(&q, text + at, left, &completed);
            if (used == 0 || used > left) {
                __builtin_trap();
            }
            at += used;
            left -= used;
            int32_t one = 0;
            while (fed < at) {
                one = zgps_feed(&r, text[fed++]);
                if (one == 1 && fed < at) {
                    __builtin_trap(); // the block feed ran past a sentence
                }
            }
            if (one != completed || q.length != r.length || q.state != r.state ||
                q.checksum != r.checksum ||
                (completed && std::memcmp(q.buffer, r.buffer, q.length + 1) != 0)) {
                __builtin_trap();
            }
            if (completed) {
                const int32_t type = zgps_parse(&q);
                if (zgps_parse(&r) != type) {
                    __builtin_trap();
                }
                seen.push_back(std::to_string(type) + ":" + std::string(q.buffer, q.length) + ":" +
                               record_text(q, type));
            }
        }
    }
    if (seen != wanted) {
        __builtin_trap(); // the choice of types changed what the others give
    }

    // The input followed by spaces (which complete nothing) in one block,
    // where the block feed takes sentences whole: the same sentences, the
    // parser after every return where the character feed leaves it, and
    // zgps_parse_fix giving the fix fields of zgps_parse.
    const std::string padded = std::string(text, size) + std::string(160, ' ');
    zgps_parser w;
    start(&w, types);
    zgps_parser c;
    start(&c, types);
    std::vector<std::string> whole;
    fed = 0;
    for (size_t at = 0; at < padded.size();) {
        int32_t completed = 0;
        const size_t used = zgps_feed_block(&w, padded.data() + at, padded.size() - at, &completed);
        if (used == 0) {
            __builtin_trap();
        }
        at += used;
        int32_t one = 0;
        while (fed < at) {
            one = zgps_feed(&c, padded[fed++]);
        }
        if (one != completed || w.length != c.length || w.state != c.state ||
            w.checksum != c.checksum ||
            (completed && std::memcmp(w.buffer, c.buffer, w.length + 1) != 0)) {
            __builtin_trap();
        }
        if (completed) {
            zgps_parser fix = w;
            const int32_t type = zgps_parse(&w);
            const int32_t fix_type = zgps_parse_fix(&fix);
            if (fix_type != type || fix_fields(fix, type) != fix_fields(w, type)) {
                __builtin_trap();
            }
            whole.push_back(std::to_string(type) + ":" + std::string(w.buffer, w.length) + ":" +
                            record_text(w, type));
        }
    }
    if (whole != wanted) {
        __builtin_trap();
    }

    // The scanner on the raw input, as long as a sentence body can be and
    // beyond it.
    scan_with_templates(text, static_cast<int32_t>(size > 4096 ? 4096 : size));

    // The file's text in one block and in blocks of `block` bytes.
    track_text one;
    std::string all(one.take(text, size));
    all += one.finish();
    track_text cut;
    std::string pieces;
    for (size_t at = 0; at < size; at += block) {
        pieces += cut.take(text + at, size - at < block ? size - at : block);
    }
    pieces += cut.finish();
    if (all != pieces || one.replaced_units() != cut.replaced_units() ||
        one.odd_length() != cut.odd_length() || all.size() > size) {
        __builtin_trap();
    }
    return 0;
}
