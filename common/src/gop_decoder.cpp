#include "gop_decoder.h"

#include "video_frame.h"
#include "zos/zos.h"

#include <algorithm>
#include <pthread.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

struct gop_decoder::group {
    std::vector<AVPacket*> packets; // (mutex_) appended by the owner
    bool closed = false;            // (mutex_) no more packets come
    std::deque<AVFrame*> pictures;  // (mutex_) decoded, not yet received
    size_t held_bytes = 0;          // (mutex_) of those pictures
    bool done = false;              // (mutex_) every picture is in pictures

    ~group() {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
        for (AVFrame*& f : pictures)
            av_frame_free(&f);
    }
};

namespace {

size_t picture_bytes(const AVFrame* f) {
    const int n =
        av_image_get_buffer_size(static_cast<AVPixelFormat>(f->format), f->width, f->height, 1);
    return n > 0 ? static_cast<size_t>(n) : 1;
}

// Decodes 4:2:0 pictures into planes of the strides the render's encoder
// keeps its own pictures in: a picture nobody else refers to any more is
// then coded where it lies, not copied into the encoder first. Anything the
// decoder's alignment would not allow gets its default planes.
int encoder_shaped_buffer(AVCodecContext* c, AVFrame* f, int flags) {
    if (f->format != AV_PIX_FMT_YUV420P || !(c->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_buffer2(c, f, flags);
    int w = f->width, h = f->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(c, &w, &h, align);
    int32_t luma = 0, chroma = 0;
    video_frame::encoder_strides(f->width, &luma, &chroma);
    const int32_t strides[3] = {luma, chroma, chroma};
    for (int i = 0; i < 3; ++i)
        if (align[i] <= 0 || strides[i] % align[i] != 0)
            return avcodec_default_get_buffer2(c, f, flags);
    if (luma < w || chroma < (w + 1) / 2)
        return avcodec_default_get_buffer2(c, f, flags);
    const int rows[3] = {h, (h + 1) / 2, (h + 1) / 2};
    for (int i = 0; i < 3; ++i) {
        // The slack libavcodec gives its own planes, for its vector loads
        // (16 bytes and its widest alignment).
        f->buf[i] = video_frame::pooled_plane(static_cast<size_t>(strides[i]) * rows[i] + 16 + 64);
        if (!f->buf[i]) {
            av_frame_unref(f);
            return AVERROR(ENOMEM);
        }
        f->data[i] = f->buf[i]->data;
        f->linesize[i] = strides[i];
    }
    f->extended_data = f->data;
    return 0;
}

AVCodecContext* open_single_thread_decoder(const AVCodecParameters* par, AVRational time_base) {
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c)
        return nullptr;
    if (avcodec_parameters_to_context(c, par) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    c->pkt_timebase = time_base;
    // The group is the worker's whole work; threads of its own would only
    // hand pictures about again.
    c->thread_count = 1;
    // No frame threads either: libavcodec takes a picture allocator of ours
    // for one that frame threads would call (and warns) unless told so.
    c->thread_type = FF_THREAD_SLICE;
    c->get_buffer2 = encoder_shaped_buffer;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

} // namespace

int gop_decoder::default_workers() {
    const int cores = zos_usable_cores();
    // On one core nothing runs beside: a picture the provider's own decoder
    // gives just before it is coded is still in the cache, where one a
    // worker decoded ahead is read from memory again (a fifth more time
    // for the render of a 720p recording).
    if (cores < 2)
        return 0;
    return std::clamp(cores / 3, 1, MAX_WORKERS);
}

bool gop_decoder::suits(const AVCodecParameters* par) {
    return par && par->codec_type == AVMEDIA_TYPE_VIDEO && par->video_delay == 0 &&
           par->extradata_size > 0;
}

gop_decoder::gop_decoder(const AVCodecParameters* par, AVRational time_base, int workers) {
    par_ = avcodec_parameters_alloc();
    if (!par_ || avcodec_parameters_copy(par_, par) < 0) {
        ok_ = false;
        return;
    }
    workers = std::clamp(workers, 1, MAX_WORKERS);
    // Opened here, so that a codec that cannot be decoded is known at once.
    std::vector<AVCodecContext*> decoders;
    for (int i = 0; i < workers; ++i) {
        AVCodecContext* c = open_single_thread_decoder(par_, time_base);
        if (!c) {
            for (AVCodecContext*& d : decoders)
                avcodec_free_context(&d);
            ok_ = false;
            return;
        }
        decoders.push_back(c);
    }
    max_in_flight_ = workers * MAX_GROUPS_IN_FLIGHT_PER_WORKER;
    threads_.reserve(decoders.size());
    for (AVCodecContext* c : decoders) {
        threads_.emplace_back([this, c] {
            AVCodecContext* decoder = c;
            worker_loop(decoder);
            avcodec_free_context(&decoder);
        });
        pthread_setname_np(threads_.back().native_handle(), "gop-decode");
    }
}

gop_decoder::~gop_decoder() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    avcodec_parameters_free(&par_);
}

int gop_decoder::send(const AVPacket* pkt) {
    if (!ok_)
        return AVERROR(EINVAL);
    if (ended_)
        return AVERROR_EOF;
    if (!pkt) {
        ended_ = true;
        close_filling();
        return 0;
    }
    if (!single_ && pkt->pts != AV_NOPTS_VALUE) {
        // Pictures that come in another order than they are shown: one
        // shown before a key frame may refer to the group before it, so
        // groups no longer stand apart.
        if (last_pts_ != INT64_MIN && pkt->pts < last_pts_)
            single_ = true;
        last_pts_ = pkt->pts;
    }
    const bool starts_group = !filling_ || ((pkt->flags & AV_PKT_FLAG_KEY) && !single_);
    if (starts_group) {
        close_filling();
        std::lock_guard<std::mutex> guard(mutex_);
        if (static_cast<int>(in_flight_.size()) >= max_in_flight_)
            return AVERROR(EAGAIN);
    }
    AVPacket* ref = av_packet_clone(pkt);
    if (!ref)
        return AVERROR(ENOMEM);
    if (starts_group)
        start_group();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        filling_->packets.push_back(ref);
    }
    work_.notify_all();
    return 0;
}

void gop_decoder::start_group() {
    filling_ = std::make_shared<group>();
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(filling_);
    in_flight_.push_back(filling_);
    peak_in_flight_ = std::max(peak_in_flight_, static_cast<int>(in_flight_.size()));
}

void gop_decoder::close_filling() {
    if (!filling_)
        return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        filling_->closed = true;
    }
    filling_.reset();
    work_.notify_all();
}

int gop_decoder::receive(AVFrame* out, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (in_flight_.empty())
            return ended_ ? AVERROR_EOF : AVERROR(EAGAIN);
        group& head = *in_flight_.front();
        if (!head.pictures.empty()) {
            AVFrame* f = head.pictures.front();
            head.pictures.pop_front();
            head.held_bytes -= std::min(head.held_bytes, picture_bytes(f));
            lock.unlock();
            av_frame_unref(out);
            av_frame_move_ref(out, f);
            av_frame_free(&f);
            return 0;
        }
        if (head.done) {
            in_flight_.pop_front();
            // The next group is the oldest now: its worker may go on.
            room_.notify_all();
            if (wait)
                return AVERROR(EAGAIN);
            continue;
        }
        if (!wait)
            return AVERROR(EAGAIN);
        pictures_.wait(lock);
    }
}

bool gop_decoder::drained() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ended_ && in_flight_.empty();
}

void gop_decoder::worker_loop(AVCodecContext* decoder) {
    for (;;) {
        std::shared_ptr<group> g;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            g = queue_.front();
            queue_.pop_front();
        }
        decode(*g, decoder);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            g->done = true;
        }
        pictures_.notify_all();
        // Ready for the next group from its key frame on.
        avcodec_flush_buffers(decoder);
    }
}

void gop_decoder::decode(group& g, AVCodecContext* decoder) {
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return;
    // Takes out what the decoder has: how many pictures, -1 when the
    // decoder stops.
    auto take = [&] {
        int taken = 0;
        while (avcodec_receive_frame(decoder, picture) >= 0) {
            if (!push_picture(g, picture))
                return -1;
            ++taken;
        }
        return taken;
    };
    for (size_t next = 0;;) {
        AVPacket* pkt = nullptr; // once the group is closed and sent: drains the decoder
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || next < g.packets.size() || g.closed; });
            if (stopping_)
                break;
            if (next < g.packets.size())
                pkt = g.packets[next++];
        }
        // A damaged packet is dropped by the decoder, which picks up at the
        // next one, as a decoder on one thread does. One refused while the
        // decoder holds no picture either is lost.
        int taken = 0;
        while (avcodec_send_packet(decoder, pkt) == AVERROR(EAGAIN) && (taken = take()) > 0) {
        }
        if (taken < 0 || take() < 0 || !pkt)
            break;
    }
    av_frame_free(&picture);
}

// Hands a decoded picture to its group (moving it out of picture), first
// waiting while the group is not the oldest and holds its share. False when
// the decoder stops.
bool gop_decoder::push_picture(group& g, AVFrame* picture) {
    AVFrame* f = av_frame_alloc();
    if (!f) {
        av_frame_unref(picture);
        return true;
    }
    av_frame_move_ref(f, picture);
    const size_t bytes = picture_bytes(f);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] {
            return stopping_ || (!in_flight_.empty() && in_flight_.front().get() == &g) ||
                   g.held_bytes + bytes <= BYTES_AHEAD_PER_GROUP || g.pictures.empty();
        });
        if (stopping_) {
            lock.unlock();
            av_frame_free(&f);
            return false;
        }
        g.pictures.push_back(f);
        g.held_bytes += bytes;
    }
    pictures_.notify_all();
    return true;
}
