// render_progress: how far a render (or an upload) has come, in the words
// both the command-line renderer and the save-and-share page use: the
// percentage, the time left at the pace so far, and which video of the run
// it is.
//
// Threading: pure functions; any thread.
#pragma once

#include <string>

// Seconds left when `elapsed_s` seconds brought a task to `position` of
// `total` (in any one unit), if it goes on at that pace; -1 when that cannot
// be told yet (nothing done) or the figures make no sense (past the total).
double time_left_s(double elapsed_s, double position, double total);

// A time left as "m:ss", or "h:mm:ss" from an hour on (rounded to the
// second); "--:--" when unknown (negative) or beyond 99:59:59.
std::string clock_text(double seconds);

// A percentage with one decimal: "42.0%".
std::string percent_text(double percent);

// "Video 2 of 3".
std::string video_of_text(int number, int count);
