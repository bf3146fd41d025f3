// tool_logging: what the command-line tools let FFmpeg print. A tool prints
// its own lines only; FFmpeg's warnings and the stream descriptions it
// dumps when a movie is opened or written appear with --verbose alone.
//
// Threading: call once at start-up, before any thread uses FFmpeg.
// Ownership: sets FFmpeg's process-wide log level.
#pragma once

void tool_set_verbose(bool verbose);
