// nmea_writer: the output side of the GPS clipper. A writer receives begin,
// the range statistics, every sentence of the range and end, and turns them
// into a track file.
//
// Threading: a writer is used by one thread (the clipper's caller).
// Ownership: the clipper owns its writer; the writer owns its output file and
// closes it in end (or, without writing anything, when destroyed).
#pragma once

#include "zgps/zgps.h"

#include <cstdint>

// Statistics of a clip range. All fields start at 0.
struct track_stats {
    int32_t rmc_count = 0; // RMC sentences in the whole source file, any status
    double max_speed = 0;  // knots, RMC fixes of the range
    double min_speed = 0;
    double max_altitude = 0; // GGA fixes of the range
    double min_altitude = 0;
    zgps_time first_time{}; // first RMC fix of the range
    zgps_time last_time{};  // last RMC fix of the range
};

class nmea_writer {
public:
    virtual ~nmea_writer() = default;
    virtual void begin() = 0;
    virtual void metadata(const track_stats* stats) = 0;
    // The parser's buffer holds a complete sentence and its records are up
    // to date.
    virtual void sentence(const zgps_parser* parser, int32_t timestamp) = 0;
    // Writes what closes the format and closes the output file.
    virtual void end() = 0;

    // Whether the writer holds its output file (false when it could not be
    // created, and after end).
    virtual bool is_open() const = 0;
    // Whether a write or the closing of the file failed (a full disk): the
    // written file is then not complete.
    virtual bool failed() const = 0;
    // The system's error number of the first failure (ENOSPC for a full
    // disk), 0 when none was given.
    virtual int error_number() const = 0;
};
