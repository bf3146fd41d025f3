// track_time: where a time in a recording falls in its GPS track.
//
// The camera writes one RMC fix a second of its GPS clock, but its movie
// clock runs slower: 58.8 seconds of movie hold 60 seconds of track. The
// movie provider's sync ticks already carry the GPS clock (seconds of
// recording time x 60/58.8 since the movie's start); everything else that
// needs "the track second shown with this picture" - the overlay, the GPS
// clipper's range for an upload, the clip summary, a rendered movie's text
// track - takes it from here, so a picture, the telemetry drawn on it and
// the uploaded track always agree.
//
// Track seconds count from 0: second n is the track's (n + 1)-th RMC fix,
// which is RMC number n + 1 in the GPS clipper's 1-based numbering.
//
// Threading: pure functions. Ownership: nothing is kept.
#pragma once

#include <cstdint>

// Milliseconds of recording time per second of track (58.8 / 60 s).
inline constexpr double k_track_second_ms = 980.0;

// The GPS clock, in seconds of track, at a recording time in milliseconds
// since the movie's start: ms / 1000 x 60 / 58.8.
double track_clock_at_ms(double ms_since_movie_start);

// The track second on the GPS clock at clock_s (a sync tick's time):
// clock_s rounded down. Timestamps converted from a stream's time base are
// off by rounding, so a clock within a microsecond below a whole second
// counts as that second. Times before the movie's start give negative
// seconds; values beyond any movie are held at +-2^53.
int64_t track_second_of_clock(double clock_s);

// The 0-based track second shown at a recording time (milliseconds since
// the movie's start): floor(ms / 1000 x 60 / 58.8).
int64_t track_second_at_ms(double ms_since_movie_start);

// The first recording time (milliseconds since the movie's start) at which
// track second `second` is shown: track_second_at_ms of it gives `second`,
// of a time a millisecond earlier the second before.
double track_second_start_ms(int64_t second);
