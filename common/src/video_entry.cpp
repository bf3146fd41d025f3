/*
 * Derives a movie's track path, holds the program-wide thumbnail density, and deletes an imported
 * track's files once its entry lets go of them.
 */
#include "video_entry.h"

#include <atomic>

namespace {
std::atomic<int> g_thumbnail_density{1};
} // namespace

void set_thumbnail_density(int density) {
    g_thumbnail_density.store(density >= 2 ? 2 : 1, std::memory_order_relaxed);
}

int thumbnail_density() {
    return g_thumbnail_density.load(std::memory_order_relaxed);
}

std::string track_path_for_movie(const std::string& movie_path) {
    // Only the file name's dot counts: "/media/card.1/CLIP" has none.
    const size_t slash = movie_path.find_last_of('/');
    const size_t dot = movie_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return movie_path + ".gps";
    }
    // The last dot is kept: "/v/a.b.mp4" becomes "/v/a.b.gps".
    return movie_path.substr(0, dot + 1) + "gps";
}

video_entry::~video_entry() {
    remove_imported_track(imported_);
}

void video_entry::set_imported_track(imported_track_files files) {
    // Setting the same logged path again must not delete the files the entry is about to keep.
    if (files.logged != imported_.logged)
        remove_imported_track(imported_);
    imported_ = std::move(files);
}
