// A video marked for processing in the catalogue while the object lives, so
// that tests walking the wizard may leave the first page. Its movie is an
// empty file in a temporary folder.
//
// Threading: GUI thread only.
#pragma once

#include "gui_test.h"
#include "video_catalogue.h"

#include <fstream>
#include <memory>

namespace gui_test {

class marked_video {
public:
    marked_video() {
        const std::string movie = folder_.file("marked.trm");
        std::ofstream(movie) << "";
        auto entry = std::make_unique<video_entry>();
        entry->set_movie_path(movie);
        entry->set_marked(true);
        entry_ = entry.get();
        video_catalogue::instance().append(std::move(entry));
    }
    ~marked_video() { video_catalogue::instance().remove(entry_); }
    marked_video(const marked_video&) = delete;
    marked_video& operator=(const marked_video&) = delete;

private:
    temp_folder folder_;
    video_entry* entry_ = nullptr;
};

} // namespace gui_test
