// ffmpeg_streamer: streamer on FFmpeg's muxers and encoders.
//
// Encode mode: MPEG-4 Part 2 video (GOP 10, quantiser 1 to 5, difference 1,
// global header) and PCM mu-law sound at the source's size, rates and time
// bases; or, set with set_output_encoding, the mp4 format's H.264 and AAC
// (output_format.h) in an ".mp4" written with faststart and without text
// track. Copy mode: the source's packets from the first video key frame of
// the range on, into streams declared with the source's codec parameters.
// ".trm" outputs are QuickTime; ".mov" outputs also get the GPS text track
// (subtitle.h). Output timestamps start at 0 and are rescaled into each
// output stream's time base. The range counts from the movie's start (its
// first picture), whatever clock its streams keep.
//
// The GPS text track: for a QuickTime source, its data-track samples of the
// range (the one in effect at the start of the range included), at their
// times; for a source with a separate track, the text given with
// set_track_text, one sample a second, the sample of second k of the
// output at k s holding the track second of that moment.
//
// An output counts as complete only when it was written and closed without
// error, the source was read without error up to the end of the range, and
// pictures cover the range (up to the last second of it, or half of a
// shorter range); see last_result.
//
// Threading: one lock guards all state; the frame and packet handlers (decode
// thread), the progress thread and the owner's calls each take it. Status
// events are fired without it. The progress thread ("progress") runs from
// construction to destruction and wakes once a second, or at once when the
// end of the render is near. In the camera's
// format the pictures are coded a group at a time by the workers of a
// gop_encoder; their packets are written under the lock, in order, when the
// next picture comes in or the output is finished.
//
// Copy mode needs only the provider's packet events; a streamer also
// registered for its frame events makes the provider decode pictures that
// are thrown away.
//
// Ownership: the streamer owns its output, encoders and thread; see streamer.h.
#pragma once

#include "output_format.h"
#include "output_track_text.h"
#include "streamer.h"
#include "track_seconds.h"
#include "zos/zos.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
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
class ffmpeg_movie_provider;
class gop_encoder;
class picture_patches;

class ffmpeg_streamer : public streamer, public av_packet_event_handler {
public:
    ffmpeg_streamer();
    ~ffmpeg_streamer() override;
    ffmpeg_streamer(const ffmpeg_streamer&) = delete;
    ffmpeg_streamer& operator=(const ffmpeg_streamer&) = delete;

    // Copy mode needs an ffmpeg_movie_provider (it declares the output
    // streams from the source's); start returns false for another provider.
    bool start(movie_provider* provider, const char* path, double start_ms, double end_ms,
               bool copy_mode) override;
    void finish() override;
    void cancel() override;

    void on_video_frame(const video_frame_event* e) override;
    void on_audio_frame(const audio_frame_event* e) override;
    void on_av_packet(const av_packet_event* e) override;

    // Whether an output is open (from a successful start until it is
    // finished, by the progress thread, finish or cancel). The last status
    // event of a render follows once this is false.
    bool is_started();

    // How the last output ended; complete only when it holds the whole
    // range (see above). OUTPUT_NONE while one runs.
    output_result last_result();
    bool last_output_complete() { return last_result() == OUTPUT_COMPLETE; }
    // Milliseconds of its range the last finished output covers, from the
    // range's start to its last picture.
    double last_covered_ms();
    // Why the last output could not be created or written (a positive
    // errno value: a full disk, no permission); 0 when it could, or when
    // the system gave no reason.
    int last_write_errno();

    // The GPS text of the next encode-mode output's text track, for a source
    // whose track is a separate file; taken by the next start (and dropped
    // when that output has no text track).
    void set_track_text(track_second_texts text);
    // The same moved by the overlay's offset (the track running offset_ms
    // later than the video): a track file's seconds, or a QuickTime movie's
    // samples, whose packets are then not copied.
    void set_track_text(output_track_text text);

    // How the next encode-mode output is coded (taken by the next start):
    // the camera's MPEG-4 and mu-law unless set, or mp4's H.264 and AAC
    // (output_format.h). The overlay formats are overlay_streamer's.
    void set_output_encoding(output_encoding encoding);

    // Copy mode: the times (milliseconds since the source's start) of the
    // first and the last picture written so far, also once the output is
    // finished. The first is the range's first key frame, which can lie well
    // after the start asked for. false before any picture was written.
    bool copied_picture_span(double* first_ms, double* last_ms);

    // Encode mode: how many workers code groups of pictures at once in the
    // camera's format (see gop_encoder); 0, the default, takes
    // gop_encoder::default_workers(), 1 codes every picture as it comes on
    // the decode thread. Taken by the next start.
    void set_encode_workers(int workers);
    // The workers the last encode-mode output was coded with (1: one picture
    // after the other).
    int last_encode_workers();

private:
    static void progress_entry(void* self);
    void progress_loop();
    bool setup_encode_streams(movie_provider* provider, bool text_track);
    bool setup_mp4_streams(movie_provider* provider);
    static AVRational source_sample_aspect(movie_provider* provider);
    static AVRational source_audio_time_base(movie_provider* provider);
    AVStream* stream_for(const AVCodecContext* encoder);
    void write_sound(const int16_t* samples, int count, int64_t pts);
    void hold_sound_tail(const audio_frame* frame, int from, int to);
    void write_sound_tail_locked();
    void sound_after_last_picture_locked(double picture_ms);
    void declare_sample_aspect(AVRational sar);
    bool setup_copy_streams(ffmpeg_movie_provider* source, bool text_track);
    void finish_locked();
    // Wakes the progress thread once both streams are past the range.
    void note_done_locked();
    void wake_progress();
    bool release_output(bool write_trailer);
    bool encode_picture(class video_frame* frame);
    void encode_sound(const class audio_frame* frame);
    bool drain(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    void start_group_encoding();
    bool encode_picture_in_groups(const AVFrame* picture, std::unique_ptr<picture_patches> patches);
    bool write_video_packet(AVPacket* packet);
    void write_in_order(AVPacket* packet, AVStream* stream);
    // Writes the held packets the pictures have caught up with (all: every one).
    void write_held(bool all);
    void copy_packet(const av_packet_event* e, double* video_position);
    bool write_copy(const AVPacket* in, AVStream* out, AVRational tb, int64_t t);
    void note_picture_copied(double c_ms);
    void take_data_text(const AVPacket* packet);
    void write_carried_text(double until_ms);
    void write_track_text(double until_ms);
    void write_text(const char* text, size_t length, double at_ms, double duration_ms);
    output_result result_locked(bool closed_ok) const;

    zos_lock lock_;
    zos_thread* progress_ = nullptr;

    movie_provider* provider_ = nullptr;
    AVFormatContext* output_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVStream* text_stream_ = nullptr;
    AVCodecContext* video_encoder_ = nullptr;
    AVCodecContext* audio_encoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Groups of pictures coded on workers (encode mode, the camera's format).
    std::unique_ptr<gop_encoder> gop_;
    int encode_workers_ = 0;
    int last_encode_workers_ = 1;
    // Sound and text waiting for the pictures of their time (groups mode).
    struct held_packet {
        double ms;
        AVPacket* packet;
    };
    std::deque<held_packet> held_;
    double written_video_ms_ = -1e300; // the end of the last picture written
    // Coded pictures waiting for the sound of their time (groups mode), with
    // where each ends (ms); the time of the last sound packet come so far.
    std::deque<held_packet> coded_video_;
    double sound_seen_ms_ = 0; // (see k_no_sound_yet_ms)
    // Writes the coded pictures whose sound has all come (all: every one).
    void write_coded_video(bool all);
    bool header_written_ = false;
    bool output_ok_ = true;
    int write_errno_ = 0; // the first failure's errno, for last_write_errno
    int last_write_errno_ = 0;
    output_result last_result_ = OUTPUT_NONE;
    double last_covered_ms_ = 0;

    double start_ms_ = 0;
    double end_ms_ = 0;
    double position_ = 0;
    double total_ = 0;
    uint8_t started_ = 0;
    uint8_t copy_mode_ = 0;
    uint8_t video_done_ = 0;
    uint8_t audio_done_ = 0;
    bool video_past_end_ = false; // a picture past the range was seen
    bool source_failed_ = false;  // the source stopped at a read error
    uint64_t pictures_written_ = 0;
    double covered_ms_ = 0; // range milliseconds up to the last picture written
    // How long the source shows each picture (0: unknown); the last
    // picture of the range covers that much of it.
    double picture_interval_ms_ = 0;
    // Set when the render's end is near (both streams done, or the movie
    // ended): the progress thread stops sleeping and closes the output.
    std::atomic<bool> end_near_{false};
    zos_semaphore progress_wake_;
    // Copy mode: the event of the packet that completed the range is being
    // fired on the decode thread; the progress thread's last event waits for
    // it, so that listeners get the two in that order (lock_).
    bool copy_event_pending_ = false;
    std::atomic<bool> progress_stopping_{false};

    int64_t first_video_dts_ = 0;
    bool first_video_pending_ = true; // copy mode: the first key frame is awaited
    int64_t first_audio_pts_ = 0;
    bool first_audio_pending_ = true;
    double first_video_ms_ = 0;          // the output's time 0 in the source
    int64_t last_video_pts_ = INT64_MIN; // encoder time base
    // Sound after the range's end, held for its last picture (encoder
    // samples, interleaved, from sound_tail_pts_ in the encoder's time
    // base); how far the sound is needed (source ms) and has been read.
    std::vector<int16_t> sound_tail_;
    int64_t sound_tail_pts_ = 0;
    double sound_needed_ms_ = 0;
    double sound_read_ms_ = -1;
    int64_t video_duration_ = 0; // the last interval between pictures, encoder time base
    int64_t next_text_pts_ = 0;  // text stream: no sample before the previous one ends

    // The text track's GPS text: from the source's track file, by second...
    output_track_text pending_track_text_; // for the next start
    output_track_text track_text_;
    bool track_text_on_ = false;
    int64_t next_track_sample_ = 0; // the output second of the next sample
    // ... or from the data track: the sample in effect when the range
    // starts, written once the range's first sample (or its end) shows how
    // long it lasts.
    std::string carried_text_;
    double carried_until_ms_ = -1; // -1: none carried
    // Where the source's time 0 lies in its streams' clock (milliseconds).
    double source_origin_ms_ = 0;
    // The source streams' time bases (copy mode: also of the data track).
    AVRational source_video_tb_{0, 1};
    AVRational source_audio_tb_{0, 1};
    AVRational source_data_tb_{0, 1};
    int32_t audio_channels_ = 0;

    std::string output_path_; // the file, without the "ufile:" prefix

    output_encoding pending_encoding_; // for the next start
    output_encoding encoding_;
    // mp4: the sound in the AAC encoder's frames.
    sound_packer* packer_ = nullptr;
};
