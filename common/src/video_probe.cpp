#include "video_probe.h"

#include "ufile.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
}

namespace {

// Seeking to the end of a stream that reports no duration steps back this
// many stream time units for every packet of another stream found there,
// and gives up after this many steps.
constexpr int64_t k_end_search_step = 1000;
constexpr int k_end_search_tries = 200;

// Packets read while looking for a key frame before the still is given up:
// far more than a camera's key-frame distance, but a damaged movie full of
// undecodable packets cannot keep the catalogue busy for ever.
constexpr int k_max_still_packets = 4096;

AVCodecContext* open_decoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

video_probe::~video_probe() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&audio_);
    avcodec_free_context(&video_);
    ufile_close_input(&format_);
}

int32_t video_probe::width() const {
    return video_ ? (rotation_ == 90 || rotation_ == 270 ? video_->height : video_->width) : 0;
}
int32_t video_probe::height() const {
    return video_ ? (rotation_ == 90 || rotation_ == 270 ? video_->width : video_->height) : 0;
}

int64_t video_probe::creation_time() const {
    if (!format_)
        return 0;
    // The container's tag, else the video stream's (some writers keep it
    // there only).
    const AVDictionaryEntry* tag = av_dict_get(format_->metadata, "creation_time", nullptr, 0);
    if (!tag && video_index_ >= 0)
        tag = av_dict_get(format_->streams[video_index_]->metadata, "creation_time", nullptr, 0);
    int64_t us = 0;
    // A tag without a zone is local time, one ending in "Z" UTC.
    if (!tag || !tag->value || av_parse_time(&us, tag->value, 0) < 0 || us <= 0)
        return 0;
    return us / 1000000;
}

double video_probe::thumbnail_time_ms(double duration_ms) {
    return duration_ms < 5000 ? duration_ms - 1000 : 5000;
}

bool video_probe::open(const std::string& path) {
    if (format_)
        return false;
    const std::string url = ufile_url(path);
    if (ufile_open_input(&format_, url.c_str()) < 0)
        return false;
    if (avformat_find_stream_info(format_, nullptr) < 0)
        return false;
    // The first video and audio streams, not the ones the library would
    // rate best: the rest of the program reads the same ones.
    int audio_index = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVMediaType type = format_->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && video_index_ < 0)
            video_index_ = int(i);
        if (type == AVMEDIA_TYPE_AUDIO && audio_index < 0)
            audio_index = int(i);
    }
    if (video_index_ < 0)
        return false;
    video_ = open_decoder(format_->streams[video_index_]);
    if (!video_)
        return false;
    rotation_ = stream_display_rotation(format_->streams[video_index_]);
    if (audio_index >= 0) {
        audio_ = open_decoder(format_->streams[audio_index]);
        if (!audio_)
            return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_)
        return false;
    duration_ms_ = find_duration_ms();
    return true;
}

double video_probe::find_duration_ms() {
    const AVStream* st = format_->streams[video_index_];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t us = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
        return double(us) / 1000.0;
    }
    return end_time_ms();
}

double video_probe::end_time_ms() {
    // No duration in the stream: the time stamp of the first video packet
    // found at the end of the file.
    const AVStream* st = format_->streams[video_index_];
    int64_t target = INT64_MAX / 2;
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        target = av_rescale_q(format_->duration, AV_TIME_BASE_Q, st->time_base);
    double result = 0;
    for (int attempt = 0; attempt < k_end_search_tries && target >= 0; ++attempt) {
        if (av_seek_frame(format_, video_index_, target, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        if (av_read_frame(format_, packet_) < 0)
            break;
        const bool video = packet_->stream_index == video_index_;
        const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        av_packet_unref(packet_);
        if (video) {
            if (ts != AV_NOPTS_VALUE)
                result = double(av_rescale_q(ts, st->time_base, AVRational{1, 1000}));
            break;
        }
        target -= k_end_search_step;
    }
    return result;
}

bool video_probe::decode_key_frame(AVFrame* frame) {
    // Send packets and take pictures until a key frame comes out; at the end
    // of the file the decoder is drained for the pictures it still holds.
    bool draining = false;
    for (int packets = 0; packets < k_max_still_packets;) {
        int ret = avcodec_receive_frame(video_, frame);
        if (ret == 0) {
            if (frame->key_frame)
                return true;
            av_frame_unref(frame);
            continue;
        }
        if (ret != AVERROR(EAGAIN) || draining)
            return false;
        ret = av_read_frame(format_, packet_);
        if (ret < 0) {
            draining = true;
            avcodec_send_packet(video_, nullptr);
            continue;
        }
        if (packet_->stream_index == video_index_) {
            ++packets;
            // A damaged packet is passed over; the next may decode.
            avcodec_send_packet(video_, packet_);
        }
        av_packet_unref(packet_);
    }
    return false;
}

std::unique_ptr<rgb_image> video_probe::still(double time_ms, int32_t max_width, int32_t max_height,
                                              double* frame_ms) {
    if (!format_ || !video_)
        return nullptr;
    const double t = std::clamp(time_ms, 0.0, std::max(duration_ms_, 0.0));
    const int64_t us = int64_t(t * 1000.0);
    // Time stamps of the container start where its streams do.
    const int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    if (av_seek_frame(format_, -1, start + us, AVSEEK_FLAG_BACKWARD) < 0)
        return nullptr;
    avcodec_flush_buffers(video_);
    if (!decode_key_frame(frame_))
        return nullptr;

    const AVFrame* shown = rotator_.upright(frame_, rotation_);
    if (!shown) {
        av_frame_unref(frame_);
        return nullptr;
    }
    const int w = shown->width, h = shown->height;
    auto image = std::make_unique<rgb_image>();
    image->width = max_width > 0 ? std::min(w, max_width) : w;
    image->height = max_height > 0 ? std::min(h, max_height) : h;
    if (w <= 0 || h <= 0 ||
        !scaler_.scale(shown->data, shown->linesize, w, h, AVPixelFormat(shown->format),
                       image->width, image->height, &image->pixels)) {
        av_frame_unref(frame_);
        return nullptr;
    }
    if (frame_ms) {
        const AVStream* st = format_->streams[video_index_];
        int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = frame_->pts;
        *frame_ms = ts == AV_NOPTS_VALUE
                        ? 0.0
                        : double(av_rescale_q(ts, st->time_base, AVRational{1, 1000}));
        if (st->start_time != AV_NOPTS_VALUE)
            *frame_ms -= double(av_rescale_q(st->start_time, st->time_base, AVRational{1, 1000}));
    }
    av_frame_unref(frame_);
    return image;
}

std::unique_ptr<video_entry> video_entry::create(const std::string& movie_path) {
    video_probe probe;
    if (!probe.open(movie_path) || !(probe.duration_ms() > 0))
        return nullptr;
    // The thumbnail is kept at the size the tile draws it on this screen, not
    // the movie's: a card of full-HD recordings would otherwise hold 6 MB per
    // recording.
    const int density = thumbnail_density();
    std::unique_ptr<rgb_image> still =
        probe.still(video_probe::thumbnail_time_ms(probe.duration_ms()),
                    density * THUMBNAIL_DRAWN_WIDTH, density * THUMBNAIL_DRAWN_HEIGHT);
    if (!still)
        return nullptr;
    auto entry = std::make_unique<video_entry>();
    entry->set_movie_path(movie_path);
    entry->set_duration_ms(probe.duration_ms());
    entry->set_picture_size(probe.width(), probe.height());
    entry->set_thumbnail(std::move(still));
    int64_t recorded = probe.creation_time();
    if (recorded <= 0) {
        struct stat st {};
        if (::stat(movie_path.c_str(), &st) == 0)
            recorded = int64_t(st.st_mtime);
    }
    entry->set_recorded_time(recorded);
    entry->set_cut(0, int64_t(probe.duration_ms()));
    entry->set_skin("ITA", 0);
    return entry;
}

const rgb_image* video_entry::screenshot() {
    video_probe probe;
    if (probe.open(movie_path_)) {
        const int64_t middle = cut_start_ + (cut_end_ - cut_start_) / 2;
        if (std::unique_ptr<rgb_image> picture = probe.still(double(middle)))
            screenshot_ = std::move(picture);
    }
    return screenshot_.get();
}
