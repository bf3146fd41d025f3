// video_entry: one movie of the video catalogue with what the pages need to
// show, edit, render and upload it.
//
// Threading: an entry belongs to one thread at a time. The catalogue's
// workers make entries (create()) and hand each over whole when they are
// joined; from then on entries are read and written on the GUI thread only
// (the GPS summary is filled there too). Ownership: the catalogue owns its
// entries; an entry owns its two pictures. Entries are never copied.
#pragma once

#include "imported_track.h"
#include "overlay_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A 24-bit RGB picture, rows top to bottom, 3 bytes per pixel, no padding.
struct rgb_image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The picture area of a select-page tile, where a thumbnail is drawn
// (stretched to it, whatever the movie's shape).
constexpr int32_t THUMBNAIL_DRAWN_WIDTH = 134;
constexpr int32_t THUMBNAIL_DRAWN_HEIGHT = 79;
// The largest thumbnail still an entry keeps: the drawn size twice over, for
// screens of double density. A side of a movie already within it keeps its
// size (enlarging adds nothing the tile could show), so a still is at most
// 268 x 158 x 3 bytes, about 127 KB, however large the recording.
constexpr int32_t THUMBNAIL_STILL_WIDTH = 2 * THUMBNAIL_DRAWN_WIDTH;
constexpr int32_t THUMBNAIL_STILL_HEIGHT = 2 * THUMBNAIL_DRAWN_HEIGHT;

// The density of the screen the stills are kept for: 1 (the default: stills
// of at most the drawn size, a quarter of the memory) or 2 (double density,
// at most THUMBNAIL_STILL_WIDTH x THUMBNAIL_STILL_HEIGHT); more counts as 2,
// less as 1. The studio sets it from its window's scale (as the tiles draw)
// before it builds the catalogue; entries made later take the new size.
// Any thread may set and read it.
void set_thumbnail_density(int density);
int thumbnail_density();

// The GPS track of a movie: its path with the extension of the file name
// (the text after the last dot) replaced by "gps"; a name without a dot gets
// ".gps" added.
std::string track_path_for_movie(const std::string& movie_path);

class video_entry {
public:
    video_entry() = default;
    // Removes the files of an imported track.
    ~video_entry();
    video_entry(const video_entry&) = delete;
    video_entry& operator=(const video_entry&) = delete;

    // An entry for the movie at `movie_path`, with its length, picture size,
    // when it was recorded and a still (5 s in, or 1 s before the end of a
    // shorter movie, at most THUMBNAIL_STILL_WIDTH x THUMBNAIL_STILL_HEIGHT)
    // as the thumbnail; none when the movie cannot be opened, has no length
    // or yields no still. Made by the video probe (video_probe.cpp).
    static std::unique_ptr<video_entry> create(const std::string& movie_path);

    const std::string& movie_path() const { return movie_path_; }
    void set_movie_path(const std::string& path) { movie_path_ = path; }
    // The movie's GPS track file.
    std::string track_path() const { return track_path_for_movie(movie_path_); }

    // A track from elsewhere (a phone, a bike computer) chosen in place of
    // the recording's own; none (empty source) until one is chosen. Setting
    // one removes the files of the one before; an empty one goes back to
    // the recording's own.
    const imported_track_files& imported_track() const { return imported_; }
    bool has_imported_track() const { return !imported_.logged.empty(); }
    void set_imported_track(imported_track_files files);
    // The camera-form track that is uploaded, summarised and exported: the
    // imported one as logged, else the movie's own track file.
    std::string chosen_track_path() const {
        return has_imported_track() ? imported_.logged : track_path();
    }

    double duration_ms() const { return duration_ms_; }
    void set_duration_ms(double ms) { duration_ms_ = ms; }

    int32_t picture_width() const { return picture_width_; }
    int32_t picture_height() const { return picture_height_; }
    void set_picture_size(int32_t width, int32_t height) {
        picture_width_ = width;
        picture_height_ = height;
    }

    // When the movie was recorded, in seconds since the epoch: the movie's
    // own creation time when it has one, else the file's modification time;
    // 0 when unknown.
    int64_t recorded_time() const { return recorded_time_; }
    void set_recorded_time(int64_t seconds) { recorded_time_ = seconds; }

    // The still shown as the thumbnail (not the picture's size: that is
    // picture_width x picture_height); none until set.
    const rgb_image* thumbnail() const { return thumbnail_.get(); }
    void set_thumbnail(std::unique_ptr<rgb_image> picture) { thumbnail_ = std::move(picture); }

    // The still from the middle of the cut range for the upload; none until
    // one was made.
    const rgb_image* screenshot_picture() const { return screenshot_.get(); }
    void set_screenshot_picture(std::unique_ptr<rgb_image> picture) {
        screenshot_ = std::move(picture);
    }
    // Takes a new screenshot, at the movie's full size, from the middle of
    // the cut range; returns the screenshot picture, the previous one (or
    // none) when no still could be taken.
    const rgb_image* screenshot();

    // GPS summary of the track (signed decimal degrees, metres per second,
    // metres).
    double start_latitude() const { return start_latitude_; }
    double start_longitude() const { return start_longitude_; }
    double end_latitude() const { return end_latitude_; }
    double end_longitude() const { return end_longitude_; }
    double fastest() const { return fastest_; }
    double highest() const { return highest_; }
    void set_start_position(double latitude, double longitude) {
        start_latitude_ = latitude;
        start_longitude_ = longitude;
    }
    void set_end_position(double latitude, double longitude) {
        end_latitude_ = latitude;
        end_longitude_ = longitude;
    }
    void set_fastest(double metres_per_second) { fastest_ = metres_per_second; }
    void set_highest(double metres) { highest_ = metres; }

    // The part of the movie to process, in milliseconds.
    int64_t cut_start() const { return cut_start_; }
    int64_t cut_end() const { return cut_end_; }
    void set_cut(int64_t start_ms, int64_t end_ms) {
        cut_start_ = start_ms;
        cut_end_ = end_ms;
    }

    int32_t share_to_community() const { return share_community_; }
    void set_share_to_community(int32_t share) { share_community_ = share; }
    bool share_to_facebook() const { return share_facebook_; }
    void set_share_to_facebook(bool share) { share_facebook_ = share; }
    bool share_to_youtube() const { return share_youtube_; }
    void set_share_to_youtube(bool share) { share_youtube_ = share; }
    bool save_to_disk() const { return save_to_disk_; }
    void set_save_to_disk(bool save) { save_to_disk_ = save; }

    // The skin drawing the GPS overlay; the flag is 1 for a skin of the
    // user's skins folder, 0 for one installed with the program.
    const std::string& skin_name() const { return skin_name_; }
    uint8_t skin_flag() const { return skin_flag_; }
    void set_skin(const std::string& name, uint8_t user_skin) {
        skin_name_ = name;
        skin_flag_ = user_skin;
    }

    // Units, clock and the track's offset chosen for this video's overlay.
    const overlay_options& overlay() const { return overlay_; }
    void set_overlay(const overlay_options& options) { overlay_ = options; }

    const std::string& title() const { return title_; }
    void set_title(const std::string& title) { title_ = title; }

    bool marked() const { return marked_; }
    void set_marked(bool marked) { marked_ = marked; }

    bool done() const { return done_; }
    void set_done(bool done) { done_ = done; }

    const std::string& description() const { return description_; }
    void set_description(const std::string& description) { description_ = description; }

    // Community category number, as text.
    const std::string& category_id() const { return category_id_; }
    void set_category_id(const std::string& id) { category_id_ = id; }

    // Identifier of the entry's thumbnail window.
    int32_t control_id() const { return control_id_; }
    void set_control_id(int32_t id) { control_id_ = id; }

private:
    std::string movie_path_;
    double duration_ms_ = 0;
    int32_t picture_width_ = 0;
    int32_t picture_height_ = 0;
    int64_t recorded_time_ = 0;
    std::unique_ptr<rgb_image> thumbnail_;
    std::unique_ptr<rgb_image> screenshot_;
    double start_latitude_ = 0;
    double start_longitude_ = 0;
    double end_latitude_ = 0;
    double end_longitude_ = 0;
    double fastest_ = 0;
    double highest_ = 0;
    int64_t cut_start_ = 0;
    int64_t cut_end_ = 0;
    int32_t share_community_ = 0;
    bool share_facebook_ = false;
    bool share_youtube_ = false;
    bool save_to_disk_ = false;
    std::string skin_name_ = "ITA";
    uint8_t skin_flag_ = 0;
    overlay_options overlay_;
    imported_track_files imported_;
    std::string title_;
    bool marked_ = false;
    bool done_ = false;
    std::string description_;
    std::string category_id_ = "0";
    int32_t control_id_ = 0;
};
