#include "ffmpeg_movie_provider.h"

#include "ascii_text.h"
#include "gop_decoder.h"
#include "subtitle.h"
#include "track_seconds.h"
#include "ufile.h"
#include "video_frame.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int32_t k_decode_priority = 15;
// While paused the thread waits for a wake (play, step, seek, close) and
// looks at its flags at least this often, for at most this long in all.
constexpr int32_t k_idle_poll_ms = 10;
constexpr int32_t k_idle_sleep_ms = 100;
// A movie without a declared video duration is searched for its last picture
// from this long before the container's end on.
constexpr int64_t k_tail_scan_us = 5 * AV_TIME_BASE;
// A seek that lands on no key frame goes back this far first, then twice as
// far each time.
constexpr double k_seek_back_ms = 1000;
// Packets read after a seek while looking for its first picture.
constexpr size_t k_seek_peek_packets = 256;
// A seek's target at least this far before the movie's last picture has a
// picture at or after it (the pictures of a movie lie closer together), so
// the pictures before it are never shown.
constexpr double k_target_inside_ms = 1000;

// FFmpeg's decoding threads hand buffers over through atomics inside its own
// (uninstrumented) libraries, which ThreadSanitizer cannot follow. A
// ThreadSanitizer build therefore decodes on the decode thread alone, so that
// it checks this program's threading rather than reporting FFmpeg's.
#if defined(__SANITIZE_THREAD__)
constexpr bool k_decoder_threads = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool k_decoder_threads = false;
#else
constexpr bool k_decoder_threads = true;
#endif
#else
constexpr bool k_decoder_threads = true;
#endif

double to_ms(int64_t ts, AVRational tb) {
    return static_cast<double>(ts) * av_q2d(tb) * 1000.0;
}

// A packet's position for the frames decoded from it: pts, else dts, else 0.
int64_t packet_pts(const AVPacket* pkt) {
    return pkt->pts != AV_NOPTS_VALUE ? pkt->pts : (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : 0);
}

// threads: decoding threads, 0 for as many as the machine has cores.
AVCodecContext* open_decoder(const AVStream* st, int32_t threads) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c)
        return nullptr;
    if (avcodec_parameters_to_context(c, st->codecpar) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    c->pkt_timebase = st->time_base;
    // Pictures keep their own timestamps through the threads' delay.
    c->thread_count = k_decoder_threads ? threads : 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

} // namespace

ffmpeg_movie_provider::ffmpeg_movie_provider(const char* path) {
    // FFmpeg 5.1 needs no registration; the "ufile:" names are opened through
    // ufile_open_input. The calling thread's priority is left to the OS.
    packet_ = av_packet_alloc();
    pending_video_ = av_packet_alloc();
    picture_ = av_frame_alloc();
    passed_over_ = av_frame_alloc();
    sound_ = av_frame_alloc();
    if (path)
        open(path);
}

ffmpeg_movie_provider::~ffmpeg_movie_provider() {
    close_movie();
    swr_free(&resampler_);
    av_frame_free(&sound_);
    av_frame_free(&passed_over_);
    av_frame_free(&picture_);
    av_packet_free(&pending_video_);
    av_packet_free(&packet_);
}

void ffmpeg_movie_provider::close_movie() {
    if (thread_) {
        zos_thread_stop(thread_);
        wake_.notify();
        zos_thread_join(thread_);
        delete thread_;
        thread_ = nullptr;
    }
    stop_groups();
    open_.store(0, std::memory_order_release);
    avcodec_free_context(&video_decoder_);
    avcodec_free_context(&audio_decoder_);
    ufile_close_input(&format_);
    av_packet_unref(packet_);
    av_packet_unref(pending_video_);
    av_frame_unref(passed_over_);
    drop_peeked();
    held_texts_.clear();
    video_index_ = audio_index_ = data_index_ = -1;
    info_ = info{};
}

bool ffmpeg_movie_provider::open(const char* path) {
    close_movie();
    running_.store(0);
    step_.store(0);
    seek_target_ms_.store(-1);
    position_ms_ = 0;
    picture_out_ = false;
    video_skipped_ = false;
    skip_pictures_before_ms_ = -1;
    skip_sound_before_ms_ = -1;
    is_quicktime_ = 0;
    read_failed_.store(false, std::memory_order_release);
    if (!path)
        return true;
    // By the file's own name only; a folder's name plays no part.
    is_quicktime_ = has_extension(ufile_path(path), ".mov");

    if (ufile_open_input(&format_, path) < 0)
        return false;
    if (avformat_find_stream_info(format_, nullptr) < 0) {
        ufile_close_input(&format_);
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVMediaType type = format_->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && video_index_ < 0)
            video_index_ = static_cast<int32_t>(i);
        else if (type == AVMEDIA_TYPE_AUDIO && audio_index_ < 0)
            audio_index_ = static_cast<int32_t>(i);
        else if (is_quicktime_ && data_index_ < 0 &&
                 (type == AVMEDIA_TYPE_DATA || type == AVMEDIA_TYPE_SUBTITLE))
            data_index_ = static_cast<int32_t>(i);
    }
    // A video stream whose picture size even the stream-information pass
    // could not find (a damaged header) is no usable video: every consumer
    // sizes its pictures from it.
    if (video_index_ < 0 ||
        !(video_decoder_ = open_decoder(format_->streams[video_index_],
                                        decoder_threads_.load(std::memory_order_relaxed))) ||
        video_decoder_->width <= 0 || video_decoder_->height <= 0) {
        close_movie();
        return false;
    }
    if (audio_index_ >= 0 && !(audio_decoder_ = open_decoder(format_->streams[audio_index_], 1)))
        audio_index_ = -1;

    const AVStream* vst = format_->streams[video_index_];
    info_.width = video_decoder_->width;
    info_.height = video_decoder_->height;
    info_.video_tb_num = vst->time_base.num;
    info_.video_tb_den = vst->time_base.den;
    info_.video_bit_rate = video_decoder_->bit_rate;
    info_.video_bit_rate_tolerance = video_decoder_->bit_rate_tolerance;
    info_.gop_size = video_decoder_->gop_size;
    info_.qmin = video_decoder_->qmin;
    info_.qmax = video_decoder_->qmax;
    info_.max_qdiff = video_decoder_->max_qdiff;
    info_.max_b_frames = video_decoder_->max_b_frames;
    read_picture_shape(vst);
    info_.start_time = vst->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(vst->start_time);
    // Time 0 of the movie: where its picture starts (an AVCHD clip, an
    // MPEG-TS stream or a remuxed movie may start seconds into their clock),
    // else where the container says it starts.
    if (vst->start_time != AV_NOPTS_VALUE)
        info_.origin_ms = to_ms(vst->start_time, vst->time_base);
    else if (format_->start_time != AV_NOPTS_VALUE)
        info_.origin_ms = static_cast<double>(format_->start_time) / (AV_TIME_BASE / 1000);
    if (audio_decoder_) {
        const AVStream* ast = format_->streams[audio_index_];
        info_.sample_rate = audio_decoder_->sample_rate;
        info_.channels = audio_decoder_->ch_layout.nb_channels;
        info_.sample_format = audio_decoder_->sample_fmt;
        info_.audio_tb_num = ast->time_base.num;
        info_.audio_tb_den = ast->time_base.den;
        info_.audio_bit_rate = audio_decoder_->bit_rate;
        info_.audio_bit_rate_tolerance = audio_decoder_->bit_rate_tolerance;
    }
    open_.store(1, std::memory_order_release);
    // Worked out once, before the thread owns the demuxer; the queries return
    // the stored value.
    info_.duration_ms = find_duration_ms();

    thread_ = new zos_thread;
    zos_thread_init(thread_);
    zos_thread_start(thread_, decode_thread_entry, this, k_decode_priority, "decode");
    return true;
}

// Upright: the display matrix turns the size and the pixels' shape.
void ffmpeg_movie_provider::read_picture_shape(const AVStream* vst) {
    info_.rotation = stream_display_rotation(vst);
    upright_size(info_.rotation, &info_.width, &info_.height);
    AVRational sar = vst->sample_aspect_ratio.num > 0 ? vst->sample_aspect_ratio
                                                      : vst->codecpar->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 30);
        if (info_.rotation == 90 || info_.rotation == 270)
            std::swap(sar.num, sar.den);
        info_.sar_num = sar.num;
        info_.sar_den = sar.den;
    }
}

double ffmpeg_movie_provider::find_duration_ms() {
    const AVStream* vst = format_->streams[video_index_];
    if (vst->duration != AV_NOPTS_VALUE && vst->duration > 0) {
        const int64_t us = av_rescale_q(vst->duration, vst->time_base, AVRational{1, 1000000});
        if (us / 1000 > 0)
            return static_cast<double>(us / 1000);
    }
    // Undeclared: the position of the last video packet, read from the
    // packets themselves. Near the end of the file first (the container's
    // own length, where it has one, says where); from the start when that
    // finds nothing.
    const int64_t start = vst->start_time == AV_NOPTS_VALUE ? 0 : vst->start_time;
    int64_t last = AV_NOPTS_VALUE;
    auto scan = [&] {
        while (av_read_frame(format_, packet_) >= 0) {
            if (packet_->stream_index == video_index_) {
                const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
                if (ts != AV_NOPTS_VALUE && (last == AV_NOPTS_VALUE || ts > last))
                    last = ts;
            }
            av_packet_unref(packet_);
        }
    };
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > k_tail_scan_us) {
        const int64_t near_end = av_rescale_q(format_->duration - k_tail_scan_us,
                                              AVRational{1, AV_TIME_BASE}, vst->time_base);
        if (av_seek_frame(format_, video_index_, start + near_end, AVSEEK_FLAG_BACKWARD) >= 0)
            scan();
    }
    if (last == AV_NOPTS_VALUE) {
        // The stream-information pass left its packets queued, so without a
        // seek reading starts at the beginning of the file.
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > k_tail_scan_us)
            av_seek_frame(format_, video_index_, start, AVSEEK_FLAG_BACKWARD);
        scan();
    }
    // Back to the start for callers that play without seeking first.
    if (av_seek_frame(format_, video_index_, start, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
    return last == AV_NOPTS_VALUE ? 0
                                  : std::max(0.0, to_ms(last, vst->time_base) - info_.origin_ms);
}

int32_t ffmpeg_movie_provider::video_width() {
    return info_.width;
}
int32_t ffmpeg_movie_provider::video_height() {
    return info_.height;
}
int32_t ffmpeg_movie_provider::audio_sample_rate() {
    return info_.sample_rate;
}
int32_t ffmpeg_movie_provider::audio_channels() {
    return info_.channels;
}

void ffmpeg_movie_provider::play() {
    step_.store(0, std::memory_order_release);
    running_.store(1, std::memory_order_release);
    wake_.notify();
}

bool ffmpeg_movie_provider::step() {
    step_.store(1, std::memory_order_release);
    running_.store(1, std::memory_order_release);
    wake_.notify();
    return true;
}

bool ffmpeg_movie_provider::is_running() {
    return running_.load(std::memory_order_acquire) != 0;
}

void ffmpeg_movie_provider::pause() {
    running_.store(0, std::memory_order_release);
}

bool ffmpeg_movie_provider::seek(double ms) {
    if (!is_open())
        return false;
    running_.store(0, std::memory_order_release);
    seek_target_ms_.store(std::clamp(ms, 0.0, std::max(0.0, info_.duration_ms)),
                          std::memory_order_release);
    wake_.notify();
    return true;
}

double ffmpeg_movie_provider::start_time() {
    return is_open() ? info_.start_time : -1;
}
double ffmpeg_movie_provider::duration_ms() {
    return is_open() ? info_.duration_ms : -1;
}
int32_t ffmpeg_movie_provider::video_time_base_num() {
    return info_.video_tb_num;
}
int32_t ffmpeg_movie_provider::audio_time_base_num() {
    return info_.audio_tb_num;
}
int32_t ffmpeg_movie_provider::video_time_base_den() {
    return info_.video_tb_den;
}
int32_t ffmpeg_movie_provider::audio_time_base_den() {
    return info_.audio_tb_den;
}
int64_t ffmpeg_movie_provider::video_bit_rate() {
    return info_.video_bit_rate;
}
int64_t ffmpeg_movie_provider::audio_bit_rate() {
    return info_.audio_bit_rate;
}
int32_t ffmpeg_movie_provider::video_bit_rate_tolerance() {
    return info_.video_bit_rate_tolerance;
}
int32_t ffmpeg_movie_provider::audio_bit_rate_tolerance() {
    return info_.audio_bit_rate_tolerance;
}
int32_t ffmpeg_movie_provider::audio_sample_format() {
    return info_.sample_format;
}

bool ffmpeg_movie_provider::video_coding_params(int32_t* gop_size, int32_t* qmin, int32_t* qmax,
                                                int32_t* max_qdiff, int32_t* max_b_frames) {
    if (gop_size)
        *gop_size = info_.gop_size;
    if (qmin)
        *qmin = info_.qmin;
    if (qmax)
        *qmax = info_.qmax;
    if (max_qdiff)
        *max_qdiff = info_.max_qdiff;
    if (max_b_frames)
        *max_b_frames = info_.max_b_frames;
    return true;
}

const AVStream* ffmpeg_movie_provider::stream(int32_t stream_type) const {
    if (!is_open())
        return nullptr;
    const int32_t index = stream_type == MEDIA_STREAM_VIDEO   ? video_index_
                          : stream_type == MEDIA_STREAM_AUDIO ? audio_index_
                          : stream_type == MEDIA_STREAM_DATA  ? data_index_
                                                              : -1;
    return index < 0 ? nullptr : format_->streams[index];
}

int32_t ffmpeg_movie_provider::stream_type_of(int index) const {
    if (index == video_index_)
        return MEDIA_STREAM_VIDEO;
    if (index == audio_index_)
        return MEDIA_STREAM_AUDIO;
    if (index == data_index_)
        return MEDIA_STREAM_DATA;
    return MEDIA_STREAM_OTHER;
}

// ---------------------------------------------------------------------------
// The decode thread

void ffmpeg_movie_provider::decode_thread_entry(void* self) {
    static_cast<ffmpeg_movie_provider*>(self)->decode_loop();
}

void ffmpeg_movie_provider::decode_loop() {
    zos_thread_mark_running(thread_);
    while (!zos_thread_stop_requested(thread_)) {
        const double target = seek_target_ms_.exchange(-1, std::memory_order_acq_rel);
        if (target != -1)
            apply_seek(target);
        if (!is_running()) {
            for (int32_t slept = 0;
                 slept < k_idle_sleep_ms && !is_running() && seek_target_ms_.load() == -1 &&
                 !zos_thread_stop_requested(thread_);
                 slept += k_idle_poll_ms)
                wake_.wait(k_idle_poll_ms);
            continue;
        }
        // A seek followed by play (the way playback starts) stores the target
        // before running; having seen running set, the target is seen too, so
        // no packet from before the seek is read.
        const double late_target = seek_target_ms_.exchange(-1, std::memory_order_acq_rel);
        if (late_target != -1) {
            apply_seek(late_target);
            continue;
        }
        if (has_pending_video()) {
            // A step ended before this packet could go in; it goes first.
            picture_out_ = false;
            if (feed_video(pending_video_))
                av_packet_unref(pending_video_);
            if (step_mode() && picture_out_) {
                step_.store(0, std::memory_order_release);
                running_.store(0, std::memory_order_release);
            }
            continue;
        }
        int ret = 0;
        if (!peeked_.empty()) {
            av_packet_move_ref(packet_, peeked_.front());
            av_packet_free(&peeked_.front());
            peeked_.pop_front();
        } else {
            ret = av_read_frame(format_, packet_);
        }
        if (ret == AVERROR(EAGAIN)) {
            zos_sleep(k_idle_poll_ms);
            continue;
        }
        if (ret < 0) {
            // Only the end of the file ends the movie. Anything else (a bad
            // sector, a card pulled out, a damaged sample table) stops it
            // too, but the consumers must not take what they got for the
            // whole movie: the flag is set before the provider stops, so
            // whoever sees it stopped also sees why.
            if (ret != AVERROR_EOF)
                read_failed_.store(true, std::memory_order_release);
            end_of_movie();
            continue;
        }
        picture_out_ = false;
        const int32_t type = stream_type_of(packet_->stream_index);
        if (type == MEDIA_STREAM_VIDEO)
            handle_video_packet(packet_);
        else if (type == MEDIA_STREAM_AUDIO && !step_mode())
            handle_audio_packet(packet_);
        else if (type == MEDIA_STREAM_DATA)
            handle_data_packet(packet_);

        av_packet_event pe;
        pe.packet = packet_;
        pe.stream_type = type;
        packet_events_.fire(&pe);
        av_packet_unref(packet_);

        if (step_mode() && picture_out_) {
            step_.store(0, std::memory_order_release);
            running_.store(0, std::memory_order_release);
        }
    }
    zos_thread_mark_stopped(thread_);
}

void ffmpeg_movie_provider::apply_seek(double target_ms) {
    const AVStream* vst = format_->streams[video_index_];
    // To the key frame at or before the target, whichever way the seek goes;
    // the pictures between it and the target are decoded but not delivered,
    // so the first picture out is the one at or after the target (a render
    // from 2.5 s starts at 2.5 s, not at the next key frame). Before the
    // first key frame, the first one serves.
    auto seek_to = [&](double ms) {
        drop_peeked();
        const int64_t us = static_cast<int64_t>((ms + info_.origin_ms) / 1000.0 * 1000000.0);
        const int64_t ts = av_rescale_q(us, AVRational{1, 1000000}, vst->time_base);
        int r = av_seek_frame(format_, video_index_, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0)
            r = av_seek_frame(format_, video_index_, ts, 0);
        return r;
    };
    int ret = seek_to(target_ms);
    // An MPEG-TS stream's seek takes any picture for a key frame and may
    // land inside a group of pictures: decoded from there, the pictures up
    // to the next key frame are broken (H.264 gives none at all). The seek
    // then goes back one second, two, four... until the first picture read
    // is a key frame. Once even the movie's start is no key frame, the first
    // landing is taken as it is.
    if (ret >= 0 && !seek_landed_on_key_frame()) {
        bool found = false;
        for (double back = k_seek_back_ms; !found && target_ms - back / 2 > -k_seek_back_ms;
             back *= 2)
            found = seek_to(target_ms - back) >= 0 && seek_landed_on_key_frame();
        if (!found)
            ret = seek_to(target_ms);
    }
    if (ret >= 0) {
        position_ms_ = target_ms;
        skip_pictures_before_ms_ = target_ms;
        skip_sound_before_ms_ = target_ms;
    }
    avcodec_flush_buffers(video_decoder_);
    stop_groups();
    if (audio_decoder_)
        avcodec_flush_buffers(audio_decoder_);
    av_packet_unref(pending_video_);
    av_frame_unref(passed_over_);
    pending_times_.clear();
    passed_over_ms_ = -1;
    video_skipped_ = false;
    held_texts_.clear();
    // Reading starts afresh; an error before the seek is no longer this
    // reading's.
    read_failed_.store(false, std::memory_order_release);
}

// Reads ahead (into peeked_, handled before anything else is read) up to
// the first picture after a seek: whether it is a key frame. True also when
// no picture comes (the end of the movie, a read error, a long stretch of
// sound alone): going further back would not help.
bool ffmpeg_movie_provider::seek_landed_on_key_frame() {
    while (peeked_.size() < k_seek_peek_packets) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt || av_read_frame(format_, pkt) < 0) {
            av_packet_free(&pkt);
            return true;
        }
        peeked_.push_back(pkt);
        if (pkt->stream_index == video_index_)
            return (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    }
    return true;
}

void ffmpeg_movie_provider::drop_peeked() {
    for (AVPacket*& pkt : peeked_)
        av_packet_free(&pkt);
    peeked_.clear();
}

bool ffmpeg_movie_provider::decoding_video() const {
    // Nobody takes pictures or ticks (a packet copier, say): the packets are
    // passed on without decoding.
    return step_mode() || video_events_.has_handlers() ||
           (!is_quicktime_ && sync_events_.has_handlers());
}

void ffmpeg_movie_provider::handle_video_packet(AVPacket* pkt) {
    const AVStream* vst = format_->streams[video_index_];
    position_ms_ =
        pkt->dts == AV_NOPTS_VALUE ? 0 : to_ms(pkt->dts, vst->time_base) - info_.origin_ms;
    if (timing_pictures()) {
        time_picture(pkt);
        return;
    }
    if (!decoding_video()) {
        video_skipped_ = true;
        return;
    }
    if (video_skipped_) {
        // The decoder missed pictures; it can start again at a key frame.
        if (!(pkt->flags & AV_PKT_FLAG_KEY))
            return;
        avcodec_flush_buffers(video_decoder_);
        stop_groups();
        video_skipped_ = false;
    }
    if (!groups_tried_) {
        // The reading's first picture decides how it is decoded.
        groups_tried_ = true;
        if (pkt->flags & AV_PKT_FLAG_KEY)
            start_groups();
    }
    if (!feed_video(pkt))
        av_packet_ref(pending_video_, pkt);
}

bool ffmpeg_movie_provider::seek_passes_over(const AVPacket* pkt) const {
    if (skip_pictures_before_ms_ < 0 || pkt->pts == AV_NOPTS_VALUE ||
        skip_pictures_before_ms_ + k_target_inside_ms > info_.duration_ms)
        return false;
    const double ms = to_ms(pkt->pts, format_->streams[video_index_]->time_base) - info_.origin_ms;
    // The slack of deliver_picture.
    return ms + 0.5 < skip_pictures_before_ms_;
}

bool ffmpeg_movie_provider::has_pending_video() const {
    return pending_video_->data != nullptr || pending_video_->side_data_elems > 0;
}

// Sends a packet to the video decoder and takes out the pictures it gives.
// Returns false when the decoder could not take the packet yet because a
// step was satisfied by a picture that was still waiting: the packet is
// then sent before the next one is read, so that no picture data is lost.
bool ffmpeg_movie_provider::feed_video(const AVPacket* pkt) {
    if (groups_)
        return feed_groups(pkt);
    // Pictures on the way from a seek's key frame to its target that no
    // other picture refers to are not decoded at all: nobody sees them.
    // Those the later pictures refer to are decoded in full (and by their
    // loop filter), so the target's picture is exactly the one a playback
    // from the start shows. Near the movie's end a picture before the
    // target may be the one shown (a seek past the last picture shows the
    // last one passed over), so all are decoded there.
    const AVDiscard discard = seek_passes_over(pkt) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (video_decoder_->skip_frame != discard)
        video_decoder_->skip_frame = discard;
    int ret = avcodec_send_packet(video_decoder_, pkt);
    if (ret == AVERROR(EAGAIN)) {
        // Pictures are still waiting: they come out first, then the packet
        // goes in.
        if (!receive_pictures())
            return false;
        ret = avcodec_send_packet(video_decoder_, pkt);
    }
    if (ret >= 0)
        receive_pictures();
    // Otherwise a damaged packet: the decoder picks up at the next one.
    return true;
}

// The group decoders take the packet once enough groups are out (when it
// starts a group).
bool ffmpeg_movie_provider::feed_groups(const AVPacket* pkt) {
    while (groups_->send(pkt) == AVERROR(EAGAIN))
        if (!receive_pictures(true))
            return false;
    receive_pictures();
    return true;
}

void ffmpeg_movie_provider::start_groups() {
    const AVStream* vst = format_->streams[video_index_];
    const int32_t workers = group_decoders_.load(std::memory_order_relaxed);
    if (workers <= 0 || step_mode() || !gop_decoder::suits(vst->codecpar))
        return;
    auto groups = std::make_unique<gop_decoder>(vst->codecpar, vst->time_base, workers);
    if (!groups->ok())
        return; // the one decoder goes on
    groups_ = std::move(groups);
    by_groups_.store(true, std::memory_order_release);
}

void ffmpeg_movie_provider::stop_groups() {
    groups_.reset();
    groups_tried_ = false;
    by_groups_.store(false, std::memory_order_release);
}

// Takes the decoder's pictures out; in step mode only the first. Returns
// false when a step was satisfied and pictures may remain. wait (group
// decoders only): until the oldest group is done.
bool ffmpeg_movie_provider::receive_pictures(bool wait) {
    for (;;) {
        if (step_mode() && picture_out_)
            return false;
        const int ret = groups_ ? groups_->receive(picture_, wait)
                                : avcodec_receive_frame(video_decoder_, picture_);
        if (ret < 0)
            return true; // EAGAIN, end of stream or a decoding error
        deliver_picture(picture_);
        av_frame_unref(picture_);
    }
}

void ffmpeg_movie_provider::deliver_picture(AVFrame* frame) {
    const AVStream* vst = format_->streams[video_index_];
    // The picture's own timestamp: with decoding threads or reordered
    // pictures, the packet just sent belongs to a later picture.
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame->pkt_dts;
    if (ts == AV_NOPTS_VALUE)
        ts = 0;
    const double ms = to_ms(ts, vst->time_base) - info_.origin_ms;
    // The texts of this picture's time first (also for pictures a seek
    // passes over), so that the picture is shown with them.
    release_texts(ms);
    // Half a millisecond of slack: timestamps in the stream's units rarely
    // give whole milliseconds.
    if (skip_pictures_before_ms_ >= 0) {
        if (ms + 0.5 < skip_pictures_before_ms_) {
            // Between the key frame and the seek target: kept (a reference,
            // no copy) in case no picture reaches the target.
            av_frame_unref(passed_over_);
            av_frame_ref(passed_over_, frame);
            return;
        }
        skip_pictures_before_ms_ = -1;
        av_frame_unref(passed_over_);
    }
    picture_out_ = true;
    fire_sync(ms);
    if (!video_events_.has_handlers())
        return;
    // Upright, before anybody sees it.
    const AVFrame* shown = rotator_.upright(frame, info_.rotation);
    if (!shown)
        return;
    video_frame_event ve;
    // By reference: the picture is copied only if someone draws on it while
    // the decoder still predicts from it (a turned picture is ours alone).
    ve.frame = new video_frame(shown, ms, ts);
    // Ours is let go of at once: once the decoder no longer predicts from
    // the picture either (a group decoder ahead of it), the frame is its
    // only holder and is drawn on in place instead of copied.
    if (shown == frame)
        av_frame_unref(frame);
    // The handler owns the frame; one that unregistered after the check
    // above leaves it with us.
    if (video_events_.fire(&ve) == 0)
        delete ve.frame;
}

void ffmpeg_movie_provider::fire_sync(double ms) {
    if (!is_quicktime_ || quicktime_ticks_.load(std::memory_order_relaxed)) {
        // Seconds of recording time since the movie's start, on the GPS
        // clock, and the picture's own time. A QuickTime recording's
        // telemetry comes with its data track's samples; ticks for it serve
        // only an overlay that shifts the track against the picture.
        sync_event se;
        se.time = track_clock_seconds(ms);
        se.ms = ms;
        sync_events_.fire(&se);
    }
}

// ---------------------------------------------------------------------------
// Picture times only

// A packet's picture is shown at its pts. Packets come in decoding order; a
// packet's pts is never before its dts and dts only grow, so every picture
// whose pts is at most this packet's dts has been read: those go out, in
// the order of their times.
void ffmpeg_movie_provider::time_picture(const AVPacket* pkt) {
    const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (pts == AV_NOPTS_VALUE)
        return;
    pending_times_.insert(std::upper_bound(pending_times_.begin(), pending_times_.end(), pts), pts);
    release_picture_times(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pts);
}

void ffmpeg_movie_provider::release_picture_times(int64_t until_pts) {
    size_t n = 0;
    while (n < pending_times_.size() && pending_times_[n] <= until_pts)
        deliver_picture_time(pending_times_[n++]);
    pending_times_.erase(pending_times_.begin(),
                         pending_times_.begin() + static_cast<ptrdiff_t>(n));
}

// A picture's time as deliver_picture handles a decoded picture: its texts,
// the seek's skipping, its tick.
void ffmpeg_movie_provider::deliver_picture_time(int64_t pts) {
    const double ms = to_ms(pts, format_->streams[video_index_]->time_base) - info_.origin_ms;
    release_texts(ms);
    if (skip_pictures_before_ms_ >= 0) {
        if (ms + 0.5 < skip_pictures_before_ms_) {
            passed_over_ms_ = ms;
            passed_over_pts_ = pts;
            return;
        }
        skip_pictures_before_ms_ = -1;
        passed_over_ms_ = -1;
    }
    picture_out_ = true;
    fire_sync(ms);
    picture_time_event e;
    e.ms = ms;
    e.pts = pts;
    picture_time_events_.fire(&e);
}

void ffmpeg_movie_provider::handle_audio_packet(AVPacket* pkt) {
    if (!audio_decoder_ || !audio_events_.has_handlers())
        return;
    int ret = avcodec_send_packet(audio_decoder_, pkt);
    if (ret == AVERROR(EAGAIN)) {
        receive_sound(packet_pts(pkt));
        ret = avcodec_send_packet(audio_decoder_, pkt);
    }
    if (ret < 0 && ret != AVERROR(EAGAIN))
        return; // a decoding error drops the rest of this packet only
    receive_sound(packet_pts(pkt));
}

void ffmpeg_movie_provider::receive_sound(int64_t packet_pts) {
    for (;;) {
        const int ret = avcodec_receive_frame(audio_decoder_, sound_);
        if (ret < 0)
            return;
        deliver_sound(sound_, packet_pts);
        av_frame_unref(sound_);
    }
}

void ffmpeg_movie_provider::deliver_sound(AVFrame* frame, int64_t packet_pts) {
    const AVStream* ast = format_->streams[audio_index_];
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || frame->nb_samples <= 0)
        return;
    const int bytes_per_sample_frame = 2 * channels;
    const size_t total = static_cast<size_t>(frame->nb_samples) * bytes_per_sample_frame;

    // Interleaved signed 16-bit samples are what the frames carry; other
    // decoder formats are converted, at the same rate and channels.
    const uint8_t* samples = frame->data[0];
    if (frame->format != AV_SAMPLE_FMT_S16) {
        if (!resampler_ || resampler_format_ != frame->format) {
            swr_free(&resampler_);
            if (swr_alloc_set_opts2(&resampler_, &frame->ch_layout, AV_SAMPLE_FMT_S16,
                                    frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr) < 0 ||
                swr_init(resampler_) < 0) {
                swr_free(&resampler_);
                resampler_format_ = -1;
                return;
            }
            resampler_format_ = frame->format;
        }
        converted_.resize(total);
        uint8_t* out = converted_.data();
        const int n =
            swr_convert(resampler_, &out, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (n <= 0)
            return;
        samples = converted_.data();
    }

    // The frame's position: its own pts when the decoder gives one, else the
    // packet's.
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = packet_pts;

    // After a seek, sound that ends before the target is left out.
    if (skip_sound_before_ms_ >= 0) {
        const double end_ms = to_ms(pts, ast->time_base) - info_.origin_ms +
                              frame->nb_samples * 1000.0 / frame->sample_rate;
        if (end_ms <= skip_sound_before_ms_)
            return;
        skip_sound_before_ms_ = -1;
    }

    // A decoded frame larger than one audio_frame goes out in several, each
    // with the position of its first sample.
    const size_t chunk_max = static_cast<size_t>(audio_frame::CAPACITY / bytes_per_sample_frame) *
                             bytes_per_sample_frame;
    for (size_t offset = 0; offset < total; offset += chunk_max) {
        const size_t bytes = std::min(chunk_max, total - offset);
        const int64_t chunk_pts =
            pts + av_rescale_q(static_cast<int64_t>(offset / bytes_per_sample_frame),
                               AVRational{1, frame->sample_rate}, ast->time_base);
        audio_frame_event ae;
        ae.frame = new audio_frame(to_ms(chunk_pts, ast->time_base) - info_.origin_ms, chunk_pts);
        std::memcpy(ae.frame->samples(), samples + offset, bytes);
        ae.frame->set_size(static_cast<int32_t>(bytes));
        if (audio_events_.fire(&ae) == 0)
            delete ae.frame; // nobody listens any more: the frame stays ours
    }
}

void ffmpeg_movie_provider::handle_data_packet(const AVPacket* pkt) {
    timed_text t;
    if (subtitle_sample_text(pkt->data, static_cast<size_t>(pkt->size), t.event.text,
                             sizeof t.event.text) < 0)
        return;
    // The sample is read beside the packets of its own second, but their
    // pictures come out of the decoder later (a few pictures, with decoding
    // threads as many as there are threads): fired now, the next second's
    // text would be drawn on the last pictures of this one. It waits for
    // the first picture of its time instead.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if ((decoding_video() || timing_pictures()) && ts != AV_NOPTS_VALUE) {
        t.ms = to_ms(ts, format_->streams[data_index_]->time_base) - info_.origin_ms;
        held_texts_.push_back(t);
        return;
    }
    gps_events_.fire(&t.event);
}

// Fires the held texts of times up to until_ms, in the order they were read.
void ffmpeg_movie_provider::release_texts(double until_ms) {
    while (!held_texts_.empty() && held_texts_.front().ms <= until_ms + 0.5) {
        const timed_text t = held_texts_.front();
        held_texts_.pop_front();
        gps_events_.fire(&t.event);
    }
}

void ffmpeg_movie_provider::end_of_movie() {
    // The decoders give up the pictures and sound they still hold.
    picture_out_ = false;
    if (timing_pictures()) {
        release_picture_times(std::numeric_limits<int64_t>::max());
        if (!picture_out_ && skip_pictures_before_ms_ >= 0 && passed_over_ms_ >= 0) {
            // As with decoded pictures: a seek past the last picture gives
            // that picture.
            skip_pictures_before_ms_ = -1;
            const int64_t pts = passed_over_pts_;
            passed_over_ms_ = -1;
            deliver_picture_time(pts);
        }
    } else if (decoding_video() && !video_skipped_) {
        if (groups_) {
            groups_->send(nullptr);
            while (receive_pictures(true) && !groups_->drained()) {
            }
        } else {
            avcodec_send_packet(video_decoder_, nullptr);
            receive_pictures();
        }
        if (!picture_out_ && skip_pictures_before_ms_ >= 0 && passed_over_->buf[0]) {
            // A seek to a time past the last picture (the end of the movie,
            // a trim bar's end marker) shows the last picture, not nothing.
            skip_pictures_before_ms_ = -1;
            deliver_picture(passed_over_);
            av_frame_unref(passed_over_);
        }
        if (step_mode() && picture_out_) {
            step_.store(0, std::memory_order_release);
            running_.store(0, std::memory_order_release);
            return;
        }
    }
    if (audio_decoder_ && !step_mode() && audio_events_.has_handlers()) {
        avcodec_send_packet(audio_decoder_, nullptr);
        receive_sound(0);
    }
    // Texts past the last picture.
    release_texts(std::numeric_limits<double>::infinity());
    running_.store(0, std::memory_order_release);
    step_.store(0, std::memory_order_release);
    video_frame_event end;
    video_events_.fire(&end);
    if (timing_pictures()) {
        picture_time_event last;
        last.end = true;
        picture_time_events_.fire(&last);
    }
}
