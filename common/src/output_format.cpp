/*
 * Keeps the words for each output format and builds the FFmpeg encoders, already opened, for the
 * web and overlay formats. The word lookups read one table, so a format's name, label and
 * extension stay together. For sound, push lines incoming samples up with the time already
 * covered, append converts them into a single reused frame, and send passes that frame to the sink
 * once it is full. After the last push the caller has to call flush, because the destructor drops
 * whatever still waits in the frame.
 */
#include "output_format.h"

#include "video_frame.h"

#include <algorithm>
#include <charconv>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace {

constexpr const char* k_mp4_preset = "veryfast";
constexpr int64_t k_mp4_sound_bit_rate = 128000;

struct format_words {
    output_format format;
    const char* name;
    const char* label;
    const char* extension;
};

// The first row also answers for a value that has no row of its own, so camera has to stay first.
constexpr format_words k_words[] = {
    {output_format::camera, "camera", "Camera movie (.mov)", "mov"},
    {output_format::mp4, "mp4", "Web video, H.264 (.mp4)", "mp4"},
    {output_format::overlay, "overlay", "Overlay for editors, ProRes 4444 (.mov)", "mov"},
    {output_format::overlay_png, "overlay-png", "Overlay for editors, PNG (.mov)", "mov"},
};

const format_words& words_of(output_format format) {
    for (const format_words& w : k_words)
        if (w.format == format)
            return w;
    return k_words[0];
}

} // namespace

const char* output_format_name(output_format format) {
    return words_of(format).name;
}

// The match is exact and case-sensitive: "MP4" or "mp4 " is refused.
bool parse_output_format(std::string_view text, output_format* format) {
    for (const format_words& w : k_words)
        if (text == w.name) {
            *format = w.format;
            return true;
        }
    return false;
}

const char* output_format_label(output_format format) {
    return words_of(format).label;
}

const char* output_format_extension(output_format format) {
    return words_of(format).extension;
}

bool output_format_is_overlay(output_format format) {
    return format == output_format::overlay || format == output_format::overlay_png;
}

bool parse_output_crf(std::string_view text, int* crf) {
    int value = 0;
    // from_chars skips no spaces and stops at the first character that does not fit, so the end
    // pointer refuses "20x" and "20.5". Empty or overflowing text sets ec, and "-1" parses but
    // fails the range.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value < OUTPUT_MP4_CRF_MIN ||
        value > OUTPUT_MP4_CRF_MAX)
        return false;
    *crf = value;
    return true;
}

AVCodecContext* open_mp4_video_encoder(int width, int height, AVRational time_base,
                                       AVRational frame_rate, int crf, AVRational sample_aspect) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c)
        return nullptr;
    c->width = width;
    c->height = height;
    c->pix_fmt = VIDEO_FRAME_PIXEL_FORMAT; // yuv420p, what browsers decode
    c->time_base = time_base;
    // An unknown rate (0/1) fails this test and leaves the encoder's own default in place.
    if (frame_rate.num > 0 && frame_rate.den > 0)
        c->framerate = frame_rate;
    // Non-square pixels stay non-square (written into the stream's VUI).
    if (sample_aspect.num > 0 && sample_aspect.den > 0)
        c->sample_aspect_ratio = sample_aspect;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the mp4 muxer wants it in the header
    // Frame threads, one a core, as the ffmpeg program takes them.
    c->thread_count = 0;
    // Preset and crf are libx264's private options, read when the encoder opens, so they have to
    // be set before avcodec_open2.
    av_opt_set(c->priv_data, "preset", k_mp4_preset, 0);
    av_opt_set_double(c->priv_data, "crf", crf, 0);
    // avcodec_free_context also sets c to null, so the return below reports the failure. The other
    // two encoders rely on the same thing.
    if (avcodec_open2(c, codec, nullptr) < 0)
        avcodec_free_context(&c);
    return c;
}

AVCodecContext* open_mp4_sound_encoder(int sample_rate, int channels) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c)
        return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sample_rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = k_mp4_sound_bit_rate;
    // One tick is one sample, the unit in which sound_packer stamps its frames.
    c->time_base = AVRational{1, sample_rate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        avcodec_free_context(&c);
    return c;
}

void mp4_muxer_options(AVDictionary** options) {
    av_dict_set(options, "movflags", "+faststart", 0);
}

// The encoder and the pictures sent to it both take their format from here, so the two cannot
// drift apart.
int overlay_pixel_format(output_format format) {
    return format == output_format::overlay_png ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUVA444P10LE;
}

AVCodecContext* open_overlay_encoder(output_format format, int width, int height,
                                     AVRational time_base) {
    if (!output_format_is_overlay(format))
        return nullptr;
    const bool png = format == output_format::overlay_png;
    const AVCodec* codec =
        png ? avcodec_find_encoder(AV_CODEC_ID_PNG) : avcodec_find_encoder_by_name("prores_ks");
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c)
        return nullptr;
    c->width = width;
    c->height = height;
    c->pix_fmt = static_cast<AVPixelFormat>(overlay_pixel_format(format));
    c->time_base = time_base;
    // Slice threads code one picture with all cores and give its packet
    // back at once; frame threads would hold pictures back.
    c->thread_count = png ? 1 : 0;
    c->thread_type = FF_THREAD_SLICE;
#if defined(__SANITIZE_THREAD__)
    // FFmpeg's slice threads hand their work back through atomics inside
    // libavutil, which is not built with the thread sanitizer: it reports
    // races and lock misuse within FFmpeg there. A sanitized build codes
    // each picture on one thread; our own threads are what it checks.
    c->thread_count = 1;
#endif
    // These tags only label the stream and convert nothing: the pictures sent in must already be
    // limited-range BT.709.
    if (!png) {
        av_opt_set(c->priv_data, "profile", "4444", 0);
        // What overlay_streamer converts the overlay's RGB into.
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    if (avcodec_open2(c, codec, nullptr) < 0)
        avcodec_free_context(&c);
    return c;
}

// ---------------------------------------------------------------------------
// sound_packer

sound_packer::sound_packer(const AVCodecContext* encoder, frame_sink sink)
    : sink_(std::move(sink)), channels_(encoder->ch_layout.nb_channels),
      frame_size_(encoder->frame_size > 0 ? encoder->frame_size : 1024),
      rate_(encoder->sample_rate) {
    // The encoder must be open by now, since opening it sets frame_size; 1024 stands in when it
    // reports none. If the buffer cannot be had, av_frame_free leaves frame_ null, and push and
    // flush then do nothing.
    frame_ = av_frame_alloc();
    frame_->format = encoder->sample_fmt;
    frame_->sample_rate = rate_;
    frame_->nb_samples = frame_size_;
    av_channel_layout_copy(&frame_->ch_layout, &encoder->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0)
        av_frame_free(&frame_);
}

sound_packer::~sound_packer() {
    av_frame_free(&frame_);
}

// Example: 1000 samples at pts 5000 move next_pts_ to 6000. Then 500 samples at 5900 overlap by
// 100, so 400 are taken and next_pts_ is 6400. A push at 6700 first gets 300 samples of silence.
void sound_packer::push(const int16_t* samples, int count, int64_t pts) {
    if (!frame_ || count <= 0)
        return;
    // The first push sets the starting time, so a late start is not taken for a gap.
    if (!timed_) {
        timed_ = true;
        next_pts_ = pts;
    }
    const int64_t gap = pts - next_pts_;
    if (gap < 0) {
        // Overlapping what was taken already: only the rest is new.
        const int64_t skip = std::min<int64_t>(-gap, count);
        // The samples are interleaved, so skipping one moment in time means stepping over one
        // value per channel.
        samples += skip * channels_;
        count -= static_cast<int>(skip);
        if (count <= 0)
            return;
    } else if (gap > 0 && gap <= max_gap_seconds * rate_) {
        // A hole in the source's sound: silence keeps what follows in step.
        const std::vector<int16_t> silence(
            static_cast<size_t>(std::min<int64_t>(gap, frame_size_)) * channels_);
        // The silence buffer holds at most one frame and is used repeatedly: a gap of 2500 with
        // frames of 1024 goes in as 1024, 1024 and 452. append moves next_pts_ along, so it ends
        // exactly at pts.
        for (int64_t left = gap; left > 0;) {
            const int n = static_cast<int>(std::min<int64_t>(left, frame_size_));
            append(silence.data(), n);
            left -= n;
        }
    } else if (gap > 0) {
        // Too long to fill: the frames start afresh at the new time.
        flush();
        // Set only after the flush, because send works out the waiting samples' pts from the old
        // next_pts_.
        next_pts_ = pts;
    }
    append(samples, count);
}

void sound_packer::append(const int16_t* samples, int count) {
    while (count > 0) {
        // The sink's encoder may still hold a reference to the last frame's buffer. This call then
        // gives the frame a buffer of its own instead of overwriting sound not yet coded.
        if (av_frame_make_writable(frame_) < 0)
            return;
        const int n = std::min(count, frame_size_ - filled_);
        for (int ch = 0; ch < channels_; ++ch) {
            // Planar sound has one plane per channel, so the interleaved input is taken apart
            // here. Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
            float* out = reinterpret_cast<float*>(frame_->extended_data[ch]) + filled_;
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<float>(samples[i * channels_ + ch]) / 32768.0f;
        }
        samples += static_cast<ptrdiff_t>(n) * channels_;
        count -= n;
        filled_ += n;
        next_pts_ += n;
        if (filled_ == frame_size_)
            send(filled_);
    }
}

void sound_packer::send(int count) {
    frame_->nb_samples = count;
    // next_pts_ already counts the samples in the frame: 1024 samples starting at 5000 leave it at
    // 6024, and the frame is stamped 5000.
    frame_->pts = next_pts_ - count;
    sink_(frame_);
    // A flush may have shortened the frame. The full size has to be back before the next append,
    // since av_frame_make_writable sizes a new buffer by nb_samples.
    frame_->nb_samples = frame_size_;
    filled_ = 0;
}

// With nothing waiting this sends nothing, so a second call does no harm. The timing is kept, and
// a later push carries on from it.
void sound_packer::flush() {
    if (frame_ && filled_ > 0)
        send(filled_);
}
