/*
 * Hands the save-and-share run its clippers and wraps the processing engine as its renderer. A
 * render goes from output_path, which names the file, to start_render, which fills a request and
 * makes the engine on first use. The engine's events then pass through on_movie_status to the
 * poster, and render_result turns the engine's last result into the run's outcome.
 */
#include "share_parts.h"

#include "gps_clipper.h"
#include "video_clipper.h"

std::unique_ptr<clipper> studio_upload_tools::make_track_clipper(const std::string& track_path,
                                                                 const std::string& output_path) {
    return std::make_unique<gps_clipper>(track_path, output_path, true);
}

std::unique_ptr<clipper>
studio_upload_tools::make_movie_clipper(const std::string& movie_path,
                                        const std::string& output_path,
                                        const std::string& track_output_path) {
    // An empty track path goes on as a null pointer, not as an empty name.
    return std::make_unique<video_clipper>(movie_path.c_str(), output_path.c_str(),
                                           track_output_path.empty() ? nullptr
                                                                     : track_output_path.c_str());
}

engine_renderer::engine_renderer(status_poster post) : post_(std::move(post)) {}

// The engine, a member, is destroyed only after this body, so the handler must go first or a late
// event could reach a half-destroyed object.
engine_renderer::~engine_renderer() {
    // Not cancelled: that would remove a movie finished a moment ago. The
    // engine stops a render still running when it goes.
    if (engine_)
        engine_->status_events().remove_handler(this);
}

std::string engine_renderer::output_path(const video_entry& entry, const std::string& folder) {
    // The extension follows format_ at this moment; changing the format before start_render would
    // leave name and encoding disagreeing.
    return render_output_path(folder, entry.title(), entry.movie_path(),
                              output_format_extension(format_));
}

bool engine_renderer::start_render(const video_entry& entry, const std::string& output_file) {
    // The file's name is one render_output_path made already and stays as
    // it is.
    const size_t slash = output_file.find_last_of('/');
    // "/a/b.mov" gives "/a", "/b.mov" gives "/" and a bare "b.mov" gives ".".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : output_file.substr(0, slash);
    render_request request;
    request.movie_path = entry.movie_path();
    request.output_name = output_file.substr(slash == std::string::npos ? 0 : slash + 1);
    request.skin_name = entry.skin_name();
    request.user_skin = entry.skin_flag();
    request.start_ms = entry.cut_start();
    request.end_ms = entry.cut_end();
    request.overlay = entry.overlay();
    request.output_folder = folder;
    request.encoding.format = format_;
    request.imported_track = entry.imported_track().logged;
    request.imported_overlay_track = entry.imported_track().overlay;
    request.imported_overlay_lead = entry.imported_track().overlay_lead;
    // The handler is added once, with the engine and before the start, so later renders don't
    // register it again.
    if (!engine_) {
        engine_ = std::make_unique<video_processing_engine>();
        engine_->status_events().add_handler(this);
    }
    return engine_->start(request);
}

render_outcome engine_renderer::render_result() {
    switch (engine_ ? engine_->last_result() : OUTPUT_NONE) {
    case OUTPUT_COMPLETE:
        return render_outcome::complete;
    case OUTPUT_READ_FAILED:
        return render_outcome::read_failed;
    case OUTPUT_SHORT:
        return render_outcome::short_output;
    // No engine, OUTPUT_NONE or an unlisted result counts as a failure, never as complete.
    default:
        return render_outcome::write_failed;
    }
}

void engine_renderer::on_movie_status(const movie_status_event* e) {
    // Calling an empty std::function would throw.
    if (post_)
        post_(e->position, e->total, e->state);
}
