// The telemetry the skin widgets draw: eleven 8-byte slots, written only through
// metadata events (the combiner stores each event's value into its slot).
//
//   slot 0  always 0
//   slot 1  VELOCITY   speed in km/h (double)
//   slot 2  ALTITUDE   altitude in metres, a multiple of 5 (double)
//   slot 3  LONGITUDE  decimal degrees, east positive (double)
//   slot 4  LATITUDE   decimal degrees, north positive (double)
//   slot 5  DATETIME   fix time in whole seconds since the epoch, UTC (int64)
//
// and, beyond what the camera's overlay needs, for the newer widgets and
// template fields (all doubles):
//   slot 6  the altitude in metres as received, not rounded
//   slot 7  HEADING    course over ground, degrees from north
//   slot 8  DISTANCE   metres ridden since the track's first fix
//   slot 9  ELAPSED    seconds since the track's first fix
//   slot 10 AVERAGE    average speed since the track's first fix, km/h
//
// Threading: a plain record; its owner (the combiner) writes and reads it on
// the decode thread. Ownership: held by value.
#pragma once

#include <cstdint>

enum overlay_slot : int32_t {
    OVERLAY_NONE = 0,
    OVERLAY_VELOCITY = 1,
    OVERLAY_ALTITUDE = 2,
    OVERLAY_LONGITUDE = 3,
    OVERLAY_LATITUDE = 4,
    OVERLAY_DATETIME = 5,
    OVERLAY_RAW_ALTITUDE = 6,
    OVERLAY_HEADING = 7,
    OVERLAY_DISTANCE = 8,
    OVERLAY_ELAPSED = 9,
    OVERLAY_AVERAGE = 10,
};

constexpr int32_t OVERLAY_SLOTS = 11;

union overlay_slot_value {
    double number;   // slots 1 to 4
    int64_t seconds; // slot 5
};
static_assert(sizeof(overlay_slot_value) == 8);

struct overlay_values {
    overlay_slot_value slot[OVERLAY_SLOTS] = {};

    static bool is_number(int32_t i) {
        return i >= 1 && i < OVERLAY_SLOTS && i != OVERLAY_DATETIME;
    }
    double number(int32_t i) const { return is_number(i) ? slot[i].number : 0.0; }
    int64_t seconds() const { return slot[OVERLAY_DATETIME].seconds; }
    void set_number(int32_t i, double v) {
        if (is_number(i))
            slot[i].number = v;
    }
    void set_seconds(int64_t s) { slot[OVERLAY_DATETIME].seconds = s; }
};
