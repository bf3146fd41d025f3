// The clipper status listener: progress of a clip and the summary of the
// track it cut.
//
// Threading: clipper status events are fired on the clipper's producer
// thread (one of a movie clip's worker threads); a GUI listener copies the record and the 48-byte
// summary and posts them to the GUI thread. Ownership: a record and its summary are valid only
// during the handler call.
#pragma once

#include "event_source.h"

#include <cstdint>

// Where a clip starts and ends and its highest speed and altitude.
struct clip_summary {
    double first_latitude = 0; // decimal degrees, as the parser gives them
    double first_longitude = 0;
    double last_latitude = 0;
    double last_longitude = 0;
    double highest_speed = 0;    // metres per second (knots x 0.5148)
    double highest_altitude = 0; // metres
};
static_assert(sizeof(clip_summary) == 48, "receivers copy the summary as 48 bytes");

// How a clip ended, in the event that completes it (position = total).
enum clip_result : uint8_t {
    CLIP_COMPLETE = 0,
    CLIP_READ_FAILED = 1,  // the recording could not be read to the end of the range
    CLIP_WRITE_FAILED = 2, // the clip could not be written whole
    CLIP_SHORT = 3,        // the recording holds no pictures for much of the range
};

struct clipper_status_event {
    uint8_t kind = 0;
    double position = 0; // milliseconds written since the start of the range
    double total = 0;    // milliseconds in the range
    const clip_summary* summary = nullptr;
    // In the event that completes the clip: whether it is whole; a clip
    // that is not must not be used (its file is gone).
    uint8_t result = CLIP_COMPLETE;
};

class clipper_status_event_handler : public event_handler_base {
public:
    virtual void on_clipper_status(const clipper_status_event* status) = 0;
    virtual ~clipper_status_event_handler() = default;
};

using clipper_status_source = event_source<clipper_status_event_handler, clipper_status_event,
                                           &clipper_status_event_handler::on_clipper_status>;
