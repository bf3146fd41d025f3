// preview_overlay: the render's own overlay, drawn by the preview player. A
// video_combiner with the chosen skin's widgets and a gps_overlay_provider on
// the recording's track, wired to the player's movie provider as a render
// wires them (video_processing_engine::start): sync ticks and GPS text go to
// the track reader, its values to the combiner, and every picture passes
// through the combiner on its way to the player. So the preview shows the
// widgets drawn at the movie's own size with the recording's own values at
// each picture, before the picture is scaled for the window: what a render
// would save.
//
// A recording without a track gets the skin without values (zeros, as a
// render draws them); a movie whose size the skin has no layout for gets the
// layout of the closest aspect scaled to it (layout_fit.h), as a render.
//
// Threading: the setters and queries run on the owner's thread (the GUI
// thread); on_sync and on_gps run on the movie provider's decode thread, and
// the combiner draws there. The combiner's own lock covers its widgets and
// values (so a new skin or new options never race with drawing); the track
// lock covers the track reader, which is replaced when the recording or the
// offset changes.
// Ownership: owned by the player engine, which attaches it to its provider
// and detaches it before either goes. It owns the combiner and the track
// reader.
#pragma once

#include "media_events.h"
#include "overlay_options.h"
#include "video_combiner.h"
#include "zos/zos.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ffmpeg_movie_provider;
class gps_overlay_provider;
class movie_provider;

class preview_overlay : public sync_event_handler, public gps_event_handler {
public:
    preview_overlay();
    ~preview_overlay() override;
    preview_overlay(const preview_overlay&) = delete;
    preview_overlay& operator=(const preview_overlay&) = delete;

    // The skin's folder (empty: no overlay); its widgets are built for the
    // movie open now.
    void set_skin(const std::string& folder);
    // Units, clock and the track's offset; the widgets are built again (and
    // the track read again for a new offset).
    void set_options(const overlay_options& options);
    // Both at once, building the widgets once; nothing happens when neither
    // changes.
    void set(const std::string& folder, const overlay_options& options);
    // The movie the provider has just opened (null provider or empty path:
    // none): its size chooses the layout, its track (the data track of a
    // QuickTime movie, else the ".gps" file beside it) feeds the values.
    void set_recording(const std::string& movie_path, movie_provider* provider);
    // A track file in the camera's form in place of the recording's own
    // (an imported track, imported_track.h), from the next set_recording on;
    // empty: the recording's own. lead: its seconds before the recording's
    // start (imported_track_files::overlay_lead).
    void set_track_file(const std::string& path, int64_t lead = 0) {
        chosen_track_ = path;
        chosen_lead_ = path.empty() ? 0 : lead;
    }

    const std::string& skin() const { return skin_folder_; }
    const overlay_options& options() const { return options_; }
    // Whether the open recording has a track to show.
    bool has_track() const { return has_track_; }
    // Whether widgets are loaded for the open movie's size.
    bool drawing() const { return drawing_.load(); }

    // What the pictures pass through.
    video_combiner& combiner() { return combiner_; }

    // Decode thread.
    void on_sync(const sync_event* e) override;
    void on_gps(const gps_event* e) override;

private:
    void build_widgets();
    void read_track();
    void clear_values();

    video_combiner combiner_;
    zos_lock track_lock_;
    std::unique_ptr<gps_overlay_provider> track_; // track lock

    // Owner's thread.
    std::string skin_folder_;
    std::string movie_path_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool quicktime_ = false;
    // The values come from the movie's data track (a QuickTime movie
    // without a chosen track file).
    bool own_data_track_ = false;
    std::string chosen_track_;
    int64_t chosen_lead_ = 0;
    std::string track_read_; // the track file the values come from
    // The data track's samples are not taken (read on the decode thread).
    std::atomic<bool> ignore_samples_{false};
    bool has_track_ = false;
    // The player's provider of the movie open now (null: none), told whether
    // a QuickTime movie's pictures need sync ticks (with an offset).
    ffmpeg_movie_provider* ffmpeg_ = nullptr;
    // The recording's whole track for the route and profile, read once a
    // recording.
    std::shared_ptr<const ride_track> whole_track_;
    overlay_options options_;
    std::atomic<bool> drawing_{false};
};
