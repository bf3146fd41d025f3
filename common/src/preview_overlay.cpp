#include "preview_overlay.h"

#include "ffmpeg_movie_provider.h"
#include "gps_overlay_provider.h"
#include "overlay_track.h"
#include "ride_track.h"
#include "video_processing_engine.h"

preview_overlay::preview_overlay() {
    zos_lock_init(&track_lock_);
}

preview_overlay::~preview_overlay() {
    {
        zos_lock_guard guard(&track_lock_);
        if (track_)
            track_->metadata_events().remove_handler(&combiner_);
        track_.reset();
    }
    zos_lock_destroy(&track_lock_);
}

void preview_overlay::set_skin(const std::string& folder) {
    skin_folder_ = folder;
    build_widgets();
}

void preview_overlay::set_options(const overlay_options& options) {
    const bool new_offset = options.offset_tenths != options_.offset_tenths;
    options_ = options;
    build_widgets();
    if (new_offset)
        read_track();
}

void preview_overlay::set(const std::string& folder, const overlay_options& options) {
    if (folder == skin_folder_ && options == options_)
        return;
    const bool new_offset = options.offset_tenths != options_.offset_tenths;
    skin_folder_ = folder;
    options_ = options;
    build_widgets();
    if (new_offset)
        read_track();
}

void preview_overlay::set_recording(const std::string& movie_path, movie_provider* provider) {
    movie_path_ = provider ? movie_path : std::string();
    width_ = provider ? provider->video_width() : 0;
    height_ = provider ? provider->video_height() : 0;
    // A QuickTime recording's telemetry comes from its data track, as in a
    // render; the track file beside it is not read.
    auto* ffmpeg = dynamic_cast<ffmpeg_movie_provider*>(provider);
    ffmpeg_ = ffmpeg;
    quicktime_ = ffmpeg && ffmpeg->is_quicktime();
    own_data_track_ = quicktime_ && chosen_track_.empty();
    ignore_samples_.store(quicktime_ && !own_data_track_);
    const bool data_track = own_data_track_ && ffmpeg->stream(MEDIA_STREAM_DATA) != nullptr;
    track_read_ = chosen_track_.empty() ? render_track_path(movie_path_) : chosen_track_;
    // The route and profile take the whole track from where the values
    // come: the data track of a QuickTime movie, else the file beside it
    // (or the one chosen instead).
    whole_track_ = movie_path_.empty() ? nullptr
                                       : std::make_shared<const ride_track>(load_overlay_ride_track(
                                             own_data_track_ ? movie_path_ : track_read_));
    build_widgets();
    read_track();
    if (own_data_track_) {
        has_track_ = data_track;
    } else {
        zos_lock_guard guard(&track_lock_);
        has_track_ = track_ && track_->has_track();
    }
}

void preview_overlay::build_widgets() {
    if (skin_folder_.empty() || movie_path_.empty() || width_ <= 0 || height_ <= 0) {
        // No widgets: a layout that cannot be read leaves none either.
        combiner_.load_layout(std::string(), std::string(), 0, 0);
        drawing_.store(false);
        return;
    }
    skin_context context;
    context.options = options_;
    context.track = whole_track_;
    combiner_.set_context(std::move(context));
    drawing_.store(combiner_.load_skin_fitted(skin_folder_, width_, height_) &&
                   combiner_.widget_count() > 0);
}

void preview_overlay::read_track() {
    std::unique_ptr<gps_overlay_provider> reader;
    if (!movie_path_.empty()) {
        // As a render builds it: the options carry the offset.
        reader = std::make_unique<gps_overlay_provider>(
            track_read_.c_str(), options_, own_data_track_ ? movie_path_ : std::string(),
            own_data_track_ ? 0 : chosen_lead_);
        // A chosen track file is read by the ticks, which a QuickTime movie
        // then has to send.
        if (quicktime_ && ffmpeg_)
            ffmpeg_->set_quicktime_ticks(own_data_track_ ? reader->serves_by_time() : true);
    }
    std::unique_ptr<gps_overlay_provider> old;
    {
        zos_lock_guard guard(&track_lock_);
        old = std::move(track_);
        if (old)
            old->metadata_events().remove_handler(&combiner_);
        track_ = std::move(reader);
        // The combiner listens to one source at a time.
        if (track_)
            track_->metadata_events().add_handler(&combiner_);
        // The new reader sends only what differs from its own start: the
        // values of the old one must not stay behind.
        clear_values();
    }
}

void preview_overlay::clear_values() {
    for (int32_t slot = 1; slot < OVERLAY_SLOTS; ++slot) {
        metadata_event zero;
        zero.slot = slot;
        combiner_.on_metadata(&zero);
    }
}

void preview_overlay::on_sync(const sync_event* e) {
    zos_lock_guard guard(&track_lock_);
    if (track_)
        track_->on_sync(e);
}

void preview_overlay::on_gps(const gps_event* e) {
    if (ignore_samples_.load())
        return; // the chosen track file stands for the data track
    zos_lock_guard guard(&track_lock_);
    if (track_)
        track_->on_gps(e);
}
