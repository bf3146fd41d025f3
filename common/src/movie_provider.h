// movie_provider: the source of a recording's decoded pictures, sound, packets,
// sync ticks and GPS text, steered like a tape deck (play, pause, step, seek).
//
// Threading: the owner calls the operations from one thread (usually the GUI
// thread); every event is fired on the provider's own decode thread. The
// steering operations only set flags that the decode thread reads.
//
// Ownership: the event sources belong to the provider; listeners are not
// owned and must be removed before they are deleted.
#pragma once

#include "media_events.h"

#include <cstdint>

class movie_provider {
public:
    virtual ~movie_provider() = default;
    // Opens a recording ("ufile:" + UTF-8 path); a null path only closes.
    virtual bool open(const char* path) = 0;
    virtual int32_t video_width() = 0;
    virtual int32_t video_height() = 0;
    virtual int32_t audio_sample_rate() = 0; // -1 without sound
    virtual int32_t audio_channels() = 0;    // -1 without sound
    virtual void play() = 0;
    // Decodes up to the next picture and pauses.
    virtual bool step() = 0;
    virtual bool is_running() = 0;
    virtual void pause() = 0;
    // Pauses and moves to the given millisecond (clamped to the movie).
    virtual bool seek(double ms) = 0;
    // The video stream's start time in its time-base units; -1 when closed.
    virtual double start_time() = 0;
    // Milliseconds from the movie's start (its first picture), whatever its
    // streams' own clock says; frame timestamps and seeks count the same way.
    virtual double duration_ms() = 0;
    // Whether the last reading stopped at an error rather than at the end
    // of the file (the end-of-movie frame was sent all the same): what came
    // before it is not the whole movie. Set before the provider stops
    // running; a seek clears it.
    virtual bool read_failed() { return false; }
    virtual int32_t video_time_base_num() { return 0; }
    virtual int32_t audio_time_base_num() { return 0; }
    virtual int32_t video_time_base_den() { return 0; }
    virtual int32_t audio_time_base_den() { return 0; }
    virtual int64_t video_bit_rate() { return 0; }
    virtual int64_t audio_bit_rate() { return 0; }
    virtual int32_t video_bit_rate_tolerance() { return 0; }
    virtual int32_t audio_bit_rate_tolerance() { return 0; }
    virtual int32_t audio_sample_format() { return 0; }
    virtual bool video_coding_params(int32_t* gop_size, int32_t* qmin, int32_t* qmax,
                                     int32_t* max_qdiff, int32_t* max_b_frames) {
        (void)gop_size;
        (void)qmin;
        (void)qmax;
        (void)max_qdiff;
        (void)max_b_frames;
        return false;
    }

    sync_event_source& sync_events() { return sync_events_; }
    video_frame_event_source& video_events() { return video_events_; }
    audio_frame_event_source& audio_events() { return audio_events_; }
    gps_event_source& gps_events() { return gps_events_; }

protected:
    sync_event_source sync_events_;
    video_frame_event_source video_events_;
    audio_frame_event_source audio_events_;
    gps_event_source gps_events_;
};
