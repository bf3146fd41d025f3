// overlay_options: how a render or a preview shows the telemetry: the units
// of speed and altitude, the clock's zone, and the track's offset against
// the video. The telemetry itself stays in the camera's units (km/h, metres
// in steps of 5, UTC seconds); the widgets convert as they draw.
//
// Threading: a plain record, copied into whatever uses it. Ownership: held
// by value.
#pragma once

#include "overlay_values.h"

#include <cstdint>
#include <string>

enum class speed_unit : int32_t { kmh = 0, mph = 1, knots = 2 };
enum class altitude_unit : int32_t { metres = 0, feet = 1 };
enum class clock_zone : int32_t { utc = 0, local = 1 };

// The offset's limits, in tenths of a second (ten minutes either way).
constexpr int32_t OVERLAY_MAX_OFFSET_TENTHS = 6000;

struct overlay_options {
    speed_unit speed = speed_unit::kmh;
    altitude_unit altitude = altitude_unit::metres;
    clock_zone clock = clock_zone::utc;
    // How much later the track runs than the video, in tenths of a second:
    // at the picture of time t the fix of track time t - offset is shown.
    int32_t offset_tenths = 0;

    bool operator==(const overlay_options&) const = default;
};

// "metric" (km/h, metres), "imperial" (mph, feet), "nautical" (knots,
// metres): sets both units; false (and nothing changed) for another word.
bool parse_unit_system(const std::string& word, overlay_options* options);
// The word parse_unit_system reads for the options' units; units that no
// system names together give "metric" for metres and "imperial" for feet.
std::string unit_system_name(const overlay_options& options);

// "utc" or "local"; false for another word.
bool parse_clock_zone(const std::string& word, clock_zone* zone);
std::string clock_zone_name(clock_zone zone);

// Seconds with at most one decimal ("-2.5", "+12", "0.1"), within the
// limits; false for anything else.
bool parse_offset_seconds(const std::string& text, int32_t* tenths);

// A speed in km/h in the chosen unit.
double shown_speed(double kmh, speed_unit unit);
// A length in metres in the chosen altitude unit (metres or feet).
double shown_length(double metres, altitude_unit unit);
// The unit's short name as the overlay writes it: "km/h", "mph", "kn";
// "m", "ft".
const char* speed_unit_text(speed_unit unit);
const char* altitude_unit_text(altitude_unit unit);

// A numeric slot's value as the widgets show it: speeds (VELOCITY, AVERAGE)
// in the chosen speed unit; ALTITUDE in metres is the slot as sent (a
// multiple of 5), in feet the unrounded altitude converted and then rounded
// to a multiple of 5 feet the same way; other slots unchanged.
double shown_number(const overlay_values& values, int32_t slot, const overlay_options& options);
