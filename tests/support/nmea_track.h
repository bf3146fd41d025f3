// Generates camera-like NMEA tracks for tests and benchmarks: one RMC per
// second followed by the other sentences of that second, with correct
// checksums and a smoothly varying ride (speed, heading, altitude).
//
// Header-only, no state; safe from any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace nmea_track {

inline uint8_t checksum(std::string_view body) {
    uint8_t x = 0;
    for (char c : body) {
        x ^= static_cast<uint8_t>(c);
    }
    return x;
}

// "$" body "*HH" CR LF.
inline std::string sentence(std::string_view body) {
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum(body));
    std::string s;
    s.reserve(body.size() + 6);
    s += '$';
    s += body;
    s += tail;
    return s;
}

struct options {
    int32_t seconds = 10;
    bool gga = true;
    bool gsa = true;
    bool gsv = true;
    bool vtg = true;
    // Every n-th second (n > 0) is a void fix: status "V", empty position,
    // GGA fix quality 0.
    int32_t void_every = 0;
    // Start of the ride.
    int32_t hour = 8, minute = 0, second = 0;
    int32_t day = 23, month = 3, year = 24;
    double latitude = 48.1173;
    double longitude = 11.516667;
    double altitude = 520.0;
};

// Position and motion of second i of the ride.
struct fix {
    int32_t hour, minute, second, day, month, year;
    double latitude, longitude, speed_knots, course, altitude;
    bool valid;
};

inline fix fix_at(const options& o, int32_t i) {
    fix f{};
    const int64_t t = int64_t{o.hour} * 3600 + o.minute * 60 + o.second + i;
    f.hour = static_cast<int32_t>((t / 3600) % 24);
    f.minute = static_cast<int32_t>((t / 60) % 60);
    f.second = static_cast<int32_t>(t % 60);
    // Days roll over without month arithmetic; tracks stay far below a month.
    f.day = o.day + static_cast<int32_t>(t / 86400);
    f.month = o.month;
    f.year = o.year;
    const double x = i;
    f.speed_knots = 12.0 + 10.0 * std::sin(x / 97.0) + 3.0 * std::sin(x / 13.0);
    if (f.speed_knots < 0) {
        f.speed_knots = 0;
    }
    f.course = std::fmod(180.0 + 170.0 * std::sin(x / 600.0) + 360.0, 360.0);
    f.altitude = o.altitude + 60.0 * std::sin(x / 450.0) + 5.0 * std::sin(x / 31.0);
    // About 6 m per knot-second; enough to move the position visibly.
    f.latitude = o.latitude + 0.0004 * std::sin(x / 800.0) * std::sqrt(x + 1.0) / 10.0;
    f.longitude = o.longitude + 0.0006 * std::cos(x / 900.0) * std::sqrt(x + 1.0) / 10.0;
    f.valid = !(o.void_every > 0 && (i + 1) % o.void_every == 0);
    return f;
}

// ddmm.mmmm / dddmm.mmmm.
inline std::string angle(double value, int32_t degree_digits) {
    const double a = std::fabs(value);
    int32_t d = static_cast<int32_t>(a);
    double m = (a - d) * 60.0;
    if (m >= 59.99995) {
        m = 0;
        ++d;
    }
    char s[32];
    std::snprintf(s, sizeof s, "%0*d%07.4f", degree_digits, d, m);
    return s;
}

inline std::string rmc_body(const fix& f) {
    char s[128];
    if (!f.valid) {
        std::snprintf(s, sizeof s, "GPRMC,%02d%02d%02d.00,V,,,,,,,%02d%02d%02d,,,N", f.hour,
                      f.minute, f.second, f.day, f.month, f.year);
        return s;
    }
    std::snprintf(s, sizeof s, "GPRMC,%02d%02d%02d.00,A,%s,%c,%s,%c,%.3f,%.2f,%02d%02d%02d,,,A",
                  f.hour, f.minute, f.second, angle(f.latitude, 2).c_str(),
                  f.latitude < 0 ? 'S' : 'N', angle(f.longitude, 3).c_str(),
                  f.longitude < 0 ? 'W' : 'E', f.speed_knots, f.course, f.day, f.month, f.year);
    return s;
}

inline std::string gga_body(const fix& f) {
    char s[128];
    if (!f.valid) {
        std::snprintf(s, sizeof s, "GPGGA,%02d%02d%02d.00,,,,,0,00,99.99,,,,,,", f.hour, f.minute,
                      f.second);
        return s;
    }
    std::snprintf(s, sizeof s, "GPGGA,%02d%02d%02d.00,%s,%c,%s,%c,1,08,0.94,%.1f,M,46.9,M,,",
                  f.hour, f.minute, f.second, angle(f.latitude, 2).c_str(),
                  f.latitude < 0 ? 'S' : 'N', angle(f.longitude, 3).c_str(),
                  f.longitude < 0 ? 'W' : 'E', f.altitude);
    return s;
}

inline std::string gsa_body(const fix& f) {
    return f.valid ? "GPGSA,A,3,04,05,09,12,24,29,,,,,,,1.72,0.94,1.44"
                   : "GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99";
}

inline std::string gsv_body(const fix&) {
    return "GPGSV,1,1,04,04,45,120,42,05,30,200,40,09,60,045,45,12,15,300,38";
}

inline std::string vtg_body(const fix& f) {
    char s[96];
    if (!f.valid) {
        return "GPVTG,,T,,M,,N,,K,N";
    }
    std::snprintf(s, sizeof s, "GPVTG,%.2f,T,,M,%.3f,N,%.3f,K,A", f.course, f.speed_knots,
                  f.speed_knots * 1.852);
    return s;
}

// One second of the track: RMC, then GGA, GSA, GSV, VTG as enabled.
inline void append_second(std::string* out, const options& o, int32_t i) {
    const fix f = fix_at(o, i);
    *out += sentence(rmc_body(f));
    if (o.gga) {
        *out += sentence(gga_body(f));
    }
    if (o.gsa) {
        *out += sentence(gsa_body(f));
    }
    if (o.gsv) {
        *out += sentence(gsv_body(f));
    }
    if (o.vtg) {
        *out += sentence(vtg_body(f));
    }
}

inline std::string generate(const options& o) {
    std::string out;
    out.reserve(static_cast<size_t>(o.seconds) * 330);
    for (int32_t i = 0; i < o.seconds; ++i) {
        append_second(&out, o, i);
    }
    return out;
}

// The ten-hour camera track of the benchmarks (about 11 MB).
inline options ten_hours() {
    options o;
    o.seconds = 10 * 3600;
    return o;
}

} // namespace nmea_track
