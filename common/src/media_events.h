// The media pipeline's listener interfaces and their event records.
//
// Threading: every handler operation runs on the producer's thread (decode or
// progress thread), never on the GUI thread; a GUI listener copies the record
// and posts it to its own thread.
//
// Ownership: records are built on the producer's stack and are valid only
// during the call. A frame passed in a frame event belongs to the receiver,
// which deletes it or hands it on in a further frame event; a null video frame
// marks the end of the movie. The packet of a packet event stays the
// demuxer's.
#pragma once

#include "event_source.h"

#include <cstdint>

struct AVPacket;
class video_frame;
class audio_frame;

// Every record begins with this kind byte.
constexpr uint8_t MEDIA_EVENT_KIND = 0;

struct video_frame_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    video_frame* frame = nullptr; // null: the movie has ended
};

struct audio_frame_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    audio_frame* frame = nullptr;
};

// Stream types of packet events.
enum media_stream_type : int32_t {
    MEDIA_STREAM_OTHER = -1,
    MEDIA_STREAM_AUDIO = 0,
    MEDIA_STREAM_VIDEO = 1,
    MEDIA_STREAM_DATA = 2, // the data (GPS text) track
};

struct av_packet_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    // The demuxer's packet (stream index, pts, dts, data, size, flags). A
    // listener may change it for the time of its call but must restore it.
    AVPacket* packet = nullptr;
    int32_t stream_type = MEDIA_STREAM_OTHER;
};

struct sync_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    double time = 0; // seconds of recording time, on the GPS clock (track_time.h)
    double ms = 0;   // the picture's time, milliseconds since the movie's start
};

// Longest GPS text carried by an event; longer text is cut.
constexpr int32_t GPS_EVENT_TEXT_MAX = 511;

struct gps_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    char text[GPS_EVENT_TEXT_MAX + 1] = {}; // NUL-terminated NMEA text
};

struct movie_status_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    uint8_t reserved = 0;
    double position = 0; // milliseconds written since the start of the range
    double total = 0;    // milliseconds in the range
    // Progress events: 1 while the movie source runs, 0 in the last event of a
    // render. Per-packet events of copy mode: 1 once the range is complete.
    uint8_t state = 0;
};

struct metadata_event {
    uint8_t kind = MEDIA_EVENT_KIND;
    int32_t slot = 0; // 1 to 5
    union {
        double number;   // slots 1 to 4
        int64_t seconds; // slot 5
    } value = {0};
};

class video_frame_event_handler : public event_handler_base {
public:
    virtual void on_video_frame(const video_frame_event* e) = 0;
    virtual ~video_frame_event_handler() = default;
};

class audio_frame_event_handler : public event_handler_base {
public:
    virtual void on_audio_frame(const audio_frame_event* e) = 0;
    virtual ~audio_frame_event_handler() = default;
};

class av_packet_event_handler : public event_handler_base {
public:
    virtual void on_av_packet(const av_packet_event* e) = 0;
    virtual ~av_packet_event_handler() = default;
};

class sync_event_handler : public event_handler_base {
public:
    virtual void on_sync(const sync_event* e) = 0;
    virtual ~sync_event_handler() = default;
};

class gps_event_handler : public event_handler_base {
public:
    virtual void on_gps(const gps_event* e) = 0;
    virtual ~gps_event_handler() = default;
};

class movie_status_event_handler : public event_handler_base {
public:
    virtual void on_movie_status(const movie_status_event* e) = 0;
    virtual ~movie_status_event_handler() = default;
};

class metadata_event_handler : public event_handler_base {
public:
    virtual void on_metadata(const metadata_event* e) = 0;
    virtual ~metadata_event_handler() = default;
};

using video_frame_event_source = event_source<video_frame_event_handler, video_frame_event,
                                              &video_frame_event_handler::on_video_frame>;
using audio_frame_event_source = event_source<audio_frame_event_handler, audio_frame_event,
                                              &audio_frame_event_handler::on_audio_frame>;
using av_packet_event_source =
    event_source<av_packet_event_handler, av_packet_event, &av_packet_event_handler::on_av_packet>;
using sync_event_source =
    event_source<sync_event_handler, sync_event, &sync_event_handler::on_sync>;
using gps_event_source = event_source<gps_event_handler, gps_event, &gps_event_handler::on_gps>;
using movie_status_event_source = event_source<movie_status_event_handler, movie_status_event,
                                               &movie_status_event_handler::on_movie_status>;
using metadata_event_source =
    event_source<metadata_event_handler, metadata_event, &metadata_event_handler::on_metadata>;
