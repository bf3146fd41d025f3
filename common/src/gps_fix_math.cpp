// The overlay's arithmetic over fixes (a fix's time, rounded altitudes,
// distances, whether an RMC carries a course) on its own: the track readers
// that need only these (the ride track, imported tracks) do not pull in the
// overlay provider and, with it, FFmpeg.
#include "gps_overlay_provider.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// The mean radius of the earth.
constexpr double EARTH_RADIUS_M = 6371008.8;

} // namespace

int64_t gps_fix_seconds(const zgps_time& t) {
    std::tm tm = {};
    tm.tm_year = 2000 + t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // The receiver reports UTC; the host's zone plays no part.
    return static_cast<int64_t>(timegm(&tm));
}

double gps_rounded_altitude(double metres) {
    // Whole metres first (toward zero), then to the nearest multiple of 5
    // with remainders of 3 and 4 going up in magnitude.
    if (!(metres > -2.0e9 && metres < 2.0e9))
        return 0;
    const int64_t a = static_cast<int64_t>(metres);
    const int64_t q = a / 5;
    const int64_t r = a % 5;
    return static_cast<double>(r > 2 ? 5 * q + 5 : 5 * q);
}

double gps_great_circle_metres(double lat1, double lon1, double lat2, double lon2) {
    const double to_rad = M_PI / 180.0;
    const double p1 = lat1 * to_rad;
    const double p2 = lat2 * to_rad;
    const double dp = p2 - p1;
    const double dl = (lon2 - lon1) * to_rad;
    // Haversine: well conditioned for the few metres between two fixes.
    const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * EARTH_RADIUS_M * std::asin(std::sqrt(std::min(1.0, std::max(0.0, h))));
}

bool gps_rmc_has_course(const char* body, size_t length) {
    // GPRMC,time,status,lat,N,lon,E,speed,course,...: the course follows the
    // eighth comma.
    int commas = 0;
    for (size_t i = 0; i < length; ++i) {
        if (body[i] == '*')
            return false;
        if (body[i] != ',')
            continue;
        if (++commas == 8)
            return i + 1 < length && body[i + 1] != ',' && body[i + 1] != '*';
    }
    return false;
}

void gps_ride_distance::add(const zgps_rmc& rmc) {
    if (rmc.status != 'A' || !std::isfinite(rmc.latitude) || !std::isfinite(rmc.longitude))
        return;
    if (have_last)
        metres +=
            gps_great_circle_metres(last_latitude, last_longitude, rmc.latitude, rmc.longitude);
    have_last = true;
    last_latitude = rmc.latitude;
    last_longitude = rmc.longitude;
}
