// track_seconds: which second of a GPS track goes with a time of its
// recording, and the NMEA text of a range of a track's seconds.
//
// The camera writes one group of sentences a second into its track, each
// group beginning with an RMC sentence; the group of the n-th RMC (from 0) is
// track second n. Its recording clock runs 58.8 frames for each 60 of the GPS
// clock, so the track second of a time t since the movie's start is
// floor(t x 60/58.8), the mapping the overlay uses for the sync ticks.
//
// Threading: free functions without shared state. Ownership: the texts read
// belong to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Seconds of GPS clock after ms milliseconds of recording time since the
// movie's start (ms x 60/58.8 / 1000; whole multiples of 49 s give whole
// numbers exactly).
double track_clock_seconds(double ms);

// The track second at ms milliseconds since the movie's start (-1 before it).
int64_t track_second_at(double ms);

// The text of consecutive track seconds: each second's sentences in the
// camera's form ("$", the sentence, CR LF), from its RMC up to the next.
struct track_second_texts {
    int64_t first = 0; // the track second of texts[0]
    std::vector<std::string> texts;

    // The text of a track second; null when the track does not hold it.
    const std::string* at(int64_t second) const;
};

// Reads the seconds first to last (both included) of the track file at path.
// Sentences with a wrong checksum are left out (they do not count as the
// start of a second either), as are sentences before the first RMC. False
// when the file cannot be opened or read.
bool read_track_seconds(const std::string& path, int64_t first, int64_t last,
                        track_second_texts* out);
