#include "gop_encoder.h"

#include "video_frame.h"
#include "zos/zos.h"

#include <algorithm>
#include <pthread.h>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/intreadwrite.h>
}

struct gop_encoder::group {
    std::vector<AVFrame*> pictures;
    // What was drawn on each picture while a decoder still shared it (null:
    // nothing), put together with it by the worker that codes it.
    std::vector<std::unique_ptr<picture_patches>> patches;
    // What each picture's packet lasts, by the picture's pts.
    std::vector<std::pair<int64_t, int64_t>> durations;
    std::vector<AVPacket*> packets;
    bool explicit_quality = false; // the pictures carry their Lagrange factors
    bool done = false;             // (mutex_)
    bool ok = true;

    ~group() {
        for (AVFrame*& f : pictures)
            av_frame_free(&f);
        for (AVPacket*& p : packets)
            av_packet_free(&p);
    }
};

bool reference_bare_picture(AVFrame* dst, const AVFrame* src) {
    av_frame_unref(dst);
    if (!src || !src->buf[0])
        return false;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && src->buf[i]; ++i) {
        dst->buf[i] = av_buffer_ref(src->buf[i]);
        if (!dst->buf[i]) {
            av_frame_unref(dst);
            return false;
        }
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        dst->data[i] = src->data[i];
        dst->linesize[i] = src->linesize[i];
    }
    dst->extended_data = dst->data;
    dst->format = src->format;
    dst->width = src->width;
    dst->height = src->height;
    return true;
}

AVCodecContext* open_encoder_like(const AVCodecContext* model, bool explicit_quality) {
    if (!model || !model->codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(model->codec);
    if (!c)
        return nullptr;
    c->codec_id = model->codec_id;
    c->width = model->width;
    c->height = model->height;
    c->pix_fmt = model->pix_fmt;
    c->sample_aspect_ratio = model->sample_aspect_ratio;
    c->bit_rate = model->bit_rate;
    c->bit_rate_tolerance = model->bit_rate_tolerance;
    c->rc_max_rate = model->rc_max_rate;
    c->rc_min_rate = model->rc_min_rate;
    c->rc_buffer_size = model->rc_buffer_size;
    c->time_base = model->time_base;
    c->framerate = model->framerate;
    c->gop_size = model->gop_size;
    c->qmin = model->qmin;
    c->qmax = model->qmax;
    c->max_qdiff = model->max_qdiff;
    c->i_quant_factor = model->i_quant_factor;
    c->i_quant_offset = model->i_quant_offset;
    c->global_quality = model->global_quality;
    c->max_b_frames = model->max_b_frames;
    c->flags = model->flags;
    if (explicit_quality)
        c->flags |= AV_CODEC_FLAG_QSCALE;
    c->flags2 = model->flags2;
    c->strict_std_compliance = model->strict_std_compliance;
    c->color_range = model->color_range;
    c->colorspace = model->colorspace;
    c->color_primaries = model->color_primaries;
    c->color_trc = model->color_trc;
    // Its group is the worker's whole work: slice threads on top would only
    // compete with the other workers for the cores.
    c->thread_count = 1;
    if (avcodec_open2(c, model->codec, nullptr) < 0)
        avcodec_free_context(&c);
    return c;
}

int gop_encoder::default_workers() {
    return std::clamp(static_cast<int>(zos_usable_cores()), 1, MAX_WORKERS);
}

gop_encoder::gop_encoder(open_function open, write_function write, int gop_size, int workers,
                         std::unique_ptr<group_rate_control> rate)
    : open_(std::move(open)), write_(std::move(write)), gop_size_(std::max(1, gop_size)),
      rate_(std::move(rate)) {
    const int n = std::clamp(workers, 1, MAX_WORKERS);
    max_in_flight_ = n + GOPS_WAITING;
    threads_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        threads_.emplace_back([this] { worker_loop(); });
        pthread_setname_np(threads_.back().native_handle(), "gop-encode");
    }
}

gop_encoder::~gop_encoder() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

bool gop_encoder::add(const AVFrame* picture, int64_t duration,
                      std::unique_ptr<picture_patches> patches) {
    if (failed())
        return false;
    AVFrame* ref = av_frame_alloc();
    if (!ref || !reference_bare_picture(ref, picture)) {
        av_frame_free(&ref);
        return false;
    }
    ref->pts = picture->pts;
    if (!filling_)
        filling_ = std::make_shared<group>();
    filling_->pictures.push_back(ref);
    filling_->patches.push_back(patches && !patches->empty() ? std::move(patches) : nullptr);
    filling_->durations.emplace_back(picture->pts, duration);
    if (static_cast<int>(filling_->pictures.size()) >= gop_size_)
        submit();
    write_done(static_cast<size_t>(max_in_flight_));
    return !failed();
}

bool gop_encoder::finish() {
    if (filling_ && !filling_->pictures.empty())
        submit();
    filling_.reset();
    write_done(1);
    return !failed();
}

void gop_encoder::submit() {
    if (rate_) {
        // The plan takes the coded sizes of the groups up to needed_before
        // alone: whatever else is done by now depends on the workers.
        const int64_t needed = group_rate_control::needed_before(submitted_);
        while (written_ <= needed && !in_flight_.empty())
            write_head();
        std::vector<int64_t> pts;
        pts.reserve(filling_->pictures.size());
        for (const AVFrame* f : filling_->pictures)
            pts.push_back(f->pts);
        const std::vector<int> lambdas = rate_->plan(pts);
        filling_->explicit_quality = !lambdas.empty();
        for (size_t i = 0; i < lambdas.size() && i < filling_->pictures.size(); ++i)
            filling_->pictures[i]->quality = lambdas[i];
    }
    ++submitted_;
    in_flight_.push_back(filling_);
    peak_in_flight_ = std::max(peak_in_flight_, static_cast<int>(in_flight_.size()));
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(std::move(filling_));
    }
    work_ready_.notify_one();
    filling_.reset();
}

// Writes the groups at the head that are done; waits for the oldest while
// limit or more are in flight (limit 1: until none is).
void gop_encoder::write_done(size_t limit) {
    while (!in_flight_.empty()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (in_flight_.size() < limit && !in_flight_.front()->done)
                return;
        }
        write_head();
    }
}

void gop_encoder::write_head() {
    std::shared_ptr<group> head = in_flight_.front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        group_done_.wait(lock, [&] { return head->done; });
    }
    in_flight_.pop_front();
    ++written_;
    if (!head->ok)
        failed_.store(true, std::memory_order_release);
    std::vector<group_rate_control::coded_picture> coded;
    coded.reserve(head->packets.size());
    for (AVPacket* p : head->packets) {
        // The encoder tells the Lagrange factor it coded with (its own rate
        // control's, in the first group).
        size_t size = 0;
        const uint8_t* stats = av_packet_get_side_data(p, AV_PKT_DATA_QUALITY_STATS, &size);
        int lambda = 0;
        if (stats && size >= 4)
            lambda = static_cast<int>(AV_RL32(stats));
        coded.push_back({static_cast<int64_t>(p->size) * 8, lambda});
        if (!failed() && !write_(p))
            failed_.store(true, std::memory_order_release);
    }
    if (rate_)
        rate_->report(coded);
}

void gop_encoder::worker_loop() {
    for (;;) {
        std::shared_ptr<group> g;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            g = std::move(queue_.front());
            queue_.pop_front();
        }
        encode(g.get());
        {
            // The group is let go of here, so that the producer, which
            // holds it until it is written, frees it: the pictures' last
            // references (shared with the decoder's) and the packets go on
            // the producer's side of this lock, after everything read here.
            std::lock_guard<std::mutex> guard(mutex_);
            g->done = true;
            g.reset();
        }
        group_done_.notify_all();
    }
}

void gop_encoder::encode(group* g) {
    AVCodecContext* c = failed() ? nullptr : open_(g->explicit_quality);
    if (!c) {
        g->ok = false;
        return;
    }
    auto receive = [&]() {
        for (;;) {
            AVPacket* p = av_packet_alloc();
            const int ret = p ? avcodec_receive_packet(c, p) : AVERROR(ENOMEM);
            if (ret < 0) {
                av_packet_free(&p);
                return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
            }
            if (p->duration <= 0)
                for (const auto& [pts, duration] : g->durations)
                    if (pts == p->pts) {
                        p->duration = duration;
                        break;
                    }
            g->packets.push_back(p);
        }
    };
    for (size_t i = 0; i < g->pictures.size(); ++i) {
        AVFrame* f = g->pictures[i];
        // The copy with the drawing in is this worker's; the decoder's picture
        // stays in the group, to be let go of by the producer.
        AVFrame* drawn = g->patches[i] ? g->patches[i]->apply(f) : nullptr;
        if (drawn) {
            drawn->pts = f->pts;
            drawn->quality = f->quality;
        }
        const bool sent =
            (!g->patches[i] || drawn) && avcodec_send_frame(c, drawn ? drawn : f) >= 0;
        av_frame_free(&drawn);
        if (!sent || !receive()) {
            g->ok = false;
            break;
        }
    }
    if (g->ok && (avcodec_send_frame(c, nullptr) < 0 || !receive()))
        g->ok = false;
    avcodec_free_context(&c);
}
