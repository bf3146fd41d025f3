// streamer: the sink that writes a movie file for a time range of a
// recording, either encoding the decoded frames it receives or copying the
// source's packets, and reports its progress to movie status listeners.
//
// Threading: start, finish and cancel are called by the owner's thread; the
// frame and packet handlers run on the provider's decode thread; progress
// events come from the streamer's own thread (and, when copying, also from
// the decode thread after each packet).
//
// Ownership: frames received in events belong to the streamer, which deletes
// them. The provider is not owned; the caller registers the streamer with
// the provider's sources itself and removes it before deleting either.
#pragma once

#include "media_events.h"

#include <cstdint>

class movie_provider;

// How the last output of a streamer ended.
enum output_result : int32_t {
    OUTPUT_NONE = 0,         // none finished yet, or the last one was cancelled
    OUTPUT_COMPLETE = 1,     // the whole range written and the file closed
    OUTPUT_WRITE_FAILED = 2, // a write or the closing failed (a full disk, a medium gone)
    OUTPUT_READ_FAILED = 3,  // the recording could not be read to the end of the range
    OUTPUT_SHORT = 4,        // no picture, or clearly less of the range than asked for
};

class streamer : public video_frame_event_handler, public audio_frame_event_handler {
public:
    ~streamer() override = default;
    // Writes [start_ms, end_ms] of the provider's movie (end_ms 0: to the
    // end) to path ("ufile:" + UTF-8 path), re-encoded or, with copy_mode,
    // by copying packets. Seeks the provider to start_ms and plays it.
    virtual bool start(movie_provider* provider, const char* path, double start_ms, double end_ms,
                       bool copy_mode) = 0;
    // Completes and closes the output; does nothing when not started.
    virtual void finish() = 0;
    // Stops a render in progress and deletes its partial file.
    virtual void cancel() = 0;

    movie_status_event_source& status_events() { return status_events_; }

protected:
    movie_status_event_source status_events_;
};
