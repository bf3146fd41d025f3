/*
 * Renders the overlay alone into a .mov file: for picture times within the range it draws the
 * widgets on a transparent canvas, encodes that and writes the packet. set_output has to come
 * before each start, which builds the encoder, canvas and file and then sets the provider playing.
 * The provider's picture times drive the work until the range or the movie ends, when the encoder
 * is drained, the file closed and the result recorded. A picture that looks like the one before is
 * not encoded again; its packet is reused. One lock guards the state that callers and event
 * handlers share, while the two picture counters are atomics read without it.
 */
#include "overlay_streamer.h"

#include "ffmpeg_movie_provider.h"
#include "ufile.h"
#include "video_combiner.h"
#include "video_frame.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Status events go out about once a second, as ffmpeg_streamer's do.
constexpr auto k_status_period = std::chrono::seconds(1);

} // namespace

overlay_streamer::overlay_streamer() {
    zos_lock_init(&lock_);
    packet_ = av_packet_alloc();
    previous_ = av_packet_alloc();
}

overlay_streamer::~overlay_streamer() {
    // Finishing drains the encoder through packet_, so it has to run before the packets are freed.
    finish();
    av_packet_free(&previous_);
    av_packet_free(&packet_);
    zos_lock_destroy(&lock_);
}

// Only stored here: a render already running keeps its own format and combiner, and the next start
// takes these.
void overlay_streamer::set_output(output_format format, video_combiner* combiner) {
    zos_lock_guard guard(&lock_);
    pending_format_ = format;
    pending_combiner_ = combiner;
}

bool overlay_streamer::is_started() {
    zos_lock_guard guard(&lock_);
    return started_;
}

output_result overlay_streamer::last_result() {
    zos_lock_guard guard(&lock_);
    return last_result_;
}

double overlay_streamer::last_covered_ms() {
    zos_lock_guard guard(&lock_);
    return last_covered_ms_;
}

int overlay_streamer::last_write_errno() {
    zos_lock_guard guard(&lock_);
    return last_write_errno_;
}

// Repeated pictures count here too, so this can be higher than pictures_coded.
uint64_t overlay_streamer::pictures_written() {
    return written_.load(std::memory_order_relaxed);
}

uint64_t overlay_streamer::pictures_coded() {
    return coded_.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Start

bool overlay_streamer::start(movie_provider* provider, const char* path, double start_ms,
                             double end_ms, bool copy_mode) {
    zos_lock_guard guard(&lock_);
    // A render still running is completed first, before its results are reset below.
    finish_locked();
    last_result_ = OUTPUT_NONE;
    last_covered_ms_ = 0;
    format_ = pending_format_;
    combiner_ = pending_combiner_;
    // The combiner serves one attempt: even after a start that fails below, set_output has to be
    // called again.
    pending_combiner_ = nullptr;
    ffmpeg_movie_provider* source = dynamic_cast<ffmpeg_movie_provider*>(provider);
    if (!source || !source->is_open() || !path || copy_mode || !combiner_ ||
        !output_format_is_overlay(format_))
        return false;
    const AVStream* video = source->stream(MEDIA_STREAM_VIDEO);
    const int width = source->video_width(), height = source->video_height();
    if (!video || width <= 0 || height <= 0 || video->time_base.num <= 0 ||
        video->time_base.den <= 0)
        return false;

    const std::string url(path);
    output_path_ = ufile_path(url.c_str());
    const double duration = source->duration_ms();
    // An end of 0 means the movie's end. With a duration of 60000, a range of -500 to 90000
    // becomes 0 to 60000. When the duration is unknown (0), a given end is kept, but an end of 0
    // leaves an empty range and is refused.
    double end = end_ms == 0 ? duration : end_ms;
    if (duration > 0 && end > duration)
        end = duration;
    start_ms = std::max(0.0, start_ms);
    if (end <= start_ms)
        return false;

    if (avformat_alloc_output_context2(&output_, av_guess_format("mov", nullptr, nullptr), nullptr,
                                       url.c_str()) < 0 ||
        !output_)
        return false;
    output_ok_ = true;
    write_errno_ = last_write_errno_ = 0;
    time_base_ = video->time_base;
    const AVRational rate =
        video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    // 30000/1001 pictures a second give about 33.37 ms; 0 means the rate is unknown.
    picture_interval_ms_ = rate.num > 0 && rate.den > 0 ? 1000.0 * rate.den / rate.num : 0;

    // Usable at any stage of the setup, since release_output copes with members that are still
    // null.
    auto fail = [&] {
        release_output(false);
        return false;
    };
    if (!(encoder_ = open_overlay_encoder(format_, width, height, time_base_)))
        return fail();
    stream_ = avformat_new_stream(output_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, encoder_) < 0)
        return fail();
    stream_->time_base = time_base_;
    if (rate.num > 0 && rate.den > 0)
        stream_->avg_frame_rate = rate;

    // RGBA32 means the byte order R, G, B, A on every machine, which is what AV_PIX_FMT_RGBA
    // expects.
    canvas_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    picture_ = av_frame_alloc();
    if (!canvas_ || !picture_)
        return fail();
    // As large as the canvas's pixel memory, row padding included, so the two can be compared and
    // copied as one block.
    shown_.assign(static_cast<size_t>(canvas_->pitch) * height, 0);
    picture_->width = width;
    picture_->height = height;
    picture_->format = overlay_pixel_format(format_);
    if (format_ == output_format::overlay) {
        // The canvas's RGBA into ProRes's 10-bit YUV with alpha; the same
        // size, so nothing is scaled.
        if (av_frame_get_buffer(picture_, 0) < 0)
            return fail();
        converter_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height,
                                    AV_PIX_FMT_YUVA444P10LE, SWS_POINT, nullptr, nullptr, nullptr);
        if (!converter_)
            return fail();
        // Full-range RGB into limited-range BT.709, as the encoder is told.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The source is marked full range (1) and the result limited range (0). The last three
        // values are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(converter_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }

    // Opened only after the encoder, canvas and converter are ready, so a failure above does not
    // touch the output path.
    io_ = ufile_open(url.c_str(), UFILE_WRITE);
    if (!io_) {
        last_write_errno_ = errno;
        return fail();
    }
    output_->pb = io_;
    if (avformat_write_header(output_, nullptr) < 0) {
        // The file exists by now, so it is closed first and then removed.
        release_output(false);
        std::remove(output_path_.c_str());
        return false;
    }
    header_written_ = true;

    provider_ = provider;
    start_ms_ = start_ms;
    end_ms_ = end;
    total_ = end_ms_ - start_ms_;
    position_ = 0;
    covered_ms_ = 0;
    past_end_ = false;
    source_failed_ = false;
    first_pending_ = true;
    // INT64_MIN stands for "no picture yet"; the first picture, at pts 0, then passes the order
    // check.
    last_pts_ = INT64_MIN;
    interval_ = 0;
    have_previous_ = false;
    written_.store(0, std::memory_order_relaxed);
    coded_.store(0, std::memory_order_relaxed);
    last_status_ = std::chrono::steady_clock::now();
    // Set before the provider plays, because on_picture_time drops events while it is false.
    started_ = true;

    provider->seek(start_ms_);
    provider->play();
    return true;
}

// ---------------------------------------------------------------------------
// Pictures

void overlay_streamer::on_picture_time(const picture_time_event* e) {
    // Filled in under the lock but fired after its release, so that listeners do not run with the
    // lock held.
    movie_status_event status;
    bool fire = false;
    {
        zos_lock_guard guard(&lock_);
        if (!started_)
            return;
        // A picture exactly at end_ms_ is still written; the first one after it ends the render
        // and is not.
        const bool last = e->end || e->ms > end_ms_;
        if (last) {
            // A read failure counts against the render only when the movie ended before a picture
            // beyond the range was seen.
            if (!e->end)
                past_end_ = true;
            else if (provider_->read_failed() && !past_end_)
                source_failed_ = true;
            provider_->pause();
        } else if (e->ms >= start_ms_) {
            // Pictures before the range are passed over. covered_ms_ moves only when a picture was
            // written, position_ in either case, so progress goes on while the result can still
            // come out short.
            if (write_picture(e->pts)) {
                written_.fetch_add(1, std::memory_order_relaxed);
                covered_ms_ = e->ms - start_ms_;
            }
            position_ = e->ms - start_ms_;
        }
        fire = status_due_locked(&status, last);
        if (last)
            finish_locked();
    }
    if (fire)
        status_events_.fire(&status);
}

void overlay_streamer::on_video_frame(const video_frame_event* e) {
    // The handler owns the event's frame and has to delete it, though only picture times are used
    // here.
    delete e->frame;
}

void overlay_streamer::on_audio_frame(const audio_frame_event* e) {
    delete e->frame;
}

// The last event goes out whatever the time since the one before, with the position at the total
// and state 0.
bool overlay_streamer::status_due_locked(movie_status_event* status, bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - last_status_ < k_status_period)
        return false;
    last_status_ = now;
    status->position = last ? total_ : position_;
    status->total = total_;
    status->state = last ? 0 : 1;
    return true;
}

bool overlay_streamer::write_picture(int64_t source_pts) {
    if (first_pending_) {
        first_pts_ = source_pts;
        first_pending_ = false;
    }
    // The output starts at 0: with source times 90000 and 91001, the pictures get 0 and 1001.
    const int64_t pts = source_pts - first_pts_;
    if (pts <= last_pts_)
        return false; // a picture that would not come after the one before
    // Skipped for the first picture, where subtracting INT64_MIN would overflow.
    if (last_pts_ != INT64_MIN)
        interval_ = pts - last_pts_;
    last_pts_ = pts;

    // The widgets draw what the values say (a text widget's peak too is
    // one of the values seen): with the values of the picture before, the
    // picture is that one. Other values may still draw the same (a slot no
    // widget shows), which the canvas itself tells.
    const overlay_values values = combiner_->values();
    const bool same_values =
        have_previous_ && std::memcmp(&values, &shown_values_, sizeof values) == 0;
    const size_t bytes = shown_.size();
    if (!same_values) {
        // Zero bytes are fully transparent; without clearing, the widgets would be drawn over the
        // previous picture.
        std::memset(canvas_->pixels, 0, bytes);
        combiner_->compose(canvas_);
        shown_values_ = values;
    }
    if (have_previous_ &&
        (same_values || std::memcmp(canvas_->pixels, shown_.data(), bytes) == 0)) {
        // The same picture as the one before: its packet again.
        if (av_packet_ref(packet_, previous_) < 0)
            return false;
        // The new reference carries the earlier picture's times, so they are replaced. previous_
        // itself is not changed and can be repeated again.
        packet_->pts = packet_->dts = pts;
        return write_packet(packet_);
    }
    std::memcpy(shown_.data(), canvas_->pixels, bytes);
    return code_canvas(pts);
}

bool overlay_streamer::code_canvas(int64_t pts) {
    if (converter_) {
        // The encoder may still hold the buffer of the picture before; this gives the frame a
        // buffer of its own before it is overwritten.
        if (av_frame_make_writable(picture_) < 0)
            return false;
        const uint8_t* rgba[4] = {static_cast<const uint8_t*>(canvas_->pixels), nullptr, nullptr,
                                  nullptr};
        const int pitch[4] = {canvas_->pitch, 0, 0, 0};
        sws_scale(converter_, rgba, pitch, 0, canvas_->h, picture_->data, picture_->linesize);
    } else {
        // PNG takes the canvas as it is (the encoder copies it).
        picture_->data[0] = static_cast<uint8_t*>(canvas_->pixels);
        picture_->linesize[0] = canvas_->pitch;
    }
    picture_->pts = pts;
    // Cleared before encoding because shown_ already holds the new canvas while previous_ still
    // has the old packet. If encoding fails, a matching next picture would otherwise repeat the
    // wrong one.
    have_previous_ = false;
    if (avcodec_send_frame(encoder_, picture_) < 0)
        return false;
    coded_.fetch_add(1, std::memory_order_relaxed);
    bool written = false;
    while (avcodec_receive_packet(encoder_, packet_) >= 0) {
        // Kept for the pictures after it that look the same; only when it
        // is this picture's own (an encoder without delay).
        if (packet_->pts == pts) {
            // The reference is taken before write_packet, which empties the packet it is given.
            av_packet_unref(previous_);
            have_previous_ = av_packet_ref(previous_, packet_) >= 0;
        }
        written = write_packet(packet_) || written;
    }
    return written;
}

// Writes a packet in the encoder's time base and lets go of it.
bool overlay_streamer::write_packet(AVPacket* packet) {
    packet->stream_index = stream_->index;
    packet->dts = packet->pts;
    // The duration is the distance from the picture before. The first picture has none and takes
    // the nominal interval: 33.37 ms become 33367 microseconds, or 1001 ticks of 1/30000.
    if (interval_ > 0)
        packet->duration = interval_;
    else if (picture_interval_ms_ > 0)
        packet->duration = av_rescale_q(static_cast<int64_t>(picture_interval_ms_ * 1000 + 0.5),
                                        AVRational{1, 1000000}, time_base_);
    // Writing the header may have changed the stream's time base, so it is read from the stream
    // here.
    av_packet_rescale_ts(packet, time_base_, stream_->time_base);
    const bool ok = av_write_frame(output_, packet) >= 0;
    // One failed write marks the whole output as failed, even if later ones succeed.
    if (!ok)
        output_ok_ = false;
    av_packet_unref(packet);
    return ok;
}

// ---------------------------------------------------------------------------
// Finish, cancel

void overlay_streamer::finish() {
    zos_lock_guard guard(&lock_);
    finish_locked();
}

// The caller holds the lock. Without a running render this returns at once, so a repeated call
// keeps the recorded result.
void overlay_streamer::finish_locked() {
    if (!started_)
        return;
    started_ = false;
    provider_ = nullptr;
    // A null frame tells the encoder that no more pictures come, and the loop then writes the
    // packets it still holds.
    if (encoder_ && avcodec_send_frame(encoder_, nullptr) >= 0)
        while (avcodec_receive_packet(encoder_, packet_) >= 0)
            write_packet(packet_);
    // The result is judged only after the file is closed, since closing can fail as well.
    last_result_ = result_locked(release_output(true));
    last_covered_ms_ = covered_ms_;
    last_write_errno_ = last_result_ == OUTPUT_WRITE_FAILED ? write_errno_ : 0;
    combiner_ = nullptr;
}

output_result overlay_streamer::result_locked(bool closed_ok) const {
    if (!closed_ok)
        return OUTPUT_WRITE_FAILED;
    if (source_failed_)
        return OUTPUT_READ_FAILED;
    // As ffmpeg_streamer: pictures reach into the range's last second.
    const double slack = std::min(1000.0, std::max(total_ / 2, picture_interval_ms_));
    if (written_.load(std::memory_order_relaxed) == 0 || covered_ms_ + slack < total_)
        return OUTPUT_SHORT;
    return OUTPUT_COMPLETE;
}

bool overlay_streamer::release_output(bool write_trailer) {
    bool ok = output_ok_;
    // The trailer goes through output_->pb, so it has to be written before the file is closed
    // below. The call stands before "&& ok" so that it runs even after a failed write.
    if (output_ && header_written_ && write_trailer)
        ok = av_write_trailer(output_) >= 0 && ok;
    header_written_ = false;
    avcodec_free_context(&encoder_);
    // For PNG the frame only points at the canvas's pixels and does not own them; SDL_FreeSurface
    // releases those.
    av_frame_free(&picture_);
    sws_freeContext(converter_);
    converter_ = nullptr;
    if (canvas_) {
        SDL_FreeSurface(canvas_);
        canvas_ = nullptr;
    }
    av_packet_unref(previous_);
    have_previous_ = false;
    if (io_) {
        if (output_)
            output_->pb = nullptr;
        const int closed = ufile_close(&io_);
        // Closing reports a negative FFmpeg code, which is turned back into the system's error
        // number; an earlier error is kept.
        if (closed < 0 && write_errno_ == 0)
            write_errno_ = AVUNERROR(closed);
        ok = closed == 0 && ok;
    }
    avformat_free_context(output_);
    output_ = nullptr;
    stream_ = nullptr;
    // Without a trailer the answer is false, whatever the writes did.
    return write_trailer && ok;
}

// Closes the file through the normal finish, then removes it and clears the result. A render that
// has already finished keeps its file and its result.
void overlay_streamer::cancel() {
    zos_lock_guard guard(&lock_);
    if (!started_)
        return;
    if (provider_ && provider_->is_running())
        provider_->pause();
    finish_locked();
    std::remove(output_path_.c_str());
    last_result_ = OUTPUT_NONE;
}
