#include "video_clipper.h"

#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "gps_summary.h"
#include "subtitle.h"
#include "ufile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// How often a waiting clip looks at the progress.
constexpr int32_t CLIP_WAIT_POLL_MS = 100;
// Timestamps in different time bases rarely give the same milliseconds:
// a sample and a picture this close count as at the same time.
constexpr double SAME_TIME_MS = 0.5;

double stream_ms(int64_t ts, AVRational tb) {
    return static_cast<double>(ts) * av_q2d(tb) * 1000.0;
}

} // namespace

video_clipper::video_clipper(const char* movie_path, const char* output_path,
                             const char* track_output_path)
    : movie_path_(movie_path ? movie_path : ""), output_path_(output_path ? output_path : ""),
      track_path_(track_output_path ? track_output_path : ""),
      has_track_path_(track_output_path != nullptr && *track_output_path) {
    zos_lock_init(&lock_);
    zgps_init(&parser_);
    streamer_ = new ffmpeg_streamer();
    streamer_->status_events().add_handler(this);
    provider_ = new ffmpeg_movie_provider(ufile_url(movie_path_).c_str());
    // Copying needs the packets only; the decoded pictures and sound would be
    // thrown away by the streamer, so they are not asked for.
    provider_->packet_events().add_handler(streamer_);
    provider_->packet_events().add_handler(this);
}

video_clipper::~video_clipper() {
    provider_->pause();
    provider_->packet_events().remove_handler(streamer_);
    provider_->packet_events().remove_handler(this);
    streamer_->status_events().remove_handler(this);
    delete streamer_; // finishes an open output
    delete provider_;
    zos_lock_destroy(&lock_);
}

int32_t video_clipper::clip(int32_t start_s, int32_t end_s, bool wait) {
    if (!provider_->is_open())
        return -1;
    position_.store(0);
    total_.store(double(end_s) * 1000);
    finished_.store(false);
    start_ms_ = double(start_s) * 1000;
    end_ms_ = double(end_s) * 1000;
    if (!streamer_->start(provider_, ufile_url(output_path_).c_str(), start_ms_, end_ms_, true))
        return -1;
    if (wait) {
        // The range is complete when position reaches total, but the file
        // is whole only once the streamer has written its trailer: wait for
        // its last event, then take its lock once (finish is a no-op on a
        // finished output) so that a close still in progress has ended.
        while (!finished_.load())
            zos_sleep(CLIP_WAIT_POLL_MS);
        streamer_->finish();
    }
    return 0;
}

int32_t video_clipper::duration_s() {
    if (!provider_->is_open())
        return 0;
    const double ms = provider_->duration_ms();
    return ms > 0 ? static_cast<int32_t>(ms / 1000) : 0;
}

void video_clipper::cancel() {
    streamer_->cancel();
    zos_lock_guard guard(&lock_);
    if (track_written_)
        std::remove(track_path_.c_str());
    track_written_ = false;
    track_done_ = true;
    range_done_ = true;
    samples_.clear();
}

void video_clipper::on_movie_status(const movie_status_event* e) {
    position_.store(e->position);
    total_.store(e->total);
    if (e->position > e->total)
        return;
    // The range is complete at position = total; the event that completes
    // the clip is the streamer's last one, once the output is closed and it
    // is known whether it is whole. A packet that reaches the end of the
    // range earlier is not passed on: the sound and text of its last moment
    // are still being read, and the track file is made once the clip is
    // closed, from the pictures it holds.
    const bool ends = e->position >= e->total;
    const bool closed = !streamer_->is_started();
    if (ends && !closed)
        return; // the closing event follows
    uint8_t result = CLIP_COMPLETE;
    if (ends) {
        switch (streamer_->last_result()) {
        case OUTPUT_COMPLETE:
            break;
        case OUTPUT_READ_FAILED:
            result = CLIP_READ_FAILED;
            break;
        case OUTPUT_SHORT:
            result = CLIP_SHORT;
            break;
        default:
            result = CLIP_WRITE_FAILED;
            break;
        }
    }
    clip_summary copy;
    {
        zos_lock_guard guard(&lock_);
        if (ends && !range_done_) {
            // Text arriving after this no longer belongs to the clip: the
            // track file is written and closed and the summary is final.
            range_done_ = true;
            finish_track_locked();
            if (result != CLIP_COMPLETE) {
                // Half a clip is no clip: neither file is left to be sent.
                std::remove(output_path_.c_str());
                if (has_track_path_)
                    std::remove(track_path_.c_str());
                track_written_ = false;
            }
        }
        copy = summary_;
    }
    if (ends)
        finished_.store(true);
    clipper_status_event status;
    status.position = e->position;
    status.total = e->total;
    status.summary = &copy;
    status.result = result;
    status_events.fire(&status);
}

void video_clipper::on_av_packet(const av_packet_event* e) {
    if (e->stream_type != MEDIA_STREAM_DATA || !e->packet)
        return;
    const AVStream* data = provider_->stream(MEDIA_STREAM_DATA);
    if (!data)
        return;
    const AVPacket* pkt = e->packet;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE)
        return;
    // Since the movie's start, as the streamer counts the pictures.
    const double ms = stream_ms(ts, data->time_base) - provider_->origin_ms();
    // Text after the range is never shown with a picture of the clip.
    if (ms > end_ms_ + SAME_TIME_MS)
        return;
    char text[GPS_EVENT_TEXT_MAX + 1];
    const int32_t n =
        subtitle_sample_text(pkt->data, static_cast<size_t>(pkt->size), text, sizeof text);
    if (n < 0)
        return;
    zos_lock_guard guard(&lock_);
    if (range_done_)
        return;
    // Only the latest sample before the range can be the one shown with its
    // first picture; earlier ones (the seek lands on the key frame before
    // the start) are dropped at once.
    if (ms < start_ms_ && !samples_.empty() && samples_.back().ms < start_ms_ &&
        samples_.back().ms <= ms)
        samples_.pop_back();
    samples_.push_back(
        text_sample{ms, pkt->duration > 0 ? stream_ms(pkt->duration, data->time_base) : 0.0,
                    std::string(text, static_cast<size_t>(n))});
}

void video_clipper::finish_track_locked() {
    double first = 0, last = 0;
    const bool span = streamer_->copied_picture_span(&first, &last);
    if (span) {
        have_span_ = true;
        span_first_ms_ = first;
        span_last_ms_ = last;
    }
    // The samples shown with the clip's pictures: the one in effect at the
    // first picture, then every one that begins up to the last picture.
    std::stable_sort(samples_.begin(), samples_.end(),
                     [](const text_sample& a, const text_sample& b) { return a.ms < b.ms; });
    std::vector<const text_sample*> shown;
    if (span) {
        const text_sample* in_effect = nullptr;
        for (const text_sample& t : samples_) {
            if (t.ms <= first + SAME_TIME_MS) {
                const bool ended = t.duration_ms > 0 && t.ms + t.duration_ms <= first;
                in_effect = ended ? nullptr : &t;
            } else if (t.ms <= last + SAME_TIME_MS) {
                if (in_effect) {
                    shown.push_back(in_effect);
                    in_effect = nullptr;
                }
                shown.push_back(&t);
            }
        }
        if (in_effect)
            shown.push_back(in_effect);
    }

    summary_ = clip_summary{};
    zgps_init(&parser_);
    zgps_set_talkers(&parser_, ZGPS_TALKERS_RECEIVERS);
    zgps_set_types(&parser_, ZGPS_TYPES_RMC_GGA); // all the summary reads
    bool have_altitude = false;
    for (const text_sample* t : shown) {
        const char* text = t->text.data();
        const size_t len = t->text.size();
        size_t pos = 0;
        while (pos < len) {
            int32_t completed = 0;
            pos += zgps_feed_block(&parser_, text + pos, len - pos, &completed);
            if (completed)
                gps_summary_add(&summary_, &parser_, zgps_parse(&parser_), &have_altitude);
        }
    }
    if (has_track_path_ && !track_done_) {
        track_done_ = true;
        std::FILE* file = std::fopen(track_path_.c_str(), "w");
        bool ok = file != nullptr;
        for (const text_sample* t : shown)
            ok = ok && std::fwrite(t->text.data(), 1, t->text.size(), file) == t->text.size();
        if (file && std::fclose(file) != 0)
            ok = false;
        // A track that cannot be written completely is not kept; the clip
        // itself goes on without it.
        if (!ok)
            std::remove(track_path_.c_str());
        track_written_ = ok;
    }
    samples_.clear();
    samples_.shrink_to_fit();
}

bool video_clipper::clipped_span_ms(double* first_ms, double* last_ms) {
    zos_lock_guard guard(&lock_);
    if (!have_span_)
        return false;
    *first_ms = span_first_ms_;
    *last_ms = span_last_ms_;
    return true;
}

clip_summary video_clipper::summary() {
    zos_lock_guard guard(&lock_);
    return summary_;
}

bool video_clipper::output_complete() {
    return streamer_->last_output_complete();
}
