// Picture times: the times a movie's pictures are shown, taken from its
// video packets' time stamps without decoding them, for outputs that need
// the movie's timing but not its picture (the overlay formats).
//
// Threading: fired on the movie provider's decode thread, like its other
// events. Ownership: records live on the producer's stack during the call.
#pragma once

#include "media_events.h"

#include <cstdint>

struct picture_time_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    // Set in the last event of a reading (the end of the movie, or a read
    // error); ms and pts mean nothing then.
    bool end = false;
    double ms = 0;   // milliseconds since the movie's start, as a decoded picture's timestamp
    int64_t pts = 0; // in the video stream's time base
};

class picture_time_event_handler : public event_handler_base {
public:
    virtual void on_picture_time(const picture_time_event* e) = 0;
    virtual ~picture_time_event_handler() = default;
};

using picture_time_event_source = event_source<picture_time_event_handler, picture_time_event,
                                               &picture_time_event_handler::on_picture_time>;
