/*
 * Reads the words and numbers that set the overlay options, and converts telemetry into the units
 * chosen there. The parsers store a result only once the input is accepted, so a refused word
 * leaves the caller's settings as they were. When a value is drawn, shown_number picks the
 * conversion by slot and leaves the stored values alone.
 */
#include "overlay_options.h"

#include "gps_overlay_provider.h"

#include <cctype>
#include <cmath>

namespace {

constexpr double k_km_per_mile = 1.609344;
constexpr double k_km_per_nautical_mile = 1.852;
constexpr double k_metres_per_foot = 0.3048;

} // namespace

bool parse_unit_system(const std::string& word, overlay_options* options) {
    if (word == "metric") {
        options->speed = speed_unit::kmh;
        options->altitude = altitude_unit::metres;
    } else if (word == "imperial") {
        options->speed = speed_unit::mph;
        options->altitude = altitude_unit::feet;
    } else if (word == "nautical") {
        options->speed = speed_unit::knots;
        options->altitude = altitude_unit::metres;
    } else {
        return false;
    }
    return true;
}

std::string unit_system_name(const overlay_options& options) {
    // Both units are tested because metres alone would also fit metric. Knots with feet therefore
    // gives "imperial".
    if (options.speed == speed_unit::knots && options.altitude == altitude_unit::metres)
        return "nautical";
    return options.altitude == altitude_unit::feet ? "imperial" : "metric";
}

bool parse_clock_zone(const std::string& word, clock_zone* zone) {
    if (word == "utc")
        *zone = clock_zone::utc;
    else if (word == "local")
        *zone = clock_zone::local;
    else
        return false;
    return true;
}

std::string clock_zone_name(clock_zone zone) {
    return zone == clock_zone::local ? "local" : "utc";
}

// Works in whole numbers, with the sign kept apart: "-2.5" gives whole 2 and tenth 5, so 25,
// stored as -25.
bool parse_offset_seconds(const std::string& text, int32_t* tenths) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t whole = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        // Checked at each digit so that a long number cannot overflow. The bound is loose, as
        // whole counts seconds; the exact limit comes below, where "600" passes as 6000 and
        // "600.1" fails as 6001.
        if (whole > OVERLAY_MAX_OFFSET_TENTHS)
            return false;
    }
    int64_t tenth = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            tenth = text[i++] - '0';
            ++digits;
        }
    }
    // Digits on either side of the point count, so ".5" and "5." pass while "-" and "." do not. A
    // second decimal, as in "1.25", is left unread and refused.
    if (digits == 0 || i != text.size())
        return false;
    const int64_t value = whole * 10 + tenth;
    if (value > OVERLAY_MAX_OFFSET_TENTHS)
        return false;
    *tenths = static_cast<int32_t>(negative ? -value : value);
    return true;
}

// 100 km/h gives about 62.1 mph or 54.0 knots.
double shown_speed(double kmh, speed_unit unit) {
    switch (unit) {
    case speed_unit::mph:
        return kmh / k_km_per_mile;
    case speed_unit::knots:
        return kmh / k_km_per_nautical_mile;
    case speed_unit::kmh:
        break;
    }
    return kmh;
}

double shown_length(double metres, altitude_unit unit) {
    return unit == altitude_unit::feet ? metres / k_metres_per_foot : metres;
}

const char* speed_unit_text(speed_unit unit) {
    switch (unit) {
    case speed_unit::mph:
        return "mph";
    case speed_unit::knots:
        return "kn";
    case speed_unit::kmh:
        break;
    }
    return "km/h";
}

const char* altitude_unit_text(altitude_unit unit) {
    return unit == altitude_unit::feet ? "ft" : "m";
}

double shown_number(const overlay_values& values, int32_t slot, const overlay_options& options) {
    switch (slot) {
    case OVERLAY_VELOCITY:
    case OVERLAY_AVERAGE:
        return shown_speed(values.number(slot), options.speed);
    case OVERLAY_ALTITUDE:
        if (options.altitude == altitude_unit::metres)
            return values.number(slot);
        // Feet start from the raw altitude, since converting the stepped metres would round twice:
        // 102 m is 334.6 ft, but a step at 100 m would give 328.1 ft.
        return gps_rounded_altitude(
            shown_length(values.number(OVERLAY_RAW_ALTITUDE), altitude_unit::feet));
    default:
        return values.number(slot);
    }
}
