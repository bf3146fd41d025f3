// The GPS summary of a track: first and last valid position, highest speed
// and highest altitude, as sent with an upload.
//
// Threading: summarise_track runs on the caller's thread (the GUI thread)
// and touches only the entry it is given. Ownership: nothing is kept.
#pragma once

#include "clipper_status.h"
#include "zgps/zgps.h"

#include <string>

class video_entry;

// Knots to metres per second as the community service expects the speed
// (the service was built with this factor, not 0.514444).
constexpr double gps_knots_to_mps = 0.5148;

// Adds one completed sentence (type: zgps_parse's code) to a summary. An RMC
// with status "A" moves the first position while either of its coordinates
// is 0, always moves the last one, and raises the highest speed; a GGA with
// a fix raises the highest altitude, and the first one sets it whatever it
// is (a ride below sea level has a negative highest altitude, not 0).
// *have_altitude says whether the summary holds a GGA fix's altitude yet and
// is set by the first one; a reader sets it false for a summary that starts
// from nothing, and keeps it from sentence to sentence. Nothing is cleared
// first.
void gps_summary_add(clip_summary* summary, const zgps_parser* parser, int32_t type,
                     bool* have_altitude);

// The same for a single sentence: a highest altitude of exactly 0 counts as
// none yet (as a start position of 0 does).
void gps_summary_add(clip_summary* summary, const zgps_parser* parser, int32_t type);

// Reads the track file at path and adds its fixes to the entry's six summary
// fields (without clearing them: a second run keeps the earlier start unless
// it was 0 and the larger fastest and highest; a highest of 0 counts as none,
// so a first run below sea level gives its negative highest). The file may
// come from another receiver (talkers GN, GL, GA, GB, BD: one fix a second,
// see zgps_set_talkers) and be saved as UTF-16 or with a UTF-8 mark
// (track_text.h). An RMC without a time is no fix: not counted, its position
// and speed not taken. true when the file was read
// to its end; false, with the entry unchanged, when it does not exist,
// cannot be opened or fails while being read. rmc_count, when given,
// receives the number of RMC sentences of any status (what
// count_rmc_sentences gives), so a caller wanting both reads the file once.
bool summarise_track(video_entry& entry, const std::string& path, int32_t* rmc_count = nullptr);
