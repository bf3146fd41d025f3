// The NMEA regression corpus in tests/data/nmea: track files (NAME.gps) and
// their expected replays (NAME.expected), one line per sentence that the
// parser completes:
//
//   <type code> | <body, escaped> | <the fields users read>
//
// Bodies are escaped so every line stays printable: backslash as "\\", any
// byte outside 0x20-0x7e and '|' as "\xHH". Setting TREVALON_REGEN_EXPECTED=1
// makes the replay test rewrite the expected files instead of comparing.
//
// Header-only test support; no state.
#pragma once

#include "zgps/zgps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nmea_corpus {

inline std::string dir() {
    return std::string(TREVALON_TEST_DATA_DIR) + "/nmea";
}

// The tracks of other receivers (tests/data/nmea/receivers): NAME.gps,
// NAME.expected replayed with ZGPS_TALKERS_RECEIVERS from the file's text
// (track_text.h), NAME.summary the output of "trevalon-gps summary".
inline std::string receivers_dir() {
    return dir() + "/receivers";
}

inline bool regenerate() {
    const char* v = std::getenv("TREVALON_REGEN_EXPECTED");
    return v && std::strcmp(v, "1") == 0;
}

// Names (without extension) of every NAME.gps in the corpus, sorted.
inline std::vector<std::string> tracks(const std::string& folder = dir()) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".gps") == 0) {
                names.push_back(n.substr(0, n.size() - 4));
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool read_file(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

inline std::string escape(const char* text, int32_t length) {
    std::string out;
    for (int32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c > 0x7e || c == '|') {
            char h[5];
            std::snprintf(h, sizeof h, "\\x%02X", c);
            out += h;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline char shown(char c) {
    return c == 0 ? '-' : c;
}

inline std::string time_text(const zgps_time& t) {
    char s[64];
    std::snprintf(s, sizeof s, "%02d:%02d:%02d.%d %02d/%02d/%02d", t.hour, t.minute, t.second,
                  t.fraction, t.day, t.month, t.year);
    return s;
}

// The line of one completed sentence.
inline std::string line(const zgps_parser& p, int32_t type) {
    char f[320] = "";
    switch (type) {
    case ZGPS_RMC: {
        const zgps_rmc& r = p.rmc;
        std::snprintf(f, sizeof f,
                      "status=%c lat=%.6f %c lon=%.6f %c speed=%.3f course=%.3f time=%s "
                      "variation=%.3f %c mode=%c",
                      shown(r.status), r.latitude, shown(r.ns), r.longitude, shown(r.ew), r.speed,
                      r.course, time_text(r.time).c_str(), r.variation, shown(r.variation_ew),
                      shown(r.mode));
        break;
    }
    case ZGPS_GSV:
        std::snprintf(f, sizeof f, "messages=%d message=%d in_view=%d first_prn=%d",
                      p.gsv.total_messages, p.gsv.message_number, p.gsv.satellites_in_view,
                      p.gsv.satellites[0].prn);
        break;
    case ZGPS_GGA: {
        const zgps_gga& g = p.gga;
        std::snprintf(f, sizeof f,
                      "time=%s lat=%.6f %c lon=%.6f %c fix=%d satellites=%d hdop=%.3f "
                      "altitude=%.3f %c",
                      time_text(g.time).c_str(), g.latitude, shown(g.ns), g.longitude, shown(g.ew),
                      g.fix_quality, g.satellites, g.hdop, g.altitude, shown(g.altitude_unit));
        break;
    }
    case ZGPS_GSA:
        std::snprintf(f, sizeof f, "mode=%c fix=%d pdop=%.3f hdop=%.3f vdop=%.3f",
                      shown(p.gsa.mode), p.gsa.fix_type, p.gsa.pdop, p.gsa.hdop, p.gsa.vdop);
        break;
    case ZGPS_VTG:
        std::snprintf(f, sizeof f, "track=%.3f knots=%.3f kmh=%.3f", p.vtg.true_track,
                      p.vtg.speed_knots, p.vtg.speed_kmh);
        break;
    default:
        break;
    }
    if (type == ZGPS_NONE && p.repeated) {
        std::snprintf(f, sizeof f, "repeat");
    }
    std::string s = std::to_string(type) + " | " + escape(p.buffer, p.length) + " |";
    if (f[0]) {
        s += ' ';
        s += f;
    }
    return s;
}

// Replays a track through the parser: the expected-file text.
inline std::string replay(const std::string& bytes, uint32_t talkers = ZGPS_TALKERS_CAMERA) {
    zgps_parser p;
    zgps_init(&p);
    zgps_set_talkers(&p, talkers);
    std::string out;
    for (char c : bytes) {
        if (zgps_feed(&p, c) == 1) {
            out += line(p, zgps_parse(&p));
            out += '\n';
        }
    }
    return out;
}

// The sentence bodies listed in an expected file, in order.
inline std::vector<std::string> bodies(const std::string& expected) {
    std::vector<std::string> out;
    std::istringstream in(expected);
    std::string l;
    while (std::getline(in, l)) {
        const size_t a = l.find(" | ");
        const size_t b = l.rfind(" |");
        if (a != std::string::npos && b != std::string::npos && b > a) {
            out.push_back(unescape(l.substr(a + 3, b - a - 3)));
        }
    }
    return out;
}

} // namespace nmea_corpus
