// movie_track: the GPS text a QuickTime movie carries in its data track,
// read the way the studio reads it while playing (the first data or
// timed-text stream, samples of two zero bytes, the NMEA text and a NUL),
// for the command-line tools, which take a movie where a track is expected.
//
// Threading: no shared state; one call per thread. Ownership: nothing kept.
#pragma once

#include <string>

// Whether the file starts like a movie container (QuickTime / MP4 boxes,
// AVI, Matroska, MPEG transport or program stream) rather than a text track.
// false when it cannot be read.
bool looks_like_movie(const std::string& path);

enum class movie_track_result {
    read,        // *text holds the track (possibly empty)
    no_track,    // a movie, but without a GPS data track
    not_a_movie, // FFmpeg cannot open it as a movie
    read_failed, // the movie could not be read to its end
};

// The NMEA text of all the movie's GPS samples, in the order of the file.
// With dump set, FFmpeg's description of the movie goes to standard error.
movie_track_result read_movie_track(const std::string& path, std::string* text, bool dump);
