// clipper: cuts a recording (movie or GPS track) to a range of whole
// seconds.
//
// Threading: clip, duration_s and cancel are called on the owner's thread;
// status events are fired on whichever thread does the work. Ownership: the
// owner creates and deletes the clipper; status_events does not own its
// handlers.
#pragma once

#include "clipper_status.h"

#include <cstdint>

class clipper {
public:
    // 0 on success, -1 on failure. With wait set, returns once the clip is
    // complete.
    virtual int32_t clip(int32_t start_s, int32_t end_s, bool wait) = 0;
    // The source's length in whole seconds.
    virtual int32_t duration_s() = 0;
    virtual void cancel() = 0;
    // After a movie clip: the recording times (milliseconds since the
    // movie's start) of the first and last picture written, which the
    // track sent with the clip must cover exactly. false when the clipper
    // cannot tell (a track clipper; a clip not yet complete).
    virtual bool clipped_span_ms(double* first_ms, double* last_ms) {
        (void)first_ms;
        (void)last_ms;
        return false;
    }
    virtual ~clipper() = default;

    clipper_status_source status_events;
};
