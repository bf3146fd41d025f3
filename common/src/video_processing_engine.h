// video_processing_engine: renders one recording with its GPS overlay into a
// new QuickTime movie. It wires movie provider -> GPS overlay provider ->
// video combiner (the skin's widgets) -> streamer, and relays the streamer's
// once-a-second progress to its own listeners. Every frame goes from decoder
// to encoder on the provider's decode thread; the pipeline has no queues.
//
// The output is named after the request's output name (its last path
// component, extension replaced by "mov") in the output folder. A missing
// track or skin does not stop a render: the overlay is then empty or absent.
// A render whose output could not be written completely (disk full, medium
// removed) leaves no file, and output_complete() is false after its last
// status event.
//
// Threading: start, release and cancel are called on one thread (the GUI
// thread). Status events are relayed on the streamer's progress thread, the
// last one (state 0) after the output is closed. output_complete may be
// read from any thread, frames_rendered from status listeners and the thread
// that calls start.
// Ownership: the engine owns the streamer for its whole life and the provider,
// overlay provider and combiner of the current render (until release).
// Status listeners are not owned.
#pragma once

#include "media_events.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class ffmpeg_movie_provider;
class ffmpeg_streamer;
class gps_overlay_provider;
class video_combiner;

struct render_request {
    std::string movie_path;
    // The name of the output file (the title the user gave the video).
    std::string output_name;
    // The skin's folder name inside the program's or the user's skins folder.
    std::string skin_name;
    uint8_t user_skin = 0;
    int64_t start_ms = 0;
    int64_t end_ms = 0; // 0: to the end of the movie
    std::string output_folder;
};

// The movie path with its extension replaced by "gps" (".gps" appended when
// the file name has none).
std::string render_track_path(const std::string& movie_path);

// The output file of a render: the last path component of name, its
// extension replaced by "mov" (".mov" appended when it has none), inside
// folder. A name without a file name in it takes the movie's.
std::string render_output_path(const std::string& folder, const std::string& name,
                               const std::string& movie_path);

enum render_start_result : int32_t {
    RENDER_STARTED = 0,
    RENDER_MOVIE_UNREADABLE = 1, // the recording cannot be opened
    RENDER_OUTPUT_FAILED = 2,    // the output cannot be created or written
    RENDER_OUTPUT_IS_INPUT = 3,  // the output would overwrite the recording
};

class video_processing_engine : public movie_status_event_handler {
public:
    video_processing_engine();
    ~video_processing_engine() override;
    video_processing_engine(const video_processing_engine&) = delete;
    video_processing_engine& operator=(const video_processing_engine&) = delete;

    // Builds the pipeline and starts the render; true when it runs.
    bool start(const render_request& request);
    // Why the last start did or did not begin.
    render_start_result last_start_result() const { return start_result_; }

    movie_status_event_source& status_events() { return status_events_; }
    void on_movie_status(const movie_status_event* e) override;

    // Stops the render, takes the pipeline apart and removes the output;
    // false when a file is left that could not be removed.
    bool cancel();
    // Takes the pipeline apart, keeping the output.
    void release();

    const std::string& output_path() const { return output_path_; }
    // After the last status event: whether the whole output was written and
    // closed. False after a failed write (the file is then gone) or cancel.
    bool output_complete() const { return complete_.load(std::memory_order_acquire); }
    // Pictures drawn and passed to the encoder in the current render.
    uint64_t frames_rendered() const;
    // Whether the current render found a layout for the movie's size.
    bool overlay_loaded() const { return overlay_loaded_; }

private:
    movie_status_event_source status_events_;
    ffmpeg_streamer* streamer_ = nullptr;
    ffmpeg_movie_provider* provider_ = nullptr;
    gps_overlay_provider* overlay_ = nullptr;
    video_combiner* combiner_ = nullptr;
    std::string output_path_;
    // The file the streamer is writing, for the progress thread.
    std::mutex writing_lock_;
    std::string writing_;
    render_start_result start_result_ = RENDER_STARTED;
    bool overlay_loaded_ = false;
    std::atomic<bool> complete_{false};
};
