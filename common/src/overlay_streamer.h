// overlay_streamer: writes a skin's overlay alone over a transparent picture,
// at the movie's size and picture times, for video editors to lay over the
// movie themselves: ProRes 4444 with alpha or PNG pictures in QuickTime
// (output_format.h: overlay, overlay-png). No sound, no text track.
//
// The movie's pictures are not decoded: the provider runs in picture-times
// mode (ffmpeg_movie_provider::set_picture_times_only) and each picture time
// of the range, [start_ms, end_ms] as ffmpeg_streamer takes it, becomes one
// output picture at the same time stamp (from 0 at the range's first
// picture). The overlay is the combiner's widgets with the values of that
// moment, composed onto a cleared canvas. Both codecs code every picture on
// its own, so a picture that came out exactly as the one before (the
// telemetry changes once a second) is written as a copy of that picture's
// packet rather than coded again.
//
// Completeness follows ffmpeg_streamer's rule: written and closed without
// error, the source read without error to the end of the range, pictures up
// to the range's last second.
//
// Threading: start, finish and cancel on the owner's thread; picture times
// on the provider's decode thread, which also closes the output at the end
// of the range and fires every status event (once a second, and the last
// with state 0 after the output is closed), without the lock. One lock
// guards the output.
// Ownership: owns its output, encoder, canvas and converter; the provider
// and the combiner are not owned (the caller registers the streamer with the
// provider's picture times and removes it before deleting either).
#pragma once

#include "output_format.h"
#include "overlay_values.h"
#include "picture_times.h"
#include "streamer.h"
#include "zos/zos.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVIOContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SDL_Surface;
class video_combiner;

class overlay_streamer : public streamer, public picture_time_event_handler {
public:
    overlay_streamer();
    ~overlay_streamer() override;
    overlay_streamer(const overlay_streamer&) = delete;
    overlay_streamer& operator=(const overlay_streamer&) = delete;

    // What the next start writes (an overlay format) and whose widgets it
    // draws. Taken by the next start.
    void set_output(output_format format, video_combiner* combiner);

    // The provider must be an ffmpeg_movie_provider in picture-times mode;
    // copy_mode is refused.
    bool start(movie_provider* provider, const char* path, double start_ms, double end_ms,
               bool copy_mode) override;
    void finish() override;
    void cancel() override;

    void on_picture_time(const picture_time_event* e) override;
    // It takes no decoded pictures or sound; any given are dropped.
    void on_video_frame(const video_frame_event* e) override;
    void on_audio_frame(const audio_frame_event* e) override;

    bool is_started();
    output_result last_result();
    double last_covered_ms();
    int last_write_errno();
    // Pictures written in the current or last output, and how many of them
    // were coded (the others repeat the picture before).
    uint64_t pictures_written();
    uint64_t pictures_coded();

private:
    void finish_locked();
    bool release_output(bool write_trailer);
    output_result result_locked(bool closed_ok) const;
    bool write_picture(int64_t pts);
    bool code_canvas(int64_t pts);
    bool write_packet(AVPacket* packet);
    // The status event to fire after the lock is left, if one is due.
    bool status_due_locked(movie_status_event* status, bool last);

    zos_lock lock_;
    movie_provider* provider_ = nullptr;
    video_combiner* combiner_ = nullptr;
    video_combiner* pending_combiner_ = nullptr;
    output_format format_ = output_format::overlay;
    output_format pending_format_ = output_format::overlay;

    AVFormatContext* output_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPacket* previous_ = nullptr; // the last coded picture's packet
    bool have_previous_ = false;
    SwsContext* converter_ = nullptr;
    SDL_Surface* canvas_ = nullptr;
    std::vector<uint8_t> shown_;  // the canvas of the last picture written
    overlay_values shown_values_; // the values it was drawn with
    bool header_written_ = false;
    bool output_ok_ = true;
    int write_errno_ = 0;
    int last_write_errno_ = 0;
    output_result last_result_ = OUTPUT_NONE;
    double last_covered_ms_ = 0;

    AVRational time_base_{1, 1000};
    double start_ms_ = 0;
    double end_ms_ = 0;
    double total_ = 0;
    double position_ = 0;
    double covered_ms_ = 0;
    double picture_interval_ms_ = 0;
    bool started_ = false;
    bool past_end_ = false;
    bool source_failed_ = false;
    int64_t first_pts_ = 0;
    bool first_pending_ = true;
    int64_t last_pts_ = INT64_MIN; // output time base
    int64_t interval_ = 0;         // between the last two pictures, output time base
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> coded_{0};
    std::chrono::steady_clock::time_point last_status_;

    std::string output_path_;
};
