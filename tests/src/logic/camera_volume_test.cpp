/*
 * Checks that a mount table is parsed correctly and that the camera's root folder is found from
 * it. The tests write a table into a temporary folder and pass its path in, so the system's real
 * mounts play no part. Where a label matters, the source is a FAT image file and the mount point a
 * plain folder: nothing is really mounted, and no root rights are needed. Label and folder
 * contents are thus independent, and a test can vary one without the other.
 */
#include "camera_volume.h"

#include "camera_card.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The FAT formatter lives in /usr/sbin, which is not always on a user's PATH.
std::string mkfs_vfat() {
    // The first path that exists wins. With none, the result is empty, which SetUp turns into a
    // skip.
    for (const char* candidate : {"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat", "/usr/bin/mkfs.vfat"})
        if (fs::exists(candidate))
            return candidate;
    return std::string();
}

// A small FAT image carrying `label`, as the camera's card would.
std::string make_fat_image(const temp_folder& dir, const std::string& name,
                           const std::string& label) {
    const std::string image = dir / name;
    // -C creates the image file, here 1440 blocks of 1024 bytes, so the name must be new in the
    // folder. A FAT label holds at most 11 characters.
    const std::string command =
        mkfs_vfat() + " -C -n '" + label + "' '" + image + "' 1440 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return std::string();
    return image;
}

// The paths go in unescaped, so one with a space would shift the fields after it.
std::string mount_line(const std::string& source, const std::string& mount_point) {
    return source + " " + mount_point + " vfat rw,relatime 0 0\n";
}

class camera_volume_test : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the bodies may rely on the formatter.
    void SetUp() override {
        if (mkfs_vfat().empty())
            GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
    }
    temp_folder dir;
};

} // namespace

TEST(mount_table, reads_entries_in_order_and_decodes_escapes) {
    temp_folder dir;
    // The doubled backslash puts \040 in the file, octal for 32, a space. Four lines give three
    // entries: the blank one is dropped, and a tab separates fields as a space does.
    write_file(dir / "mounts", "proc /proc proc rw 0 0\n"
                               "/dev/sdb1 /media/user/My\\040Card vfat rw 0 0\n"
                               "\n"
                               "tmpfs\t/run tmpfs rw 0 0\n");
    const std::vector<mount_entry> e = read_mount_table(dir / "mounts");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].source, "proc");
    EXPECT_EQ(e[1].source, "/dev/sdb1");
    EXPECT_EQ(e[1].mount_point, "/media/user/My Card");
    EXPECT_EQ(e[2].mount_point, "/run");
    EXPECT_TRUE(read_mount_table(dir / "missing").empty());
}

TEST_F(camera_volume_test, label_read_from_image) {
    const std::string image = make_fat_image(dir, "card.img", "TR-VIDEOS");
    ASSERT_FALSE(image.empty());
    const std::optional<std::string> label = volume_label(image);
    ASSERT_TRUE(label);
    EXPECT_EQ(*label, "TR-VIDEOS");
    EXPECT_FALSE(volume_label("tmpfs"));
    EXPECT_FALSE(volume_label(dir / "none.img"));
}

TEST_F(camera_volume_test, finds_the_camera_by_its_label) {
    // The mount point is a plain folder whose name says nothing; only the
    // label of the image marks it as the camera. A volume before it with
    // another label is passed over.
    const std::string other = make_fat_image(dir, "other.img", "HOLIDAY");
    const std::string card = make_fat_image(dir, "card.img", "TR-VIDEOS");
    ASSERT_FALSE(other.empty());
    ASSERT_FALSE(card.empty());
    fs::create_directories(dir / "mnt/a");
    fs::create_directories(dir / "mnt/b/DCIM");
    write_file(dir / "mounts", "proc /proc proc rw 0 0\n" + mount_line(other, dir / "mnt/a") +
                                   mount_line(card, dir / "mnt/b"));
    const std::string root = find_camera_root(dir / "mounts");
    EXPECT_EQ(root, dir / "mnt/b");
    EXPECT_TRUE(camera_card::is_connected(root));
    EXPECT_EQ(camera_dcim_folder(root), dir / "mnt/b/DCIM");
    // PLAYERS/LINUX was not created above, so the path is returned whether or not the folder
    // exists.
    EXPECT_EQ(camera_players_folder(root), dir / "mnt/b/PLAYERS/LINUX");
}

TEST_F(camera_volume_test, a_label_that_contains_the_text_counts) {
    // The text sits between an X and a 2, so neither a prefix nor a whole-label comparison would
    // find it.
    const std::string card = make_fat_image(dir, "card.img", "XTR-VIDEOS2");
    ASSERT_FALSE(card.empty());
    fs::create_directories(dir / "mnt");
    write_file(dir / "mounts", mount_line(card, dir / "mnt"));
    EXPECT_EQ(find_camera_root(dir / "mounts"), dir / "mnt");
}

TEST_F(camera_volume_test, no_camera) {
    // A folder in the working directory called DCIM makes no camera.
    const std::string other = make_fat_image(dir, "other.img", "HOLIDAY");
    fs::create_directories(dir / "mnt/DCIM");
    // The last source does not exist; it must be passed over without ending the search in an
    // error.
    write_file(dir / "mounts", "sysfs /sys sysfs rw 0 0\n" + mount_line(other, dir / "mnt") +
                                   "/dev/fifo-nowhere /x vfat rw 0 0\n");
    const std::string root = find_camera_root(dir / "mounts");
    EXPECT_EQ(root, "");
    EXPECT_FALSE(camera_card::is_connected(root));
    EXPECT_EQ(find_camera_root(dir / "missing-table"), "");
}

TEST_F(camera_volume_test, camera_without_dcim_is_not_connected) {
    const std::string card = make_fat_image(dir, "card.img", "TR-VIDEOS");
    fs::create_directories(dir / "mnt");
    // The label alone makes this volume the camera's root, but is_connected also wants DCIM to be
    // a folder.
    write_file(dir / "mnt/DCIM", "a file, not a folder");
    write_file(dir / "mounts", mount_line(card, dir / "mnt"));
    const std::string root = find_camera_root(dir / "mounts");
    EXPECT_EQ(root, dir / "mnt");
    EXPECT_FALSE(camera_card::is_connected(root));
}

TEST_F(camera_volume_test, mount_point_named_after_the_label) {
    // Automounters mount the card under its label; the device itself may not
    // be readable by the user.
    fs::create_directories(dir / "media/TR-VIDEOS");
    // With no readable source there is no label to go by, so the match must come from the mount
    // point's name.
    write_file(dir / "mounts",
               "/dev/unreadable-card " + (dir / "media/TR-VIDEOS") + " vfat rw 0 0\n");
    EXPECT_EQ(find_camera_root(dir / "mounts"), dir / "media/TR-VIDEOS");
}
