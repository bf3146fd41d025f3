// video_processing_engine: renders one recording with its GPS overlay into a
// new movie, in the request's format (output_format.h). It wires movie
// provider -> GPS overlay provider -> video combiner (the skin's widgets) ->
// streamer, and relays the streamer's once-a-second progress to its own
// listeners. The overlay formats instead run the provider in picture-times
// mode into an overlay_streamer, which draws the combiner's widgets alone
// (no picture is decoded). Every frame goes from decoder
// to encoder on the provider's decode thread; the pipeline has no queues.
//
// The output is named after the request's output name (see
// render_output_path) in the output folder. A missing track or skin does not
// stop a render: the overlay is then empty or absent. The output carries the
// recording's GPS text of the range in its text track (from the track file,
// or from the data track of a QuickTime recording).
//
// A track, layout, picture or font that is no regular file (a FIFO, a
// device, a folder) is never opened: it is left out as a missing one is, or
// refuses the render when the request asks so (the command-line tool).
//
// A render is written into a hidden temporary file beside the output
// (".NAME.partXXXXXX.mov") and renamed over the output only once it is
// complete, so a render that fails or is cancelled leaves an earlier file of
// that name as it was. A render is complete when the streamer says so (the
// whole range read, written and closed; see ffmpeg_streamer); anything else
// leaves no new file, and last_result() says why after the last status
// event. Cancel removes only the output of a render still running: a
// finished movie is never deleted by a cancel.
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

#include "file_checks.h"
#include "media_events.h"
#include "output_format.h"
#include "overlay_options.h"
#include "streamer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ffmpeg_movie_provider;
class ffmpeg_streamer;
class gps_overlay_provider;
class overlay_streamer;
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
    // Refuse the render (RENDER_INPUT_REFUSED) when its track or a file of
    // its skin is no regular file, rather than rendering without it. Such a
    // file is never opened either way.
    bool refuse_special_inputs = false;
    // Units, clock and the track's offset against the video.
    overlay_options overlay;
    // What is written (output_format.h): the camera's movie unless asked,
    // H.264 in ".mp4", or the overlay alone for video editors. The output's
    // extension follows it.
    output_encoding encoding;
    // Workers coding groups of pictures at once (ffmpeg_streamer::
    // set_encode_workers): 0 one a core (up to gop_encoder::MAX_WORKERS),
    // 1 every picture on the decode thread as it comes.
    int encode_workers = 0;
    // A track from elsewhere in place of the recording's own
    // (imported_track.h): the camera-form file as logged, which the
    // output's text track carries, and the one with short fix losses
    // bridged, which the overlay draws. Both empty: the recording's own.
    std::string imported_track;
    std::string imported_overlay_track;
    // Seconds of the overlay's file before the recording's start
    // (imported_track_files::overlay_lead).
    int64_t imported_overlay_lead = 0;
};

// The movie path with its extension replaced by "gps" (".gps" appended when
// the file name has none).
std::string render_track_path(const std::string& movie_path);

// The output file of a render, inside folder: the name (the video's title,
// or a movie's file name) with its extension replaced by "mov", or ".mov"
// appended when it has none. An extension is the text after the last dot
// when that is up to four letters and digits with a letter among them
// ("RIDE.TRM", "clip.mp4"); "Ride 2.5 km" keeps its "2.5". Path separators,
// the characters a file name cannot hold on the file systems a movie goes to
// (control characters and \ : * ? " < > |) and a leading dot become "-", so
// "Alps day 1/3" is "Alps day 1-3.mov" and never a file elsewhere. An empty
// name, "." or ".." takes the movie's. A long title is cut to its first 200
// bytes (whole characters, no space or dot left at the end), so that the movie, the hidden file it
// is written into first and a " (2)" beside it all have names a file system holds.
// With another extension ("mp4") for formats that are no QuickTime movie;
// the rules are the same.
std::string render_output_path(const std::string& folder, const std::string& name,
                               const std::string& movie_path, const char* extension = "mov");

enum render_start_result : int32_t {
    RENDER_STARTED = 0,
    RENDER_MOVIE_UNREADABLE = 1, // the recording cannot be opened
    RENDER_OUTPUT_FAILED = 2,    // the output cannot be created or written
    RENDER_OUTPUT_IS_INPUT = 3,  // the output would overwrite the recording
    RENDER_RANGE_EMPTY = 4,      // the range starts at or after the end of the movie
    RENDER_INPUT_REFUSED = 5,    // refuse_special_inputs, and refused_inputs() is not empty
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

    // Stops a render still running, takes the pipeline apart and removes
    // what the render wrote; a finished output stays. False when a partial
    // file is left that could not be removed.
    bool cancel();
    // Takes the pipeline apart, keeping the output.
    void release();

    const std::string& output_path() const { return output_path_; }
    // After the last status event: how the render ended (OUTPUT_NONE while
    // it runs and after a cancel). Only a complete render is at the output
    // path; a failed one left nothing new.
    output_result last_result() const {
        return static_cast<output_result>(result_.load(std::memory_order_acquire));
    }
    bool output_complete() const { return last_result() == OUTPUT_COMPLETE; }
    // After the last status event: milliseconds of the range that pictures
    // covered.
    double covered_ms() const { return covered_ms_.load(std::memory_order_acquire); }
    // Why the output could not be created (a start refused with
    // RENDER_OUTPUT_FAILED) or written (OUTPUT_WRITE_FAILED): a positive
    // errno value, 0 when the system gave no reason.
    int output_errno() const { return output_errno_.load(std::memory_order_acquire); }
    // Pictures drawn and passed to the encoder in the current render.
    uint64_t frames_rendered() const;
    // Whether the current render found a layout for the movie's size.
    bool overlay_loaded() const { return overlay_loaded_; }
    // What the last start found standing where it reads the track (of a
    // recording whose telemetry comes from it) or the skin's layout,
    // pictures and fonts but left alone as no regular file (a FIFO, a
    // device, a folder).
    const std::vector<refused_file>& refused_inputs() const { return refused_; }

private:
    movie_status_event_source status_events_;
    ffmpeg_streamer* streamer_ = nullptr;
    // The overlay formats' writer, made for the first such render; active_
    // while it is the current render's.
    overlay_streamer* overlay_writer_ = nullptr;
    std::atomic<bool> overlay_active_{false};
    ffmpeg_movie_provider* provider_ = nullptr;
    gps_overlay_provider* overlay_ = nullptr;
    video_combiner* combiner_ = nullptr;
    void remove_partial();
    bool start_overlay(const render_request& request, const std::string& partial,
                       const std::string& output);
    // The current render's writer's word on how it ended.
    output_result sink_result();
    int sink_write_errno();

    std::string output_path_;
    // The temporary file the streamer is writing and the output it becomes;
    // the progress thread renames or removes it, cancel removes it, each
    // under the lock (so never both).
    std::mutex writing_lock_;
    std::string writing_;
    std::string writing_output_;
    render_start_result start_result_ = RENDER_STARTED;
    bool overlay_loaded_ = false;
    std::vector<refused_file> refused_;
    std::atomic<int32_t> result_{OUTPUT_NONE};
    std::atomic<double> covered_ms_{0};
    std::atomic<int> output_errno_{0};
};
