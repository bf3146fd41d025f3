// overlay_track: a track as the overlay draws it, made from the sentences as
// logged. Two things differ from the logged track, and only for the overlay
// (the summary, the uploaded track and a render's text track keep the
// sentences as they are):
//
// - One fix a second. A log of 2 to 10 fixes a second (a ".gps" from another
//   camera, a phone's NMEA log) keeps the first fix of each second; the
//   overlay counts a track second for each RMC, so the others would make it
//   run that many times too fast. A log is taken for one that fast when
//   more than half of its seconds with a dated RMC have two or more RMCs of
//   that second one after the other (nmea_faster_than_a_fix_a_second); a
//   1 Hz track in which the receiver once repeats the time of the fix before
//   keeps every fix. A GGA of a dropped fix stamped with the next fix's
//   second (a receiver that writes the GGA before the RMC) stays, so that
//   fix keeps its altitude.
// - Short fix losses bridged. Seconds the receiver logged without a fix
//   (void RMCs) between two fixes at most IMPORT_BRIDGED_GAP_SECONDS apart,
//   one RMC for each second between them, are replaced by fixes
//   interpolated between the two (position, altitude, speed and course;
//   bridge_short_gaps of imported_track.h), a second each, so a tunnel does
//   not drop the speed to 0. A 1 Hz track keeps its count of RMCs that way:
//   every fix stays the track second it is in the file, in line with the
//   clipper and a render's text track, which count the sentences. Seconds
//   not written at all are therefore left out as logged (the later fixes
//   come that much earlier, as they always did). A faster log, laid out by
//   its seconds once sampled, has its losses bridged whether the seconds
//   were written or not. Longer losses stay as logged: the camera's own way
//   of showing them. (An imported track is laid out a second each and
//   bridged when it is imported, imported_track.h.)
//
// A track already in that form (one fix a second, no short loss) comes out
// as it went in, byte for byte, and the functions say it did not change.
//
// Threading: free functions without shared state. Ownership: results are
// the caller's.
#pragma once

#include "movie_track.h"
#include "ride_track.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most bytes of a track file made over for the overlay; a larger file
// (days of fixes) is drawn as logged.
constexpr size_t OVERLAY_TRACK_MAX_BYTES = size_t(64) * 1024 * 1024;

// Whether NMEA text is a log of more than a fix a second, by the rule above.
bool nmea_faster_than_a_fix_a_second(std::string_view text);

// The overlay's form of NMEA text (groups of sentences, each from an RMC up
// to the next). False, *out untouched, when it is the same as text.
bool overlay_nmea_text(std::string_view text, std::string* out);

// The overlay's form of a movie's data-track samples (a second's sentences
// each, in time order): of a faster log, a sample's later fixes of its first
// fix's second, and samples of a second already shown, are left out; the
// samples of a bridged loss give way to a sample a second, spread evenly
// between the fixes around it. False,
// *samples untouched, when nothing changes.
bool overlay_movie_samples(std::vector<movie_sample>* samples);

// The whole track as the overlay draws it (the route and profile), from a
// track file or a movie's data track: load_ride_track of the overlay's form.
ride_track load_overlay_ride_track(const std::string& path);
