// overlay_choices: what the edit page's "Units", "Clock" and "Track offset"
// controls show and write, kept apart from the controls: the entries of the
// two lists, the offset as the page writes it ("+1.5 s") and reads it back,
// and the user's last choice of units and clock, which a new video starts
// from (the offset starts at 0 for each video).
//
// Threading: GUI thread (the remembered choice lives in config_store).
// Ownership: nothing kept.
#pragma once

#include "overlay_options.h"

#include <cstdint>
#include <string>
#include <vector>

class video_entry;

namespace overlay_choices {

// The "Units" list, in this order: metric, imperial, nautical.
const std::vector<std::string>& unit_names();
// The list entry of the options' units, and the units of an entry (an index
// outside the list changes nothing).
int unit_index(const overlay_options& options);
void set_units(int index, overlay_options* options);

// The "Clock" list: UTC, local time.
const std::vector<std::string>& clock_names();
int clock_index(const overlay_options& options);
void set_clock(int index, overlay_options* options);

// The offset in tenths as the page shows it: "+1.5 s", "-0.3 s", "0.0 s".
std::string offset_text(int32_t tenths);
// The offset typed into the field: seconds as parse_offset_seconds reads
// them, with or without the " s" that offset_text adds; false for anything
// else or beyond the limits.
bool parse_offset_text(const std::string& text, int32_t* tenths);

// The options a new video starts from: the units and clock last chosen
// (metric and UTC when none were), no offset.
overlay_options remembered();
// Stores the options' units and clock as the next video's start.
void remember(const overlay_options& options);
// Gives a new entry the remembered units and clock and no offset.
void apply_remembered(video_entry* entry);

} // namespace overlay_choices
