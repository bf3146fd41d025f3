#include "ffmpeg_streamer.h"

#include "ascii_text.h"
#include "ffmpeg_movie_provider.h"
#include "gop_encoder.h"
#include "subtitle.h"
#include "ufile.h"
#include "video_frame.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int32_t k_progress_priority = 15;
// Status events go out once a second; the thread is woken at once when the
// end is near or it is to stop, so that neither the last event (and the
// closing of the output) nor destruction waits for the rest of the second.
constexpr int32_t k_progress_period_ms = 1000;

// Encode-mode settings of every rendered movie.
// The sound after a range's end that is held for its last picture: as long
// as a picture lasts at the slowest frame rate a movie is rendered at.
constexpr double k_sound_tail_max_ms = 1000;
constexpr int k_gop_size = 10;
// How far the pictures coded may run ahead of the sound come so far before
// they are written without waiting for it: a movie's sound lies within a
// second or so of its pictures in the file, and one whose sound stops early
// must not keep the rest of its pictures in memory. Before any sound has
// come, it counts as come up to the output's start: the pictures of the
// first seconds wait for sound that lies late in the file, instead of going
// out or not depending on how many were coded before it was read.
constexpr double k_sound_lag_ms = 10000;
constexpr double k_no_sound_yet_ms = 0;
constexpr int k_qmin = 1;
constexpr int k_qmax = 5;
constexpr int k_max_qdiff = 1;
// MPEG-4 Part 2 codes time in at most 16 bits.
constexpr int k_mpeg4_max_time_base_den = 65535;

double to_ms(int64_t ts, AVRational tb) {
    return static_cast<double>(ts) * av_q2d(tb) * 1000.0;
}

int64_t packet_time(const AVPacket* p) {
    return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
}

} // namespace

ffmpeg_streamer::ffmpeg_streamer() {
    zos_lock_init(&lock_);
    zos_semaphore_init(&progress_wake_, 0);
    packet_ = av_packet_alloc();
    progress_ = new zos_thread;
    zos_thread_init(progress_);
    zos_thread_start(progress_, progress_entry, this, k_progress_priority, "progress");
}

ffmpeg_streamer::~ffmpeg_streamer() {
    // zos_thread_stop waits for the thread to stop: it is woken first.
    progress_stopping_.store(true, std::memory_order_release);
    zos_semaphore_post(&progress_wake_);
    zos_thread_stop(progress_);
    zos_thread_join(progress_);
    delete progress_;
    finish();
    av_packet_free(&packet_);
    zos_semaphore_destroy(&progress_wake_);
    zos_lock_destroy(&lock_);
}

bool ffmpeg_streamer::is_started() {
    zos_lock_guard guard(&lock_);
    return started_ != 0;
}

output_result ffmpeg_streamer::last_result() {
    zos_lock_guard guard(&lock_);
    return last_result_;
}

double ffmpeg_streamer::last_covered_ms() {
    zos_lock_guard guard(&lock_);
    return last_covered_ms_;
}

int ffmpeg_streamer::last_write_errno() {
    zos_lock_guard guard(&lock_);
    return last_write_errno_;
}

void ffmpeg_streamer::set_output_encoding(output_encoding encoding) {
    zos_lock_guard guard(&lock_);
    pending_encoding_ = encoding;
}

void ffmpeg_streamer::set_track_text(track_second_texts text) {
    output_track_text t;
    t.seconds = std::move(text);
    set_track_text(std::move(t));
}

void ffmpeg_streamer::set_track_text(output_track_text text) {
    zos_lock_guard guard(&lock_);
    pending_track_text_ = std::move(text);
}

bool ffmpeg_streamer::copied_picture_span(double* first_ms, double* last_ms) {
    zos_lock_guard guard(&lock_);
    if (!copy_mode_ || pictures_written_ == 0)
        return false;
    *first_ms = first_video_ms_;
    *last_ms = start_ms_ + covered_ms_;
    return true;
}

// ---------------------------------------------------------------------------
// Start

bool ffmpeg_streamer::start(movie_provider* provider, const char* path, double start_ms,
                            double end_ms, bool copy_mode) {
    zos_lock_guard guard(&lock_);
    finish_locked(); // a streamer runs one output at a time
    last_result_ = OUTPUT_NONE;
    last_covered_ms_ = 0;
    output_track_text track_text = std::move(pending_track_text_);
    pending_track_text_ = output_track_text{};
    encoding_ = pending_encoding_;
    pending_encoding_ = output_encoding{};
    if (copy_mode || output_format_is_overlay(encoding_.format))
        encoding_ = output_encoding{};
    const bool mp4 = encoding_.format == output_format::mp4;
    if (!provider || !path)
        return false;
    ffmpeg_movie_provider* source = dynamic_cast<ffmpeg_movie_provider*>(provider);
    if (copy_mode && (!source || !source->is_open()))
        return false;
    // The whole name: a name cut to a fixed length would be another file.
    const std::string url(path);
    output_path_ = ufile_path(url.c_str());

    // A range past the end of the movie ends with the movie.
    const double duration = provider->duration_ms();
    double end = end_ms == 0 ? duration : end_ms;
    if (duration > 0 && end > duration)
        end = duration;
    start_ms = std::max(0.0, start_ms);
    if (end <= start_ms)
        return false;

    const AVOutputFormat* format = has_extension(output_path_, ".trm")
                                       ? av_guess_format("mov", nullptr, nullptr)
                                       : av_guess_format(nullptr, output_path_.c_str(), nullptr);
    if (!format)
        return false;
    if (avformat_alloc_output_context2(&output_, format, nullptr, url.c_str()) < 0 || !output_)
        return false;
    output_ok_ = true;
    write_errno_ = last_write_errno_ = 0;
    copy_mode_ = copy_mode ? 1 : 0;
    source_origin_ms_ = source ? source->origin_ms() : 0;
    picture_interval_ms_ = 0;
    if (const AVStream* v = source ? source->stream(MEDIA_STREAM_VIDEO) : nullptr) {
        const AVRational rate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            picture_interval_ms_ = 1000.0 * rate.den / rate.num;
    }

    // QuickTime movies (".mov") carry the GPS text with them.
    const bool text_track = has_extension(output_path_, ".mov");
    const bool streams_ok = copy_mode ? setup_copy_streams(source, text_track)
                            : mp4     ? setup_mp4_streams(provider)
                                      : setup_encode_streams(provider, text_track);
    av_dump_format(output_, 0, url.c_str(), 1);
    if (!streams_ok) {
        release_output(false);
        return false;
    }
    if (!(format->flags & AVFMT_NOFILE)) {
        io_ = ufile_open(url.c_str(), UFILE_WRITE);
        if (!io_) {
            last_write_errno_ = errno;
            release_output(false);
            return false;
        }
        output_->pb = io_;
    }
    AVDictionary* muxer_options = nullptr;
    if (mp4) {
        mp4_muxer_options(&muxer_options);
        // Faststart moves the index to the front at the end, reading the
        // file back through its own name.
        ufile_allow_reading_back(output_);
    }
    const int header = avformat_write_header(output_, &muxer_options);
    av_dict_free(&muxer_options);
    if (header < 0) {
        release_output(false);
        std::remove(output_path_.c_str()); // no partial file is left behind
        return false;
    }
    header_written_ = true;

    provider_ = provider;
    start_ms_ = start_ms;
    end_ms_ = end;
    total_ = end_ms_ - start_ms_;
    position_ = 0;
    video_done_ = 0;
    // Without sound there is nothing to wait for on that side.
    audio_done_ = audio_stream_ ? 0 : 1;
    first_video_pending_ = true;
    first_audio_pending_ = true;
    first_video_ms_ = start_ms_;
    last_video_pts_ = INT64_MIN;
    video_duration_ = 0;
    sound_tail_.clear();
    sound_needed_ms_ = end_ms_ + k_sound_tail_max_ms;
    sound_read_ms_ = -1;
    next_text_pts_ = 0;
    video_past_end_ = false;
    source_failed_ = false;
    pictures_written_ = 0;
    covered_ms_ = 0;
    track_text_on_ = !copy_mode_ && text_stream_ && !track_text.empty();
    track_text_ = track_text_on_ ? std::move(track_text) : output_track_text{};
    next_track_sample_ = 0;
    carried_text_.clear();
    carried_until_ms_ = -1;

    if (!copy_mode_)
        start_group_encoding();
    provider->seek(start_ms_);
    provider->play();
    started_ = 1;
    return true;
}

bool ffmpeg_streamer::setup_encode_streams(movie_provider* provider, bool text_track) {
    const int width = provider->video_width(), height = provider->video_height();
    const AVRational video_tb{provider->video_time_base_num(), provider->video_time_base_den()};
    if (width <= 0 || height <= 0 || video_tb.num <= 0 || video_tb.den <= 0)
        return false;
    source_video_tb_ = video_tb;

    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!vcodec || !(video_encoder_ = avcodec_alloc_context3(vcodec)))
        return false;
    video_encoder_->codec_id = AV_CODEC_ID_MPEG4;
    video_encoder_->width = width;
    video_encoder_->height = height;
    video_encoder_->pix_fmt = VIDEO_FRAME_PIXEL_FORMAT;
    video_encoder_->bit_rate = provider->video_bit_rate();
    // The source's time base, unless MPEG-4 cannot code it; milliseconds then.
    video_encoder_->time_base =
        video_tb.den <= k_mpeg4_max_time_base_den ? video_tb : AVRational{1, 1000};
    video_encoder_->gop_size = k_gop_size;
    video_encoder_->qmin = k_qmin;
    video_encoder_->qmax = k_qmax;
    video_encoder_->max_qdiff = k_max_qdiff;
    video_encoder_->max_b_frames = 0;
    video_encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Slice threads, one a core as the ffmpeg program takes them: each
    // picture is coded by all of them at once, so pictures come out in order,
    // without delay and with their own timestamps.
    video_encoder_->thread_count = 0;
    video_encoder_->thread_type = FF_THREAD_SLICE;
    const AVRational sar = source_sample_aspect(provider);
    if (sar.num > 0)
        video_encoder_->sample_aspect_ratio = sar;
    if (avcodec_open2(video_encoder_, vcodec, nullptr) < 0)
        return false;
    if (!(video_stream_ = stream_for(video_encoder_)))
        return false;
    declare_sample_aspect(sar);
    picture_ = av_frame_alloc();

    const int rate = provider->audio_sample_rate(), channels = provider->audio_channels();
    if (rate > 0 && channels > 0) {
        source_audio_tb_ = source_audio_time_base(provider);
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW);
        if (!acodec || !(audio_encoder_ = avcodec_alloc_context3(acodec)))
            return false;
        // The frames hold interleaved signed 16-bit samples whatever the
        // source's decoder gives, and that is what the mu-law encoder takes.
        audio_encoder_->sample_fmt = AV_SAMPLE_FMT_S16;
        audio_encoder_->sample_rate = rate;
        av_channel_layout_default(&audio_encoder_->ch_layout, channels);
        audio_encoder_->bit_rate = provider->audio_bit_rate();
        audio_encoder_->time_base = AVRational{1, rate};
        audio_encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio_encoder_, acodec, nullptr) < 0)
            return false;
        if (!(audio_stream_ = stream_for(audio_encoder_)))
            return false;
        audio_channels_ = channels;
        sound_ = av_frame_alloc();
    }
    if (text_track) {
        text_stream_ = subtitle_stream_create(output_);
        source_data_tb_ = AVRational{1, SUBTITLE_TIME_BASE_DEN};
        if (const ffmpeg_movie_provider* source = dynamic_cast<ffmpeg_movie_provider*>(provider))
            if (const AVStream* data = source->stream(MEDIA_STREAM_DATA))
                source_data_tb_ = data->time_base;
    }
    return true;
}

// A stream of the output declared as the encoder codes it; null when it
// cannot be added.
AVStream* ffmpeg_streamer::stream_for(const AVCodecContext* encoder) {
    AVStream* st = avformat_new_stream(output_, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, encoder) < 0)
        return nullptr;
    st->time_base = encoder->time_base;
    return st;
}

// The time base of the source's sound, or one tick a sample when the
// provider gives none.
AVRational ffmpeg_streamer::source_audio_time_base(movie_provider* provider) {
    const AVRational tb{provider->audio_time_base_num(), provider->audio_time_base_den()};
    return tb.num > 0 && tb.den > 0 ? tb : AVRational{1, provider->audio_sample_rate()};
}

// The mp4 format: H.264 and AAC (output_format.h), no text track (browsers
// have no use for it).
bool ffmpeg_streamer::setup_mp4_streams(movie_provider* provider) {
    const int width = provider->video_width(), height = provider->video_height();
    const AVRational video_tb{provider->video_time_base_num(), provider->video_time_base_den()};
    if (width <= 0 || height <= 0 || video_tb.num <= 0 || video_tb.den <= 0)
        return false;
    source_video_tb_ = video_tb;
    AVRational frame_rate{0, 1};
    if (const auto* source = dynamic_cast<ffmpeg_movie_provider*>(provider))
        if (const AVStream* v = source->stream(MEDIA_STREAM_VIDEO))
            frame_rate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
    const AVRational sar = source_sample_aspect(provider);
    if (!(video_encoder_ =
              open_mp4_video_encoder(width, height, video_tb, frame_rate, encoding_.crf, sar)))
        return false;
    if (!(video_stream_ = stream_for(video_encoder_)))
        return false;
    declare_sample_aspect(sar);
    picture_ = av_frame_alloc();

    const int rate = provider->audio_sample_rate(), channels = provider->audio_channels();
    if (rate > 0 && channels > 0) {
        source_audio_tb_ = source_audio_time_base(provider);
        if (!(audio_encoder_ = open_mp4_sound_encoder(rate, channels)))
            return false;
        if (!(audio_stream_ = stream_for(audio_encoder_)))
            return false;
        audio_channels_ = channels;
        sound_ = av_frame_alloc();
        packer_ = new sound_packer(audio_encoder_, [this](const AVFrame* frame) {
            drain(audio_encoder_, audio_stream_, frame);
        });
    }
    return true;
}

// The shape of the source's (upright) pixels; 0/1 for square ones or a
// source that does not say. Kept in the output, so that a movie of
// non-square pixels is not shown squeezed.
AVRational ffmpeg_streamer::source_sample_aspect(movie_provider* provider) {
    if (const auto* source = dynamic_cast<ffmpeg_movie_provider*>(provider))
        if (source->sample_aspect_num() > 0 && source->sample_aspect_den() > 0)
            return AVRational{source->sample_aspect_num(), source->sample_aspect_den()};
    return AVRational{0, 1};
}

// The container's word for it too (QuickTime's pasp atom).
void ffmpeg_streamer::declare_sample_aspect(AVRational sar) {
    if (sar.num <= 0 || !video_stream_)
        return;
    video_stream_->sample_aspect_ratio = sar;
    video_stream_->codecpar->sample_aspect_ratio = sar;
}

bool ffmpeg_streamer::setup_copy_streams(ffmpeg_movie_provider* source, bool text_track) {
    // Each output stream is declared as its source stream is, so that a cut
    // of any recording is a well-formed file.
    auto declare = [&](const AVStream* in) -> AVStream* {
        AVStream* out = avformat_new_stream(output_, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            return nullptr;
        // The tag belongs to the source container; the muxer picks its own.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        // The pictures go on as stored, so the turn they are shown with (a
        // phone's display matrix) goes with them.
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size);
            matrix && size >= 9 * sizeof(int32_t)) {
            uint8_t* copy = av_stream_new_side_data(out, AV_PKT_DATA_DISPLAYMATRIX, size);
            if (!copy)
                return nullptr;
            std::memcpy(copy, matrix, size);
        }
        return out;
    };
    const AVStream* video = source->stream(MEDIA_STREAM_VIDEO);
    if (!video || !(video_stream_ = declare(video)))
        return false;
    source_video_tb_ = video->time_base;
    if (const AVStream* audio = source->stream(MEDIA_STREAM_AUDIO)) {
        if (!(audio_stream_ = declare(audio)))
            return false;
        source_audio_tb_ = audio->time_base;
    }
    if (text_track) {
        const AVStream* data = source->stream(MEDIA_STREAM_DATA);
        text_stream_ = subtitle_stream_create(output_, data ? data->codecpar : nullptr);
        source_data_tb_ = data ? data->time_base : AVRational{1, SUBTITLE_TIME_BASE_DEN};
    }
    return true;
}

// ---------------------------------------------------------------------------
// Finish, cancel

void ffmpeg_streamer::finish() {
    zos_lock_guard guard(&lock_);
    finish_locked();
}

void ffmpeg_streamer::finish_locked() {
    if (!started_)
        return;
    started_ = 0;
    provider_ = nullptr;
    if (!copy_mode_) {
        // The text of the range's last seconds, then what the encoders still
        // hold, before the trailer goes out.
        if (track_text_on_)
            write_track_text(total_);
        write_carried_text(end_ms_);
        // The sound held for the last picture goes first: with groups of
        // pictures it waits, like all sound, until their pictures are out.
        write_sound_tail_locked();
        if (gop_ && !gop_->finish())
            output_ok_ = false;
        write_coded_video(true);
        write_held(true);
        gop_.reset();
        if (video_encoder_)
            drain(video_encoder_, video_stream_, nullptr);
        if (packer_)
            packer_->flush();
        if (audio_encoder_)
            drain(audio_encoder_, audio_stream_, nullptr);
    }
    last_result_ = result_locked(release_output(true));
    last_covered_ms_ = covered_ms_;
    last_write_errno_ = last_result_ == OUTPUT_WRITE_FAILED ? write_errno_ : 0;
    position_ = 0;
    total_ = 0;
    video_done_ = 0;
    audio_done_ = 0;
    track_text_ = output_track_text{};
    track_text_on_ = false;
    carried_text_.clear();
    carried_until_ms_ = -1;
}

output_result ffmpeg_streamer::result_locked(bool closed_ok) const {
    if (!closed_ok)
        return OUTPUT_WRITE_FAILED;
    if (source_failed_)
        return OUTPUT_READ_FAILED;
    // Pictures must reach into the range's last second (into the second
    // half of a range shorter than two seconds): the last picture lies a
    // frame before the end, a movie that stopped early lies far before it.
    // A range within one picture's time (a movie of one picture) is covered
    // by that picture.
    const double slack = std::min(1000.0, std::max(total_ / 2, picture_interval_ms_));
    if (pictures_written_ == 0 || covered_ms_ + slack < total_)
        return OUTPUT_SHORT;
    return OUTPUT_COMPLETE;
}

bool ffmpeg_streamer::release_output(bool write_trailer) {
    bool ok = output_ok_;
    if (output_ && header_written_ && write_trailer)
        ok = av_write_trailer(output_) >= 0 && ok;
    header_written_ = false;
    delete packer_;
    packer_ = nullptr;
    gop_.reset(); // its workers first: they code with video_encoder_'s settings
    for (held_packet& h : held_)
        av_packet_free(&h.packet);
    held_.clear();
    for (held_packet& h : coded_video_)
        av_packet_free(&h.packet);
    coded_video_.clear();
    written_video_ms_ = -1e300;
    sound_seen_ms_ = k_no_sound_yet_ms;
    avcodec_free_context(&video_encoder_);
    avcodec_free_context(&audio_encoder_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    if (io_) {
        if (output_)
            output_->pb = nullptr;
        // The file layer keeps the first failed write's error for its close.
        const int closed = ufile_close(&io_);
        if (closed < 0 && write_errno_ == 0)
            write_errno_ = AVUNERROR(closed);
        ok = closed == 0 && ok;
    }
    avformat_free_context(output_);
    output_ = nullptr;
    video_stream_ = audio_stream_ = text_stream_ = nullptr;
    return write_trailer && ok;
}

void ffmpeg_streamer::cancel() {
    zos_lock_guard guard(&lock_);
    if (!started_)
        return; // nothing in progress: a finished movie stays
    if (provider_ && provider_->is_running())
        provider_->pause();
    finish_locked();
    std::remove(output_path_.c_str());
    last_result_ = OUTPUT_NONE;
}

// ---------------------------------------------------------------------------
// Progress thread

void ffmpeg_streamer::progress_entry(void* self) {
    static_cast<ffmpeg_streamer*>(self)->progress_loop();
}

void ffmpeg_streamer::progress_loop() {
    zos_thread_mark_running(progress_);
    while (!zos_thread_stop_requested(progress_) &&
           !progress_stopping_.load(std::memory_order_acquire)) {
        movie_status_event status;
        bool report = false;
        {
            zos_lock_guard guard(&lock_);
            // While the packet that completed a copied range is still being
            // reported on the decode thread, nothing: the last event comes
            // after that one (the decode thread wakes this one then).
            if (started_ && !copy_event_pending_) {
                uint8_t running = provider_->is_running() ? 1 : 0;
                double position = position_, total = total_;
                if ((video_done_ && audio_done_) || !running) {
                    // The provider says why it stopped before it stops; an
                    // error after the range was read is none of this
                    // output's business.
                    if (provider_->read_failed() && !video_past_end_)
                        source_failed_ = true;
                    provider_->pause();
                    finish_locked();
                    // The last event reports the whole range written.
                    position = total;
                    running = 0;
                }
                status.position = position;
                status.total = total;
                status.state = running;
                report = true;
            }
        }
        if (report)
            status_events_.fire(&status);
        if (!zos_thread_stop_requested(progress_) &&
            !progress_stopping_.load(std::memory_order_acquire))
            zos_semaphore_wait(&progress_wake_, k_progress_period_ms);
        end_near_.store(false, std::memory_order_release);
    }
    zos_thread_mark_stopped(progress_);
}

// ---------------------------------------------------------------------------
// Encode mode

void ffmpeg_streamer::note_done_locked() {
    if (video_done_ && audio_done_)
        wake_progress();
}

// One wake for each time the end comes near (the flag is cleared by the
// thread once it has woken), so the semaphore's count stays small.
void ffmpeg_streamer::wake_progress() {
    if (!end_near_.exchange(true, std::memory_order_acq_rel))
        zos_semaphore_post(&progress_wake_);
}

void ffmpeg_streamer::on_video_frame(const video_frame_event* e) {
    video_frame* frame = e->frame;
    zos_lock_guard guard(&lock_);
    if (!frame) {
        video_done_ = 1;
        // The movie has ended: the progress thread closes the output now
        // rather than at its next once-a-second turn.
        wake_progress();
        return;
    }
    if (!copy_mode_ && started_) {
        if (first_video_pending_) {
            first_video_dts_ = frame->dts();
            first_video_ms_ = frame->timestamp();
            first_video_pending_ = false;
        }
        const double ts = frame->timestamp();
        if (ts >= start_ms_ && ts <= end_ms_) {
            position_ = ts - start_ms_;
            if (encode_picture(frame)) {
                ++pictures_written_;
                covered_ms_ = position_;
            }
            if (track_text_on_)
                write_track_text(position_);
        } else if (ts >= end_ms_) {
            video_done_ = 1;
            video_past_end_ = true;
            sound_after_last_picture_locked(ts);
            note_done_locked();
        }
    }
    delete frame;
}

bool ffmpeg_streamer::encode_picture(video_frame* frame) {
    if (!video_encoder_ || frame->width() != video_encoder_->width ||
        frame->height() != video_encoder_->height)
        return false; // a picture of another size cannot go into this stream
    // pts = dts = the frame's dts - the first frame's, in the encoder's time
    // base; a picture that would not come after the previous one is dropped.
    const int64_t pts =
        av_rescale_q(frame->dts() - first_video_dts_, source_video_tb_, video_encoder_->time_base);
    if (pts <= last_video_pts_)
        return false;
    // The encoder leaves packet durations open; the container needs the last
    // picture's, and the interval before it is the best guess for it.
    if (last_video_pts_ != INT64_MIN)
        video_duration_ = pts - last_video_pts_;
    last_video_pts_ = pts;
    // By reference: the encoder keeps its own reference to the picture's
    // buffers for as long as it needs them instead of copying the picture,
    // so the frame may still be deleted as soon as this returns. A group's
    // worker copies a picture still shared with the decoder and pastes the
    // overlay in, so this thread copies only what was drawn.
    if (!reference_bare_picture(picture_, gop_ ? frame->unsettled_picture() : frame->picture()))
        return false;
    picture_->pts = pts;
    if (gop_) {
        const bool taken = encode_picture_in_groups(picture_, frame->take_patches());
        av_frame_unref(picture_);
        return taken;
    }
    const bool sent = drain(video_encoder_, video_stream_, picture_);
    av_frame_unref(picture_);
    return sent;
}

// ---------------------------------------------------------------------------
// Encode mode, a group of pictures at a time

void ffmpeg_streamer::set_encode_workers(int workers) {
    zos_lock_guard guard(&lock_);
    encode_workers_ = std::max(0, workers);
}

int ffmpeg_streamer::last_encode_workers() {
    zos_lock_guard guard(&lock_);
    return last_encode_workers_;
}

// The camera's format codes every group of pictures on its own (a key frame
// every k_gop_size pictures, no B-frames), so whole groups go to workers, each
// coding with an encoder opened like video_encoder_ (which stays for the
// stream's declaration and header). Another format, or one worker, is coded
// picture by picture as it comes.
void ffmpeg_streamer::start_group_encoding() {
    gop_.reset();
    const int workers = encode_workers_ > 0 ? encode_workers_ : gop_encoder::default_workers();
    last_encode_workers_ = 1;
    if (!video_encoder_ || video_encoder_->codec_id != AV_CODEC_ID_MPEG4 ||
        video_encoder_->max_b_frames != 0 || video_encoder_->gop_size <= 0 || workers < 2)
        return;
    const AVCodecContext* model = video_encoder_;
    // One rate control for the whole stream, as video_encoder_ would have
    // coded it: each group's encoder alone would start its own afresh.
    gop_ = std::make_unique<gop_encoder>(
        [model](bool explicit_quality) { return open_encoder_like(model, explicit_quality); },
        [this](AVPacket* p) { return write_video_packet(p); }, video_encoder_->gop_size, workers,
        std::make_unique<group_rate_control>(group_rate_control::from_encoder(model)));
    last_encode_workers_ = gop_->workers();
}

bool ffmpeg_streamer::encode_picture_in_groups(const AVFrame* picture,
                                               std::unique_ptr<picture_patches> patches) {
    // What the packet lasts when the encoder leaves it open, as drain gives
    // it to a packet coded at once: the interval before the picture.
    int64_t duration = video_duration_;
    if (duration <= 0 && picture_interval_ms_ > 0)
        duration = av_rescale_q(std::llround(picture_interval_ms_ * 1000), AVRational{1, 1000000},
                                video_encoder_->time_base);
    return gop_->add(picture, duration, std::move(patches));
}

// A coded picture of a group, on the decode thread under the lock (the
// encoder's add and finish run there). It goes into the file once the sound
// of its time has all come, so that where the sound lies among the pictures
// does not depend on how fast the workers coded them.
bool ffmpeg_streamer::write_video_packet(AVPacket* packet) {
    packet->stream_index = video_stream_->index;
    av_packet_rescale_ts(packet, video_encoder_->time_base, video_stream_->time_base);
    AVPacket* kept = av_packet_alloc();
    if (!kept) {
        output_ok_ = false;
        return false;
    }
    av_packet_move_ref(kept, packet);
    coded_video_.push_back(
        {to_ms(kept->dts + std::max<int64_t>(kept->duration, 0), video_stream_->time_base), kept});
    write_coded_video(false);
    return output_ok_;
}

void ffmpeg_streamer::write_coded_video(bool all) {
    while (!coded_video_.empty()) {
        held_packet front = coded_video_.front();
        // Sound comes in the order of its times: once a sound packet at or
        // past the picture's end has come, all of the picture's time has.
        const bool sound_in = !audio_stream_ || audio_done_ || sound_seen_ms_ >= front.ms;
        if (!all && !sound_in && coded_video_.back().ms - sound_seen_ms_ <= k_sound_lag_ms)
            return;
        coded_video_.pop_front();
        if (av_write_frame(output_, front.packet) < 0)
            output_ok_ = false;
        av_packet_free(&front.packet);
        written_video_ms_ = front.ms;
        write_held(false);
    }
}

// Sound and text come at once, the pictures of their time only once their
// group is coded, which depends on how the workers were scheduled. Held
// until the pictures have caught up, they go into the file in an order
// given by the times alone: the same file at every render.
void ffmpeg_streamer::write_in_order(AVPacket* packet, AVStream* stream) {
    packet->stream_index = stream->index;
    if (!gop_) {
        if (av_write_frame(output_, packet) < 0)
            output_ok_ = false;
        return;
    }
    AVPacket* held = av_packet_clone(packet);
    if (!held) {
        output_ok_ = false;
        return;
    }
    // In the order of their times (sound before text at the same time),
    // not of their coming: sound comes as soon as it is read, text with the
    // pictures, which the decoder gives out later the more threads it has.
    const held_packet h{
        to_ms(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts, stream->time_base), held};
    const auto later = [](const held_packet& a, const held_packet& b) {
        return a.ms < b.ms || (a.ms == b.ms && a.packet->stream_index < b.packet->stream_index);
    };
    held_.insert(std::upper_bound(held_.begin(), held_.end(), h, later), h);
    if (stream == audio_stream_) {
        sound_seen_ms_ = std::max(sound_seen_ms_, h.ms);
        write_coded_video(false);
    }
    write_held(false);
}

void ffmpeg_streamer::write_held(bool all) {
    while (!held_.empty() && (all || held_.front().ms < written_video_ms_)) {
        AVPacket* p = held_.front().packet;
        held_.pop_front();
        if (av_write_frame(output_, p) < 0)
            output_ok_ = false;
        av_packet_free(&p);
    }
}

void ffmpeg_streamer::on_audio_frame(const audio_frame_event* e) {
    audio_frame* frame = e->frame;
    if (!frame)
        return;
    {
        zos_lock_guard guard(&lock_);
        if (!copy_mode_ && started_)
            encode_sound(frame);
    }
    delete frame;
}

// Sound is cut at the edges of the range to the sample, so that it lasts as
// long as the range and starts with the first picture (sound frames are
// longer than pictures: a whole frame past the end would outlast them).
void ffmpeg_streamer::encode_sound(const audio_frame* frame) {
    const double ts = frame->timestamp();
    if (ts >= sound_needed_ms_) {
        audio_done_ = 1;
        note_done_locked();
        return;
    }
    if (!audio_encoder_ || frame->size() <= 0)
        return;
    const int rate = audio_encoder_->sample_rate;
    const int bytes_per_sample = 2 * audio_channels_;
    const int samples = frame->size() / bytes_per_sample;
    if (samples <= 0)
        return;
    const auto sample_at = [&](double ms) {
        return static_cast<int>(std::llround((ms - ts) * rate / 1000.0));
    };
    const int first = std::clamp(sample_at(start_ms_), 0, samples);
    const int last = std::clamp(sample_at(end_ms_), 0, samples);
    // The range's last picture lasts past its end: the sound after it is
    // held, to be written as far as that picture lasts (finish_locked).
    const int held = std::clamp(sample_at(sound_needed_ms_), last, samples);
    sound_read_ms_ = std::max(sound_read_ms_, ts + samples * 1000.0 / rate);
    if (held >= samples && sound_read_ms_ >= sound_needed_ms_) {
        audio_done_ = 1;
        note_done_locked();
    }
    if (last <= first) {
        if (held > last)
            hold_sound_tail(frame, last, held);
        return;
    }
    // The position of the first sample taken, in the source's time base.
    const int64_t pts = frame->pts() + av_rescale_q(first, AVRational{1, rate}, source_audio_tb_);
    if (first_audio_pending_) {
        // The output's sound is timed from the range's start, where its
        // picture starts too: sound that begins later in the source (a
        // stream that starts after the picture) keeps its distance from the
        // picture instead of being moved to the start.
        const int64_t range_start = std::llround((start_ms_ - ts) * rate / 1000.0);
        first_audio_pts_ =
            frame->pts() + av_rescale_q(range_start, AVRational{1, rate}, source_audio_tb_);
        first_audio_pending_ = false;
    }
    write_sound(reinterpret_cast<const int16_t*>(frame->samples()) + first * audio_channels_,
                last - first,
                av_rescale_q(pts - first_audio_pts_, source_audio_tb_, audio_encoder_->time_base));
    if (held > last)
        hold_sound_tail(frame, last, held);
}

// Interleaved samples at pts (the encoder's time base) into the encoder.
void ffmpeg_streamer::write_sound(const int16_t* samples, int count, int64_t pts) {
    if (count <= 0)
        return;
    if (packer_) {
        // AAC takes frames of its own size and sample format.
        packer_->push(samples, count, pts);
        return;
    }
    sound_->format = AV_SAMPLE_FMT_S16;
    sound_->sample_rate = audio_encoder_->sample_rate;
    av_channel_layout_copy(&sound_->ch_layout, &audio_encoder_->ch_layout);
    sound_->nb_samples = count;
    sound_->data[0] = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(samples));
    sound_->linesize[0] = count * 2 * audio_channels_;
    sound_->extended_data = sound_->data;
    sound_->pts = pts;
    drain(audio_encoder_, audio_stream_, sound_);
    sound_->data[0] = nullptr;
    sound_->extended_data = nullptr;
}

// The first picture past the range's end shows where the range's last one
// ends: the sound is needed that far, no further.
void ffmpeg_streamer::sound_after_last_picture_locked(double picture_ms) {
    sound_needed_ms_ = std::min(sound_needed_ms_, picture_ms);
    if (!audio_done_ && audio_stream_ && sound_read_ms_ >= sound_needed_ms_)
        audio_done_ = 1;
}

// Keeps the samples [from, to) of a frame, which lie after the range's end,
// in the held tail, when they follow what it holds (or start it).
void ffmpeg_streamer::hold_sound_tail(const audio_frame* frame, int from, int to) {
    if (first_audio_pending_)
        return; // no sound of the range yet: nothing to time it by
    const int rate = audio_encoder_->sample_rate;
    const int64_t pts = av_rescale_q(
        frame->pts() + av_rescale_q(from, AVRational{1, rate}, source_audio_tb_) - first_audio_pts_,
        source_audio_tb_, audio_encoder_->time_base);
    const int64_t held = int64_t(sound_tail_.size()) / audio_channels_;
    if (!sound_tail_.empty() && pts != sound_tail_pts_ + held)
        return;
    if (sound_tail_.empty())
        sound_tail_pts_ = pts;
    const int16_t* s = reinterpret_cast<const int16_t*>(frame->samples());
    sound_tail_.insert(sound_tail_.end(), s + ptrdiff_t(from) * audio_channels_,
                       s + ptrdiff_t(to) * audio_channels_);
}

// The held sound up to the end of the last picture written (its time plus
// its duration), so that the sound lasts as long as the picture.
void ffmpeg_streamer::write_sound_tail_locked() {
    if (audio_encoder_ && !sound_tail_.empty() && last_video_pts_ != INT64_MIN) {
        const int64_t picture_end =
            av_rescale_q(last_video_pts_ + video_duration_, video_encoder_->time_base,
                         audio_encoder_->time_base);
        const int64_t held = int64_t(sound_tail_.size()) / audio_channels_;
        const int64_t count = std::min(held, picture_end - sound_tail_pts_);
        if (count > 0)
            write_sound(sound_tail_.data(), static_cast<int>(count), sound_tail_pts_);
    }
    sound_tail_.clear();
}

// Sends a frame (null: the end of the stream) and writes every packet the
// encoder gives back, directly (the two streams are written as they come).
bool ffmpeg_streamer::drain(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    int ret = avcodec_send_frame(encoder, frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return false;
    for (;;) {
        ret = avcodec_receive_packet(encoder, packet_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return false;
        packet_->stream_index = stream->index;
        if (encoder == video_encoder_ && packet_->duration <= 0) {
            packet_->duration = video_duration_;
            // A single picture has no interval before it: it lasts what the
            // source shows a picture for.
            if (packet_->duration <= 0 && picture_interval_ms_ > 0)
                packet_->duration = av_rescale_q(std::llround(picture_interval_ms_ * 1000),
                                                 AVRational{1, 1000000}, encoder->time_base);
        }
        av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
        if (encoding_.format == output_format::mp4) {
            // H.264 comes out frames after its picture went in: the muxer
            // interleaves the two streams then, for players that read the
            // file as it arrives.
            if (av_interleaved_write_frame(output_, packet_) < 0)
                output_ok_ = false;
        } else {
            write_in_order(packet_, stream);
        }
        av_packet_unref(packet_);
    }
}

// ---------------------------------------------------------------------------
// Packets

void ffmpeg_streamer::on_av_packet(const av_packet_event* e) {
    if (!e->packet || zos_thread_stop_requested(progress_))
        return;
    double video_position = -1;
    movie_status_event status;
    {
        zos_lock_guard guard(&lock_);
        if (!started_ || (video_done_ && audio_done_))
            return;
        if (!copy_mode_) {
            // Encode mode takes the data track's GPS text from the packets;
            // pictures and sound come decoded.
            if (e->stream_type == MEDIA_STREAM_DATA && text_stream_ && !track_text_on_)
                take_data_text(e->packet);
            return;
        }
        copy_packet(e, &video_position);
        // Video packets report their position. The packet that completes the
        // range reports too, whatever its kind: when the sound ends last no
        // further packet is looked at, and listeners would never learn that
        // the range is complete.
        const bool complete = video_done_ && audio_done_;
        if (video_position < 0 && !complete)
            return;
        if (video_position >= 0)
            position_ = video_position;
        status.position = position_;
        status.total = total_;
        status.state = complete ? 1 : 0;
        copy_event_pending_ = complete;
    }
    status_events_.fire(&status);
    if (status.state == 1) {
        {
            zos_lock_guard guard(&lock_);
            copy_event_pending_ = false;
        }
        zos_semaphore_post(&progress_wake_);
    }
}

void ffmpeg_streamer::copy_packet(const av_packet_event* e, double* video_position) {
    const AVPacket* in = e->packet;
    AVStream* out = nullptr;
    AVRational tb{0, 1};
    switch (e->stream_type) {
    case MEDIA_STREAM_VIDEO:
        out = video_stream_;
        tb = source_video_tb_;
        break;
    case MEDIA_STREAM_AUDIO:
        out = audio_stream_;
        tb = source_audio_tb_;
        break;
    case MEDIA_STREAM_DATA:
        out = text_stream_;
        tb = source_data_tb_;
        break;
    default:
        return;
    }
    if (!out)
        return; // e.g. the data track of a movie written without text track
    const int64_t t = packet_time(in);
    if (t == AV_NOPTS_VALUE)
        return;
    const double c = to_ms(t, tb) - source_origin_ms_;
    const bool video = e->stream_type == MEDIA_STREAM_VIDEO;
    if (c > end_ms_) {
        if (video) {
            video_done_ = 1;
            video_past_end_ = true;
        } else if (e->stream_type == MEDIA_STREAM_AUDIO)
            audio_done_ = 1;
        note_done_locked();
    } else if (first_video_pending_) {
        // Nothing is written before the range's first key frame. A key
        // frame counts by the time it is shown: with reordered pictures its
        // dts lies a little before it.
        const int64_t shown = in->pts != AV_NOPTS_VALUE ? std::max(in->pts, t) : t;
        if (video && (in->flags & AV_PKT_FLAG_KEY) &&
            to_ms(shown, tb) - source_origin_ms_ >= start_ms_) {
            first_video_pending_ = false;
            first_video_dts_ = t;
            first_video_ms_ = c;
            if (write_copy(in, out, tb, t))
                note_picture_copied(c);
        }
    } else if (video) {
        // Every picture after the key frame in decoding order, even one
        // decoded before start_ms (reordering), since later ones refer to it.
        if (write_copy(in, out, tb, t))
            note_picture_copied(c);
    } else if (c >= start_ms_) {
        write_copy(in, out, tb, t);
    }
    if (video)
        *video_position = std::max(0.0, c - start_ms_);
}

// Writes a copy of a source packet into out, interleaved, with the output's
// time 0 at the first key frame's dts; sound and text from before that have
// no picture to go with and are left out.
void ffmpeg_streamer::note_picture_copied(double c_ms) {
    ++pictures_written_;
    covered_ms_ = std::max(covered_ms_, c_ms - start_ms_);
}

bool ffmpeg_streamer::write_copy(const AVPacket* in, AVStream* out, AVRational tb, int64_t t) {
    const int64_t origin = av_rescale_q(first_video_dts_, source_video_tb_, tb);
    if (t < origin || av_packet_ref(packet_, in) < 0)
        return false;
    packet_->stream_index = out->index;
    if (packet_->pts != AV_NOPTS_VALUE)
        packet_->pts -= origin;
    if (packet_->dts != AV_NOPTS_VALUE)
        packet_->dts -= origin;
    av_packet_rescale_ts(packet_, tb, out->time_base);
    packet_->pos = -1;
    const bool written = av_interleaved_write_frame(output_, packet_) >= 0;
    if (!written)
        output_ok_ = false;
    av_packet_unref(packet_);
    return written;
}

// A data-track sample of a QuickTime source (encode mode). Samples within
// the range go out at their times; the last one before the range is carried
// when it still holds at the range's start.
void ffmpeg_streamer::take_data_text(const AVPacket* packet) {
    const int64_t t = packet_time(packet);
    if (t == AV_NOPTS_VALUE)
        return;
    char text[GPS_EVENT_TEXT_MAX + 1];
    const int32_t n =
        subtitle_sample_text(packet->data, static_cast<size_t>(packet->size), text, sizeof text);
    if (n < 0)
        return;
    const double c = to_ms(t, source_data_tb_) - source_origin_ms_;
    const double lasts = packet->duration > 0 ? to_ms(packet->duration, source_data_tb_) : 1000;
    if (c < start_ms_) {
        if (c + lasts > start_ms_) {
            carried_text_.assign(text, static_cast<size_t>(n));
            carried_until_ms_ = c + lasts;
        }
        return;
    }
    if (c > end_ms_)
        return;
    write_carried_text(c);
    // A sample that would last past the range would make the movie longer
    // than its pictures and sound (players show the extra time as a still).
    write_text(text, static_cast<size_t>(n), c, std::min(lasts, end_ms_ - c));
}

// The carried sample at the range's start, lasting until until_ms at most.
void ffmpeg_streamer::write_carried_text(double until_ms) {
    if (carried_until_ms_ < 0)
        return;
    const double end = std::min(carried_until_ms_, until_ms);
    if (end > start_ms_)
        write_text(carried_text_.data(), carried_text_.size(), start_ms_, end - start_ms_);
    carried_text_.clear();
    carried_until_ms_ = -1;
}

// The track file's text, one sample for each second of the range up to
// until_ms (milliseconds since the range's start): sample k at k s, holding
// the track second of that moment of the recording.
void ffmpeg_streamer::write_track_text(double until_ms) {
    for (;;) {
        const double at = static_cast<double>(next_track_sample_) * 1000.0;
        if (at > until_ms || at >= total_)
            return;
        ++next_track_sample_;
        if (const std::string* text = track_text_.at(start_ms_ + at))
            if (!text->empty())
                write_text(text->data(), text->size(), start_ms_ + at,
                           std::min(1000.0, total_ - at));
    }
}

// One GPS text sample in the track's layout (two zero bytes, the text, NUL)
// at at_ms of the source, lasting duration_ms.
void ffmpeg_streamer::write_text(const char* text, size_t length, double at_ms,
                                 double duration_ms) {
    std::vector<uint8_t> sample(length + 3);
    const int32_t size = subtitle_encode(text, length, sample.data(), sample.size());
    if (size < 0 || av_new_packet(packet_, size) < 0)
        return;
    std::memcpy(packet_->data, sample.data(), static_cast<size_t>(size));
    const AVRational ms{1, SUBTITLE_TIME_BASE_DEN};
    const int64_t pts = std::max<int64_t>(next_text_pts_, std::llround(at_ms - first_video_ms_));
    packet_->pts = packet_->dts = pts;
    packet_->duration = std::max<int64_t>(1, std::llround(duration_ms));
    packet_->flags |= AV_PKT_FLAG_KEY;
    next_text_pts_ = pts + packet_->duration;
    packet_->stream_index = text_stream_->index;
    av_packet_rescale_ts(packet_, ms, text_stream_->time_base);
    write_in_order(packet_, text_stream_);
    av_packet_unref(packet_);
}
