#include "video_processing_engine.h"

#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "gps_overlay_provider.h"
#include "skin_folders.h"
#include "ufile.h"
#include "video_combiner.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// The file name part of a path (after its last "/").
std::string last_component(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces the text after the last dot of a file name, or appends one.
std::string with_extension(const std::string& file_name, const char* extension) {
    const size_t dot = file_name.find_last_of('.');
    return (dot == std::string::npos ? file_name : file_name.substr(0, dot)) + "." + extension;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Removes a file; true when it is gone afterwards (also when it never was).
bool remove_file(const std::string& path) {
    if (path.empty())
        return true;
    if (std::remove(path.c_str()) == 0)
        return true;
    return errno == ENOENT;
}

} // namespace

std::string render_track_path(const std::string& movie_path) {
    const size_t slash = movie_path.find_last_of('/');
    const size_t dot = movie_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return movie_path + ".gps";
    return movie_path.substr(0, dot) + ".gps";
}

std::string render_output_path(const std::string& folder, const std::string& name,
                               const std::string& movie_path) {
    std::string file = last_component(name);
    if (file.empty() || file == "." || file == "..")
        file = last_component(movie_path);
    return path_join(folder, with_extension(file, "mov"));
}

video_processing_engine::video_processing_engine() : streamer_(new ffmpeg_streamer()) {
    streamer_->status_events().add_handler(this);
}

video_processing_engine::~video_processing_engine() {
    streamer_->cancel();
    streamer_->status_events().remove_handler(this);
    release();
    delete streamer_;
}

bool video_processing_engine::start(const render_request& request) {
    release();
    complete_.store(false, std::memory_order_release);
    overlay_loaded_ = false;

    provider_ = new ffmpeg_movie_provider(ufile_url(request.movie_path).c_str());
    if (!provider_->is_open()) {
        delete provider_;
        provider_ = nullptr;
        start_result_ = RENDER_MOVIE_UNREADABLE;
        return false;
    }

    const std::string output =
        render_output_path(request.output_folder, request.output_name, request.movie_path);
    if (same_file(output, request.movie_path)) {
        // Writing would truncate the recording while it is being read.
        delete provider_;
        provider_ = nullptr;
        start_result_ = RENDER_OUTPUT_IS_INPUT;
        return false;
    }

    overlay_ = new gps_overlay_provider(render_track_path(request.movie_path).c_str());
    provider_->sync_events().add_handler(overlay_);
    provider_->gps_events().add_handler(overlay_);

    combiner_ = new video_combiner();
    overlay_loaded_ = combiner_->load_skin(skin_folder(request.user_skin != 0, request.skin_name),
                                           provider_->video_width(), provider_->video_height());

    provider_->video_events().add_handler(combiner_);
    overlay_->metadata_events().add_handler(combiner_);
    combiner_->video_events().add_handler(streamer_);
    provider_->audio_events().add_handler(streamer_);

    {
        // The progress thread may report the end before start returns.
        std::lock_guard<std::mutex> guard(writing_lock_);
        writing_ = output;
    }
    if (!streamer_->start(provider_, ufile_url(output).c_str(), double(request.start_ms),
                          double(request.end_ms), false)) {
        start_result_ = RENDER_OUTPUT_FAILED;
        return false;
    }
    output_path_ = output;
    start_result_ = RENDER_STARTED;
    return true;
}

void video_processing_engine::on_movie_status(const movie_status_event* e) {
    if (e->state == 0) {
        // The last event of a render: the streamer has closed the output.
        const bool complete = streamer_->last_output_complete();
        if (!complete) {
            std::lock_guard<std::mutex> guard(writing_lock_);
            remove_file(writing_); // a partial movie is not a render
        }
        complete_.store(complete, std::memory_order_release);
    }
    status_events_.fire(e);
}

bool video_processing_engine::cancel() {
    streamer_->cancel();
    release();
    complete_.store(false, std::memory_order_release);
    return remove_file(output_path_);
}

void video_processing_engine::release() {
    if (!provider_)
        return;
    if (combiner_) {
        provider_->audio_events().remove_handler(streamer_);
        combiner_->video_events().remove_handler(streamer_);
        if (overlay_)
            overlay_->metadata_events().remove_handler(combiner_);
        provider_->video_events().remove_handler(combiner_);
    }
    if (overlay_) {
        provider_->sync_events().remove_handler(overlay_);
        provider_->gps_events().remove_handler(overlay_);
    }
    // A render still in progress is closed before its provider goes, so that
    // the streamer never looks at a deleted provider.
    streamer_->finish();
    delete provider_;
    delete overlay_;
    delete combiner_;
    provider_ = nullptr;
    overlay_ = nullptr;
    combiner_ = nullptr;
}

uint64_t video_processing_engine::frames_rendered() const {
    return combiner_ ? combiner_->frames() : 0;
}
