// ffmpeg_movie_provider: movie_provider on FFmpeg (libavformat, libavcodec,
// libswresample). Opens "ufile:" paths.
//
// Threading: open, the steering operations and the queries are called by the
// owner's thread. The decode thread ("decode") alone reads packets, decodes
// and fires events, so every listener runs on it. The flags it shares with
// the owner (running, step, the seek target) are atomics; the values the
// queries return are taken when the movie is opened, so no query touches the
// demuxer or the decoders while the thread works. Closing (open with another
// path, open(null) or destruction) stops the thread by a stop hand-shake
// before anything it uses is freed.
//
// Ownership: the provider owns its demuxer, decoders and thread; decoded
// frames fired in events belong to the receiver; packets stay the
// provider's.
#pragma once

#include "movie_provider.h"
#include "picture_rotation.h"
#include "picture_times.h"
#include "wake_signal.h"
#include "zos/zos.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVPacket;
struct AVFrame;
struct SwrContext;
class gop_decoder;

class ffmpeg_movie_provider : public movie_provider {
public:
    // Opens the path when one is given; check is_open afterwards.
    explicit ffmpeg_movie_provider(const char* path = nullptr);
    ~ffmpeg_movie_provider() override;
    ffmpeg_movie_provider(const ffmpeg_movie_provider&) = delete;
    ffmpeg_movie_provider& operator=(const ffmpeg_movie_provider&) = delete;

    bool open(const char* path) override;
    int32_t video_width() override;
    int32_t video_height() override;
    int32_t audio_sample_rate() override;
    int32_t audio_channels() override;
    void play() override;
    bool step() override;
    bool is_running() override;
    void pause() override;
    bool seek(double ms) override;
    double start_time() override;
    double duration_ms() override;
    int32_t video_time_base_num() override;
    int32_t audio_time_base_num() override;
    int32_t video_time_base_den() override;
    int32_t audio_time_base_den() override;
    int64_t video_bit_rate() override;
    int64_t audio_bit_rate() override;
    int32_t video_bit_rate_tolerance() override;
    int32_t audio_bit_rate_tolerance() override;
    int32_t audio_sample_format() override;
    bool video_coding_params(int32_t* gop_size, int32_t* qmin, int32_t* qmax, int32_t* max_qdiff,
                             int32_t* max_b_frames) override;

    bool is_open() const { return open_.load(std::memory_order_acquire) != 0; }
    bool read_failed() override { return read_failed_.load(std::memory_order_acquire); }
    // Where the movie's time 0 lies in its streams' clock, in milliseconds:
    // frames, sound, seeks and the duration count from there. Packets keep
    // their own timestamps; a packet at pts p lies at to_ms(p) - origin_ms.
    double origin_ms() const { return info_.origin_ms; }
    // Whether the movie counts as QuickTime (".mov"): its GPS text comes
    // from its data track, not from sync ticks.
    bool is_quicktime() const { return is_quicktime_ != 0; }
    // Sync ticks for a QuickTime movie's pictures too (off by default: its
    // GPS text comes from the data track). Set before playing.
    void set_quicktime_ticks(bool on) { quicktime_ticks_.store(on, std::memory_order_relaxed); }
    av_packet_event_source& packet_events() { return packet_events_; }
    // The video decoder's threads for the movies opened from now on: 0 (the
    // default) as many as the machine has cores, like the ffmpeg program,
    // for a render's throughput; a player that seeks and shows one picture
    // at a time does better with few (see player_engine).
    void set_decoder_threads(int32_t threads) {
        decoder_threads_.store(std::max(0, threads), std::memory_order_relaxed);
    }
    // Decoders for whole groups of pictures at once (gop_decoder), for a
    // render's readings from now on (set before playing): 0 (the default)
    // decodes with the one decoder above. Used only for a stream whose
    // groups stand apart (gop_decoder::suits) and never while stepping.
    void set_group_decoders(int32_t workers) {
        group_decoders_.store(std::max(0, workers), std::memory_order_relaxed);
    }
    // Whether the current reading decodes by groups (for tests).
    bool decoding_by_groups() const { return by_groups_.load(std::memory_order_acquire); }

    // Picture times instead of pictures (set before playing): video packets
    // are not decoded; each picture's time, from the packets' time stamps in
    // the order pictures are shown, goes out in a picture time event, with
    // the sync ticks and held data-track texts a decoded picture would
    // bring (seeks skip the times before their target the same way). The
    // end of a reading fires an event with end set; video frame events are
    // not fired at all.
    void set_picture_times_only(bool on) {
        picture_times_only_.store(on, std::memory_order_relaxed);
    }
    picture_time_event_source& picture_time_events() { return picture_time_events_; }

    // The demuxer's stream of a kind (MEDIA_STREAM_VIDEO, _AUDIO, _DATA), null
    // when the movie has none or is closed. Its codec parameters and time
    // base stay valid and unchanged while the movie is open (a packet copier
    // declares its output streams from them).
    const AVStream* stream(int32_t stream_type) const;

    // How far clockwise the movie's pictures are turned to stand upright
    // (its display matrix, picture_rotation.h): 0, 90, 180 or 270. The
    // pictures delivered, video_width and video_height are upright.
    int32_t display_rotation() const { return info_.rotation; }
    // The shape of the upright pictures' pixels (width : height); 0:1 when
    // the movie does not say (square pixels).
    int32_t sample_aspect_num() const { return info_.sar_num; }
    int32_t sample_aspect_den() const { return info_.sar_den; }

private:
    struct info {
        int32_t width = -1, height = -1;
        int32_t sample_rate = -1, channels = -1, sample_format = -1;
        int32_t video_tb_num = -1, video_tb_den = -1, audio_tb_num = -1, audio_tb_den = -1;
        int64_t video_bit_rate = 0, audio_bit_rate = -1;
        int32_t video_bit_rate_tolerance = 0, audio_bit_rate_tolerance = -1;
        int32_t gop_size = 0, qmin = 0, qmax = 0, max_qdiff = 0, max_b_frames = 0;
        double start_time = -1;
        double origin_ms = 0;
        double duration_ms = -1;
        int32_t rotation = 0;
        int32_t sar_num = 0, sar_den = 1;
    };
    void read_picture_shape(const AVStream* vst);

    static void decode_thread_entry(void* self);
    void decode_loop();
    void close_movie();
    double find_duration_ms();
    void apply_seek(double target_ms);
    bool seek_landed_on_key_frame();
    void drop_peeked();
    void handle_video_packet(AVPacket* pkt);
    void handle_audio_packet(AVPacket* pkt);
    void handle_data_packet(const AVPacket* pkt);
    void release_texts(double until_ms);
    // Whether the packet's picture lies between a seek's key frame and its
    // target, where it is never shown.
    bool seek_passes_over(const AVPacket* pkt) const;
    bool feed_video(const AVPacket* pkt);
    bool feed_groups(const AVPacket* pkt);
    void start_groups();
    void stop_groups();
    bool has_pending_video() const;
    bool receive_pictures(bool wait = false);
    void deliver_picture(AVFrame* frame);
    bool timing_pictures() const { return picture_times_only_.load(std::memory_order_relaxed); }
    void time_picture(const AVPacket* pkt);
    void release_picture_times(int64_t until_pts);
    void deliver_picture_time(int64_t pts);
    void fire_sync(double ms);
    void receive_sound(int64_t packet_pts);
    void deliver_sound(AVFrame* frame, int64_t packet_pts);
    void end_of_movie();
    bool decoding_video() const;
    bool step_mode() const { return step_.load(std::memory_order_acquire) != 0; }
    int32_t stream_type_of(int index) const;

    av_packet_event_source packet_events_;
    picture_time_event_source picture_time_events_;
    std::atomic<bool> picture_times_only_{false};
    // Picture times only: the pts of packets read whose pictures may still
    // come before others (reordered pictures), in order; and the time of the
    // last one a seek passed over.
    std::vector<int64_t> pending_times_;
    double passed_over_ms_ = -1;
    int64_t passed_over_pts_ = 0;
    zos_thread* thread_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_decoder_ = nullptr;
    AVCodecContext* audio_decoder_ = nullptr;
    int32_t video_index_ = -1;
    int32_t audio_index_ = -1;
    int32_t data_index_ = -1;
    info info_;

    std::atomic<uint8_t> running_{0};
    std::atomic<uint8_t> step_{0};
    std::atomic<uint8_t> open_{0};
    std::atomic<double> seek_target_ms_{-1};
    std::atomic<bool> read_failed_{false};
    uint8_t is_quicktime_ = 0;
    std::atomic<bool> quicktime_ticks_{false};
    std::atomic<int32_t> decoder_threads_{0};
    std::atomic<int32_t> group_decoders_{0};
    std::atomic<bool> by_groups_{false};
    // Wakes the idle decode thread when play, step, seek or close give it
    // something to do (a paused seek is answered without waiting for a poll).
    wake_signal wake_;

    // Decode thread only.
    double position_ms_ = 0;
    bool picture_out_ = false;            // a picture came out during this step
    bool video_skipped_ = false;          // packets went undecoded: wait for a key frame
    double skip_pictures_before_ms_ = -1; // a seek's target, until a picture reaches it
    double skip_sound_before_ms_ = -1;
    AVPacket* packet_ = nullptr;
    AVPacket* pending_video_ = nullptr; // a packet a step left for the decoder
    // Decoding by groups (this reading, from its first key frame on), else
    // null; decided again at every seek.
    std::unique_ptr<gop_decoder> groups_;
    bool groups_tried_ = false;
    std::deque<AVPacket*> peeked_; // read by a seek, to be handled first
    // Data-track texts read while pictures are decoded, each with its time
    // (milliseconds since the movie's start), held until the picture of
    // that time comes out.
    struct timed_text {
        double ms = 0;
        gps_event event;
    };
    std::deque<timed_text> held_texts_;
    AVFrame* picture_ = nullptr;
    // The last picture a seek passed over on its way to the target: when the
    // target lies past the movie's last picture, that one is delivered
    // rather than none.
    AVFrame* passed_over_ = nullptr;
    AVFrame* sound_ = nullptr;
    picture_rotator rotator_;
    SwrContext* resampler_ = nullptr;
    int32_t resampler_format_ = -1;
    std::vector<uint8_t> converted_;
};
