// share_parts: the studio's own parts behind the save-and-share run's
// interfaces: the GPS clipper and the video clipper for the upload, and the
// processing engine for saving to disk.
//
// Threading: every operation on the GUI thread, except the engine's status
// events, which arrive on the render's progress thread and go straight to
// the poster given at construction (which must only copy and post).
// Ownership: engine_renderer owns its processing engine; the clippers made
// belong to the caller.
#pragma once

#include "media_events.h"
#include "share_run.h"
#include "video_processing_engine.h"

#include <functional>
#include <memory>
#include <string>

class studio_upload_tools : public upload_tools {
public:
    // The entry's screenshot from the middle of its cut, or null.
    using screenshot_maker = std::function<const rgb_image*(video_entry&)>;

    explicit studio_upload_tools(screenshot_maker screenshot)
        : screenshot_(std::move(screenshot)) {}

    // A gps_clipper writing a plain NMEA track.
    std::unique_ptr<clipper> make_track_clipper(const std::string& track_path,
                                                const std::string& output_path) override;
    // A video_clipper; with a track output for QuickTime movies.
    std::unique_ptr<clipper> make_movie_clipper(const std::string& movie_path,
                                                const std::string& output_path,
                                                const std::string& track_output_path) override;
    const rgb_image* screenshot(video_entry& entry) override {
        return screenshot_ ? screenshot_(entry) : nullptr;
    }

private:
    screenshot_maker screenshot_;
};

class engine_renderer : public share_renderer, private movie_status_event_handler {
public:
    // Progress thread: position, total (milliseconds) and state (0 in the
    // last event of a render).
    using status_poster = std::function<void(double position, double total, uint8_t state)>;

    explicit engine_renderer(status_poster post);
    ~engine_renderer() override;
    engine_renderer(const engine_renderer&) = delete;
    engine_renderer& operator=(const engine_renderer&) = delete;

    // The file the engine writes: the title made a file name (the movie's
    // name when the title is empty; render_output_path), in folder.
    std::string output_path(const video_entry& entry, const std::string& folder) override;
    bool start_render(const video_entry& entry, const std::string& output_file) override;
    render_outcome render_result() override;
    void cancel_render() override {
        if (engine_)
            engine_->cancel();
    }
    void release_render() override {
        if (engine_)
            engine_->release();
    }
    void set_output_format(output_format format) override { format_ = format; }

    // Null until the first render.
    video_processing_engine* engine() { return engine_.get(); }

private:
    void on_movie_status(const movie_status_event* e) override;

    const status_poster post_;
    output_format format_ = output_format::camera;
    // Made for the first render: its worker threads wait for the program's
    // run gate, so an engine made and dropped before the gate opens (a page
    // that never renders) would never end them.
    std::unique_ptr<video_processing_engine> engine_;
};
