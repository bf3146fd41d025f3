#include "video_clipper.h"

#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "gps_summary.h"
#include "ufile.h"

#include <cstdio>
#include <cstring>

namespace {

// How often a waiting clip looks at the progress.
constexpr int32_t CLIP_WAIT_POLL_MS = 100;
// Track text up to this long after the end of the range still belongs to
// the clip (the sample of the last second).
constexpr double TRACK_GRACE_MS = 1000;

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
    provider_->gps_events().add_handler(this);
}

video_clipper::~video_clipper() {
    provider_->pause();
    provider_->packet_events().remove_handler(streamer_);
    provider_->gps_events().remove_handler(this);
    streamer_->status_events().remove_handler(this);
    delete streamer_; // finishes an open output
    delete provider_;
    close_track();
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
    if (track_) {
        std::fclose(track_);
        track_ = nullptr;
        std::remove(track_path_.c_str());
    }
    track_done_ = true;
}

void video_clipper::close_track() {
    zos_lock_guard guard(&lock_);
    if (track_) {
        std::fclose(track_);
        track_ = nullptr;
        track_done_ = true;
    }
}

void video_clipper::on_movie_status(const movie_status_event* e) {
    position_.store(e->position);
    total_.store(e->total);
    if (e->position > e->total)
        return;
    // The range is complete at position = total; the event that completes
    // the clip is the streamer's last one, once the output is closed and it
    // is known whether it is whole. A packet that reaches the end of the
    // range earlier ends the track file but is not passed on.
    const bool ends = e->position >= e->total;
    const bool closed = !streamer_->is_started();
    uint8_t result = CLIP_COMPLETE;
    if (ends && closed) {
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
        if (ends) {
            if (track_) {
                std::fclose(track_);
                track_ = nullptr;
            }
            // Text arriving after this no longer belongs to the clip: the
            // track file is closed and the summary stays the file's.
            track_done_ = true;
            range_done_ = true;
            if (result != CLIP_COMPLETE) {
                // Half a clip is no clip: neither file is left to be sent.
                std::remove(output_path_.c_str());
                if (has_track_path_)
                    std::remove(track_path_.c_str());
            }
        }
        copy = summary_;
    }
    if (ends && !closed)
        return; // the closing event follows
    if (ends)
        finished_.store(true);
    clipper_status_event status;
    status.position = e->position;
    status.total = e->total;
    status.summary = &copy;
    status.result = result;
    status_events.fire(&status);
}

void video_clipper::on_gps(const gps_event* e) {
    zos_lock_guard guard(&lock_);
    if (range_done_)
        return;
    if (has_track_path_ && !track_ && !track_done_) {
        zgps_init(&parser_);
        track_ = std::fopen(track_path_.c_str(), "w");
        if (!track_)
            track_done_ = true; // the clip goes on without its track file
    }
    if (start_ms_ + position_.load() > end_ms_ + TRACK_GRACE_MS)
        return;
    const size_t len = strnlen(e->text, sizeof e->text);
    size_t pos = 0;
    while (pos < len) {
        int32_t completed = 0;
        pos += zgps_feed_block(&parser_, e->text + pos, len - pos, &completed);
        if (completed)
            gps_summary_add(&summary_, &parser_, zgps_parse(&parser_));
    }
    if (track_ && len && std::fwrite(e->text, 1, len, track_) != len) {
        // A track that cannot be written completely is not kept.
        std::fclose(track_);
        track_ = nullptr;
        track_done_ = true;
        std::remove(track_path_.c_str());
    }
}

clip_summary video_clipper::summary() {
    zos_lock_guard guard(&lock_);
    return summary_;
}

bool video_clipper::output_complete() {
    return streamer_->last_output_complete();
}
