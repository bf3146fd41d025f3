// video_clipper: cuts a recording to a range of whole seconds without
// re-encoding, for upload. The movie provider plays the recording into a
// streamer in copy mode, which writes the demuxed packets of the range from
// the first video key frame at or after its start. For QuickTime recordings,
// whose track travels in the movie's data track, the NMEA text of the range
// (and up to a second after it) is also written to a separate track file and
// summarised into a clip_summary: first and last valid position, highest
// speed (m/s) and highest altitude.
//
// Threading: clip, duration_s and cancel are called on the owner's thread.
// on_gps runs on the provider's decode thread; on_movie_status on the
// streamer's progress thread or, for per-packet progress, the decode thread.
// Clipper status events go out on those threads; the track file and the
// summary are guarded by one lock. The event that completes the clip
// (position = total) is the streamer's last, sent once the clip file is
// closed, and says whether the clip is whole: a read error in the
// recording, a failed write or a recording without pictures for the range
// makes it fail.
// Ownership: the clipper owns its provider, streamer and track file;
// status listeners are not owned.
#pragma once

#include "clipper.h"
#include "media_events.h"
#include "zgps/zgps.h"
#include "zos/zos.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class ffmpeg_movie_provider;
class ffmpeg_streamer;

class video_clipper : public clipper, public movie_status_event_handler, public gps_event_handler {
public:
    // track_output_path may be null: no track file is written.
    video_clipper(const char* movie_path, const char* output_path, const char* track_output_path);
    ~video_clipper() override;
    video_clipper(const video_clipper&) = delete;
    video_clipper& operator=(const video_clipper&) = delete;

    // 0 when copying started (with wait: once it has ended), -1 when the
    // movie is not open or the output cannot be written. Whether the clip is
    // whole comes with the status event that completes it (its result; a
    // clip that is not whole is removed, with its track file), and from
    // output_complete.
    int32_t clip(int32_t start_s, int32_t end_s, bool wait) override;
    int32_t duration_s() override;
    // Stops copying; the partial clip and track file are removed.
    void cancel() override;

    void on_movie_status(const movie_status_event* e) override;
    void on_gps(const gps_event* e) override;

    // A copy of the summary gathered so far.
    clip_summary summary();
    // After the clip: whether the output was written and closed completely.
    bool output_complete();

private:
    void close_track();

    std::string movie_path_;
    std::string output_path_;
    std::string track_path_;
    bool has_track_path_ = false;
    ffmpeg_streamer* streamer_ = nullptr;
    ffmpeg_movie_provider* provider_ = nullptr;

    zos_lock lock_; // the track file, the parser and the summary
    std::FILE* track_ = nullptr;
    bool track_done_ = false; // written and closed: never opened again
    bool range_done_ = false; // the range is complete: later text is ignored
    zgps_parser parser_;
    clip_summary summary_;

    std::atomic<double> position_{0};
    std::atomic<double> total_{0};
    std::atomic<bool> finished_{false}; // the streamer's last event arrived
    double start_ms_ = 0;
    double end_ms_ = 0;
};
