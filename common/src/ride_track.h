// ride_track: the whole of a recording's GPS track in memory, one point a
// track second, for the widgets that draw more than the present second (the
// route, the profile).
//
// Threading: built on the thread that builds the pipeline, read only
// afterwards; a const track may be shared between threads. Ownership: the
// combiner and its widgets share it (std::shared_ptr<const ride_track>).
#pragma once

#include <cstdint>
#include <vector>

struct ride_point {
    int64_t time = 0;     // fix time, seconds since the epoch (UTC)
    double latitude = 0;  // decimal degrees, north positive
    double longitude = 0; // decimal degrees, east positive
    double altitude = 0;  // metres, as received
    double speed_kmh = 0; // speed over ground
    bool valid = false;   // the receiver had a fix (status "A")
};

struct ride_track {
    // Track second n is points[n].
    std::vector<ride_point> points;
};
