// The camera card's names and paths.
#include "camera_card.h"
#include "gui_test.h"

#include <filesystem>
#include <gtest/gtest.h>

// The mark counts as a substring, but case, hyphen and final S all matter: "xTR-VIDEOSx" passes,
// while "TR-VIDEO", one letter short, and "tr-videos" fail.
TEST(CameraCard, ALabelThatMerelyContainsTheMarkIsTheCamera) {
    for (const char* label : {"TR-VIDEOS", "MY TR-VIDEOS 2", "xTR-VIDEOSx"}) {
        EXPECT_TRUE(camera_card::is_camera_label(label)) << label;
    }
    for (const char* label : {"", "TR-VIDEO", "tr-videos", "TR VIDEOS", "USB DISK"}) {
        EXPECT_FALSE(camera_card::is_camera_label(label)) << label;
    }
}

TEST(CameraCard, PartsJoinBelowTheMountPoint) {
    EXPECT_EQ(camera_card::path_in("/media/u/TR-VIDEOS", camera_card::own_recording_folder),
              "/media/u/TR-VIDEOS/DCIM/100VXCAM");
    // A mount point that already ends in a slash must not give a doubled one; the root "/" below
    // is the shortest such case.
    EXPECT_EQ(camera_card::path_in("/media/u/TR-VIDEOS/", camera_card::settings_file),
              "/media/u/TR-VIDEOS/settings.txt");
    EXPECT_EQ(camera_card::path_in("/", camera_card::firmware_file), "/trevalon.bin");
    EXPECT_EQ(camera_card::path_in("/mnt/cam", camera_card::players_folder),
              "/mnt/cam/PLAYERS/LINUX");
    // An empty mount point gives an empty path. Joining regardless would give "/settings.txt", a
    // file at the root of the system.
    EXPECT_EQ(camera_card::path_in("", camera_card::settings_file), "");
}

TEST(CameraCard, ConnectedOnlyWithADcimFolder) {
    gui_test::temp_folder card;
    EXPECT_FALSE(camera_card::is_connected(card.path()));
    // A file of that name is not the folder.
    std::filesystem::create_directories(card.file("x"));
    {
        std::FILE* f = std::fopen(card.file("DCIM").c_str(), "w");
        std::fclose(f);
    }
    EXPECT_FALSE(camera_card::is_connected(card.path()));
    // The plain file has to go first, since no folder can be created under a name that a file
    // holds.
    std::filesystem::remove(card.file("DCIM"));
    std::filesystem::create_directories(card.file("DCIM/100VXCAM"));
    EXPECT_TRUE(camera_card::is_connected(card.path()));
    EXPECT_FALSE(camera_card::is_connected(""));
}

// The accepted names have eight characters: a number from 100 to 999, then five more. "50012345"
// splits into 500 and 12345; "099VXCAM" fails on its number, "10VXCAM" and "100VXCAMX" on their
// length.
TEST(CameraCard, RecordingFoldersAreNamedTheDcfWay) {
    for (const char* name : {"100VXCAM", "999ABCDE", "123_____", "50012345"}) {
        EXPECT_TRUE(camera_card::is_recording_folder_name(name)) << name;
    }
    for (const char* name :
         {"099VXCAM", "000VXCAM", "10VXCAM", "100VXCAMX", "1a0VXCAM", "", "MISC"}) {
        EXPECT_FALSE(camera_card::is_recording_folder_name(name)) << name;
    }
}

TEST(CameraCard, RecordingsAndTheirTracks) {
    for (const char* name : {"VID0001.trm", "VID0001.TRM", "clip.mov", "a.b.MoV"}) {
        EXPECT_TRUE(camera_card::is_recording_file_name(name)) << name;
    }
    // Only the last extension counts, so "VID.trm.txt" fails, and something must stand before it,
    // so ".trm" fails too.
    for (const char* name : {"VID0001.gps", "trm", ".trm", "VID.trm.txt", "VID0001", "x.mp4"}) {
        EXPECT_FALSE(camera_card::is_recording_file_name(name)) << name;
    }
    EXPECT_EQ(camera_card::track_path_for("/m/DCIM/100VXCAM/VID0001.TRM"),
              "/m/DCIM/100VXCAM/VID0001.gps");
    EXPECT_EQ(camera_card::track_path_for("/m/a.b/clip.mov"), "/m/a.b/clip.gps");
    // Without an extension, ".gps" is appended. The dot in the folder "a.b" must not be taken for
    // the start of one, which would give "/m/a.gps".
    EXPECT_EQ(camera_card::track_path_for("/m/a.b/clip"), "/m/a.b/clip.gps");
}
