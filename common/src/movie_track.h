// movie_track: the GPS text a QuickTime movie carries in its data track,
// read the way the studio reads it while playing (the first data or
// timed-text stream, samples of two zero bytes, the NMEA text and a NUL),
// for the command-line tools, which take a movie where a track is expected;
// and why a movie cannot be opened at all, for their messages.
//
// Threading: no shared state; one call per thread. Ownership: nothing kept.
#pragma once

#include <string>
#include <vector>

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

// One GPS sample of a movie's data track: its time in milliseconds since
// the movie's start (as the movie provider counts it: from the picture's
// first timestamp) and its NMEA text.
struct movie_sample {
    double ms = 0;
    std::string text;
};

// The movie's GPS samples in the order of the file, each with its time, for
// serving the track by time (the overlay with an offset, the uploaded
// track of a clip). Results as read_movie_track.
movie_track_result read_movie_samples(const std::string& path, std::vector<movie_sample>* out);

// Why the movie at path cannot be opened for playing or rendering, in a few
// words for a message: the file system's reason (a missing file, a FIFO),
// "the file is empty", "read error", a file FFmpeg cannot read as a movie,
// one without pictures, or pictures that cannot be decoded. Empty when
// none of these holds.
std::string movie_open_problem(const std::string& path);
