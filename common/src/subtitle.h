// The GPS text track of QuickTime outputs: a timed-text (mov_text) stream with
// a time base of 1/1000 whose samples are two zero bytes, the NMEA text and a
// terminating NUL, the layout the camera writes into its own ".mov"
// recordings.
//
// Threading: no shared state; a stream is created on the thread that sets up
// its output.
//
// Ownership: the stream belongs to the output container.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVStream;
struct AVCodecParameters;

// Milliseconds: the text stream's time base is 1/SUBTITLE_TIME_BASE_DEN.
constexpr int32_t SUBTITLE_TIME_BASE_DEN = 1000;

// Adds the text stream to the output. source, when given, is a timed-text
// track being copied: its sample description goes along, so the copied
// samples keep their styling. Returns null when no stream can be added.
AVStream* subtitle_stream_create(AVFormatContext* output,
                                 const AVCodecParameters* source = nullptr);

// The text encoder ("textenc"): writes 0, 0, the length bytes of text and a
// NUL into out and returns length + 3, or -1 when out holds fewer bytes.
int32_t subtitle_encode(const char* text, size_t length, uint8_t* out, size_t capacity);

// The text of a sample in that layout: a sample longer than two bytes whose
// first two bytes are 0. Copies at most capacity - 1 characters (stopping at
// a NUL) into text, NUL-terminated, and returns their number; -1 when the
// sample is not a GPS text sample.
int32_t subtitle_sample_text(const uint8_t* sample, size_t size, char* text, size_t capacity);
