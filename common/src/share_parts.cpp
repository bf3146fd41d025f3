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
    return std::make_unique<video_clipper>(movie_path.c_str(), output_path.c_str(),
                                           track_output_path.empty() ? nullptr
                                                                     : track_output_path.c_str());
}

engine_renderer::engine_renderer(status_poster post) : post_(std::move(post)) {}

engine_renderer::~engine_renderer() {
    // Not cancelled: that would remove a movie finished a moment ago. The
    // engine stops a render still running when it goes.
    if (engine_)
        engine_->status_events().remove_handler(this);
}

std::string engine_renderer::output_path(const video_entry& entry, const std::string& folder) {
    return render_output_path(folder, entry.title(), entry.movie_path());
}

bool engine_renderer::start_render(const video_entry& entry, const std::string& folder) {
    render_request request;
    request.movie_path = entry.movie_path();
    request.output_name = entry.title();
    request.skin_name = entry.skin_name();
    request.user_skin = entry.skin_flag();
    request.start_ms = entry.cut_start();
    request.end_ms = entry.cut_end();
    request.output_folder = folder;
    if (!engine_) {
        engine_ = std::make_unique<video_processing_engine>();
        engine_->status_events().add_handler(this);
    }
    return engine_->start(request);
}

void engine_renderer::on_movie_status(const movie_status_event* e) {
    if (post_)
        post_(e->position, e->total, e->state);
}
