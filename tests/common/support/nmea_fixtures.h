// Helpers of the overlay and clipper tests: NMEA sentences with correct
// checksums and small track files built from them.
//
// Header-only test support.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace nmea_test {

// "$" + body + "*" + checksum + CR LF.
inline std::string sentence(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<uint8_t>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// ddmm.mmmm (or dddmm.mmmm) of a positive decimal degree value.
inline std::string degrees_minutes(double deg, bool three_digits) {
    const int whole = static_cast<int>(deg);
    const double minutes = (deg - whole) * 60.0;
    char out[32];
    std::snprintf(out, sizeof out, three_digits ? "%03d%07.4f" : "%02d%07.4f", whole, minutes);
    return out;
}

struct fix {
    int64_t seconds = 1300000000; // UTC
    char status = 'A';
    double latitude = 48.1173;  // north positive
    double longitude = 11.5166; // east positive
    double knots = 10.0;
    double altitude = 545.0;
    int quality = 1;
    double course = 84.4; // below 0: the field is left empty
};

inline std::string time_of_day(int64_t seconds) {
    const int64_t day = seconds % 86400;
    char out[48];
    std::snprintf(out, sizeof out, "%02d%02d%02d.00", int(day / 3600), int(day / 60 % 60),
                  int(day % 60));
    return out;
}

inline std::string date_of(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm = {};
    gmtime_r(&t, &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    return out;
}

inline std::string rmc(const fix& f) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.2f", f.knots);
    char course[32] = "";
    if (f.course >= 0)
        std::snprintf(course, sizeof course, "%.1f", f.course);
    return sentence(
        "GPRMC," + time_of_day(f.seconds) + "," + f.status + "," +
        degrees_minutes(std::fabs(f.latitude), false) + "," + (f.latitude < 0 ? "S" : "N") + "," +
        degrees_minutes(std::fabs(f.longitude), true) + "," + (f.longitude < 0 ? "W" : "E") + "," +
        speed + "," + course + "," + date_of(f.seconds) + ",,,A");
}

inline std::string gga(const fix& f) {
    char alt[32];
    std::snprintf(alt, sizeof alt, "%.1f", f.altitude);
    return sentence(
        "GPGGA," + time_of_day(f.seconds) + "," + degrees_minutes(std::fabs(f.latitude), false) +
        "," + (f.latitude < 0 ? "S" : "N") + "," + degrees_minutes(std::fabs(f.longitude), true) +
        "," + (f.longitude < 0 ? "W" : "E") + "," + std::to_string(f.quality) + ",08,0.9," + alt +
        ",M,46.9,M,,");
}

// One second of track with its GGA written first, as some receivers do (the
// camera writes its RMC first).
inline std::string second_of(const fix& f) {
    return gga(f) + sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + rmc(f);
}

} // namespace nmea_test
