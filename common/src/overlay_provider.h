// overlay_provider: the source of the telemetry a skin draws. It follows the
// movie through the movie provider's sync ticks and sends each value that
// changes as a metadata event (slot and value, see overlay_values.h).
//
// Threading: ticks arrive, and metadata events go out, on the movie
// provider's decode thread. The metadata source has its own lock.
// Ownership: listeners are not owned; they are removed before either side is
// deleted.
#pragma once

#include "media_events.h"

class overlay_provider : public sync_event_handler {
public:
    ~overlay_provider() override = default;

    metadata_event_source& metadata_events() { return metadata_events_; }

protected:
    metadata_event_source metadata_events_;
};
