// ride_track: the whole of a recording's GPS track in memory, one point a
// track second, for the widgets that draw more than the present second (the
// route, the profile).
//
// Threading: built on the thread that builds the pipeline, read only
// afterwards; a const track may be shared between threads. Ownership: the
// combiner and its widgets share it (std::shared_ptr<const ride_track>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// The most points a track keeps: three days of one fix a second (about
// 12 MB). A longer or endless file is read no further than that.
constexpr size_t RIDE_TRACK_MAX_POINTS = size_t(3) * 24 * 3600;

// The whole track of a recording: from a ".gps" file of NMEA sentences, or,
// when the file is a movie, from its GPS data track (movie_track.h). One
// point for each RMC sentence and the sentences after it up to the next
// (the altitude that of the group's GGA, see gps_fix_group.h). A missing,
// unreadable or special file (a FIFO) gives an empty track; a damaged one
// the points read before the damage and after it (sentences with wrong
// checksums are left out).
ride_track load_ride_track(const std::string& path);

// The same from a file of NMEA sentences only (a movie is read as text).
ride_track load_ride_track_file(const std::string& path);

// The same from NMEA text already read.
ride_track ride_track_from_nmea(const char* text, size_t size);

// Where the present second is in a track: the points with a fix whose times
// do not go back (a point whose time is before one already taken is left
// out), found by their fix time.
class ride_track_clock {
public:
    explicit ride_track_clock(const ride_track* track);

    // The indexes into track->points of the points taken, in order.
    const std::vector<size_t>& taken() const { return taken_; }
    // The position in taken() of the last point whose time is at or before
    // seconds; -1 before the first one (or for a track without a fix).
    int64_t at(int64_t seconds) const;

private:
    std::vector<size_t> taken_;
    std::vector<int64_t> times_;
};
