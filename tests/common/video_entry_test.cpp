/*
 * Checks that video_entry starts from known values and returns what its setters store. One test
 * reads a fresh entry, the next sets nearly everything on one entry before reading any of it back,
 * so a setter that overwrites another's value shows up. The track path has no setter here: it
 * follows from the movie path. The last test runs that derivation on its own, through
 * track_path_for_movie.
 */
#include "video_entry.h"

#include <gtest/gtest.h>

TEST(VideoEntry, StartsWithTheInitialValues) {
    video_entry e;
    EXPECT_EQ(e.movie_path(), "");
    EXPECT_EQ(e.duration_ms(), 0.0);
    EXPECT_EQ(e.picture_width(), 0);
    EXPECT_EQ(e.picture_height(), 0);
    EXPECT_EQ(e.thumbnail(), nullptr);
    EXPECT_EQ(e.screenshot_picture(), nullptr);
    EXPECT_EQ(e.start_latitude(), 0.0);
    EXPECT_EQ(e.start_longitude(), 0.0);
    EXPECT_EQ(e.end_latitude(), 0.0);
    EXPECT_EQ(e.end_longitude(), 0.0);
    EXPECT_EQ(e.fastest(), 0.0);
    EXPECT_EQ(e.highest(), 0.0);
    EXPECT_EQ(e.cut_start(), 0);
    EXPECT_EQ(e.cut_end(), 0);
    EXPECT_EQ(e.share_to_community(), 0);
    EXPECT_FALSE(e.share_to_facebook());
    EXPECT_FALSE(e.share_to_youtube());
    EXPECT_FALSE(e.save_to_disk());
    // Two text defaults are not empty: the skin name, and the category id, which is the string "0"
    // and not a number.
    EXPECT_EQ(e.skin_name(), "ITA");
    EXPECT_EQ(e.skin_flag(), 0);
    EXPECT_EQ(e.title(), "");
    EXPECT_FALSE(e.marked());
    EXPECT_FALSE(e.done());
    EXPECT_EQ(e.description(), "");
    EXPECT_EQ(e.category_id(), "0");
}

TEST(VideoEntry, KeepsWhatIsSet) {
    video_entry e;
    e.set_movie_path("/media/card/DCIM/100VXCAM/CLIP0001.TRM");
    // The half millisecond would be lost if the duration were kept as an integer.
    e.set_duration_ms(3723900.5);
    e.set_picture_size(1280, 720);
    auto still = std::make_unique<rgb_image>();
    still->width = 2;
    still->height = 1;
    // Three bytes for each pixel: 2 x 1 x 3 = 6.
    still->pixels.assign(6, 7);
    // Taken before the move, which leaves still null. Comparing addresses later shows that the
    // entry keeps this very object and not a copy.
    const rgb_image* still_ptr = still.get();
    e.set_thumbnail(std::move(still));
    e.set_screenshot_picture(std::make_unique<rgb_image>());
    e.set_start_position(48.1, 11.5);
    // Negative values on both axes show that the signs survive.
    e.set_end_position(-33.8, -151.2);
    e.set_fastest(12.5);
    e.set_highest(-3.5);
    e.set_cut(1500, 90000);
    e.set_share_to_community(1);
    e.set_share_to_facebook(true);
    e.set_share_to_youtube(true);
    e.set_save_to_disk(true);
    e.set_skin("Racing", 1);
    e.set_title("Ride");
    e.set_marked(true);
    e.set_done(true);
    e.set_description("Along the river");
    e.set_category_id("17");
    e.set_control_id(7001);

    EXPECT_EQ(e.movie_path(), "/media/card/DCIM/100VXCAM/CLIP0001.TRM");
    // Never set above: derived from the movie path, with the upper-case .TRM replaced as well.
    EXPECT_EQ(e.track_path(), "/media/card/DCIM/100VXCAM/CLIP0001.gps");
    EXPECT_EQ(e.duration_ms(), 3723900.5);
    EXPECT_EQ(e.picture_width(), 1280);
    EXPECT_EQ(e.picture_height(), 720);
    EXPECT_EQ(e.thumbnail(), still_ptr);
    EXPECT_NE(e.screenshot_picture(), nullptr);
    // Exact comparison is intended: 48.1 has no exact binary form, so a detour through float would
    // change it and fail here.
    EXPECT_EQ(e.start_latitude(), 48.1);
    EXPECT_EQ(e.start_longitude(), 11.5);
    EXPECT_EQ(e.end_latitude(), -33.8);
    EXPECT_EQ(e.end_longitude(), -151.2);
    EXPECT_EQ(e.fastest(), 12.5);
    EXPECT_EQ(e.highest(), -3.5);
    EXPECT_EQ(e.cut_start(), 1500);
    EXPECT_EQ(e.cut_end(), 90000);
    EXPECT_EQ(e.share_to_community(), 1);
    EXPECT_TRUE(e.share_to_facebook());
    EXPECT_TRUE(e.share_to_youtube());
    EXPECT_TRUE(e.save_to_disk());
    EXPECT_EQ(e.skin_name(), "Racing");
    EXPECT_EQ(e.skin_flag(), 1);
    EXPECT_EQ(e.title(), "Ride");
    EXPECT_TRUE(e.marked());
    EXPECT_TRUE(e.done());
    EXPECT_EQ(e.description(), "Along the river");
    EXPECT_EQ(e.category_id(), "17");
    EXPECT_EQ(e.control_id(), 7001);
}

TEST(VideoEntry, TrackPathReplacesTheFileNameExtension) {
    // Only what follows the last dot of the file name is replaced, so clip.trm.bak keeps its .trm.
    // A trailing dot is not doubled, and a name without a dot gets .gps appended.
    struct {
        const char* movie;
        const char* track;
    } cases[] = {
        {"/card/DCIM/100VXCAM/clip.mov", "/card/DCIM/100VXCAM/clip.gps"},
        {"/card/clip.TRM", "/card/clip.gps"},
        {"/card/clip.trm.bak", "/card/clip.trm.gps"},
        {"/card/clip.", "/card/clip.gps"},
        // A dot in a folder name is not the file's extension.
        {"/media/card.1/CLIP", "/media/card.1/CLIP.gps"},
        {"clip", "clip.gps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(track_path_for_movie(c.movie), c.track) << c.movie;
    }
}
