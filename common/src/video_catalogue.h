// video_catalogue: the process-wide, ordered list of the movies in the
// folder the user is browsing, one video_entry each, and the small helpers
// the pages use on an entry: deleting its files and the label shown under
// its thumbnail.
//
// A folder whose last component is exactly "DCIM" is browsed as a camera's
// DCIM folder: the movies of its DCF sub-folders ("100VXCAM" and the like:
// three digits 100 to 999, then five characters) are listed too. Any other
// folder is listed on its own, without sub-folders. Recordings are listed
// in name order (see name_order_less), whatever order the file system keeps
// its folders in: a camera's FAT card lists them by name, ext4 and tmpfs do
// not.
//
// Threading: the catalogue is used on the GUI thread only. build() probes
// the movies (opens each and decodes its still) on a small pool of worker
// threads it starts and joins itself, each probe with FFmpeg contexts of its
// own; the workers only make entries, each into its own slot of the
// catalogue's order, and never touch the catalogue or the progress box. The
// progress box is opened, updated and closed on the thread that called
// build(), which waits for the workers between updates. Ownership: the
// catalogue owns its entries; pages refer to them by position or pointer
// until the next build(), remove() or clear().
#pragma once

#include "video_entry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The progress box shown while the catalogue is built: range 0 to the
// number of movies found, updated once per movie probed with the number
// probed so far (in the order they finish), whether or not it gave an entry;
// it closes when the object is destroyed. Opened, updated and destroyed on
// the thread that called build().
class catalogue_progress {
public:
    virtual ~catalogue_progress() = default;
    virtual void update(int value) = 0;
};
// Opens a progress box for `maximum` movies.
using catalogue_progress_opener = std::function<std::unique_ptr<catalogue_progress>(int maximum)>;

class video_catalogue {
public:
    static constexpr const char* progress_message = "Building video list, please wait..";
    // The most worker threads a build probes on: decoding a still is CPU
    // work, and more workers than this only add decoders to memory while the
    // card (or the disk cache) is the limit.
    static constexpr int max_workers = 8;

    // The workers a build uses by default: the cores this process may run on,
    // at most max_workers, at least 1.
    static int default_workers();

    video_catalogue() = default;
    video_catalogue(const video_catalogue&) = delete;
    video_catalogue& operator=(const video_catalogue&) = delete;

    // The program's one catalogue, made on first use and destroyed with its
    // entries at exit.
    static video_catalogue& instance();

    // Replaces the entries with one for every movie under `folder` that can
    // be opened and yields a still; others are left out silently. The entries
    // come in the scan order of collect_movie_files, whatever order the
    // probes finish in. Shows a progress box through `open_progress` (when
    // given) if there is at least one movie. `workers` is the number of
    // threads probing (0: default_workers(); never more than max_workers or
    // the number of movies). Returns the number of entries.
    int build(const std::string& folder, const catalogue_progress_opener& open_progress = {},
              int workers = 0);

    int count() const { return int(entries_.size()); }
    // `index` must be below count().
    video_entry* at(int index) const { return entries_.at(size_t(index)).get(); }
    // Takes the entry out and deletes it; an entry not in the catalogue is
    // left alone. True when it was found.
    bool remove(const video_entry* entry);
    void clear() { entries_.clear(); }

    // Adds an entry made elsewhere (the catalogue takes it).
    void append(std::unique_ptr<video_entry> entry) { entries_.push_back(std::move(entry)); }

    // The number of entries marked for processing.
    int marked_count() const;

    // Removes every entry whose movie is no longer a file and returns their
    // control identifiers, in catalogue order.
    std::vector<int32_t> remove_missing();

private:
    std::vector<std::unique_ptr<video_entry>> entries_;
};

// True for a DCF folder name: three characters reading as a number from 100
// to 999, then exactly five more.
bool is_dcf_folder_name(const std::string& name);

// True when the file name's extension (after its last dot), in lower case,
// is "trm" or "mov".
bool is_movie_file_name(const std::string& name);

// The order a rider expects names in: case-insensitive (ASCII letters) and
// with runs of digits compared by their value, so "RIDE2" comes before
// "ride10" and "RIDE0002" before "RIDE0010". Names that differ only in case
// or in leading zeros are ordered by their bytes, so the order is total.
bool name_order_less(const std::string& a, const std::string& b);

// The movie files the catalogue would be built from, in scan order: in
// each folder its sub-folders first (only in DCIM mode, only DCF ones), then
// its own files, both in name order (name_order_less). Links to folders are
// not followed.
std::vector<std::string> collect_movie_files(const std::string& folder);

// Deletes the entry's movie and, only when that worked, its GPS track (whose
// deletion may fail), unless another movie of the same name in the folder
// has that track too. True when the movie was deleted.
bool delete_video(const video_entry& entry);

// "HH:MM:SS - N MB" above 5,242,879 bytes, "HH:MM:SS - N KB" otherwise, and
// "HH:MM:SS - Unknown size" when the file cannot be examined.
std::string length_and_size_label(const video_entry& entry);
std::string length_and_size_label(double duration_ms, const std::string& path);
