// The camera watch over a stand-in for the desktop's volume monitor: which
// volume is the camera, when it is mounted for the user, what a failed
// mount leaves, and the mount table alone as before.
#include "camera_watch.h"

#include "camera_volume.h"
#include "fake_volume_monitor.h"
#include "scoped_env.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

class CameraWatch : public testing::Test {
protected:
    CameraWatch()
        : desktop_(std::make_shared<fake_volume_monitor::desktop>()),
          watch_([this] { return mount_table_root_; },
                 std::make_unique<fake_volume_monitor>(desktop_)) {
        watch_.add_listener(this, [this] { ++changes_; });
    }

    desktop_volume& plug(const std::string& id, const std::string& label,
                         const std::string& mount_point = {}, bool can_mount = true) {
        return desktop_->plug(id, label, mount_point, can_mount);
    }
    void pull(const std::string& id) { desktop_->pull(id); }
    void finish_mount(const std::string& error, const std::string& mount_point = {}) {
        ASSERT_TRUE(desktop_->finish_mount(error, mount_point));
    }

    std::shared_ptr<fake_volume_monitor::desktop> desktop_;
    std::string mount_table_root_;
    camera_watch watch_;
    int changes_ = 0;
};

} // namespace

TEST_F(CameraWatch, TheCameraIsTheVolumeWhoseLabelHasTheMark) {
    plug("/dev/sdb1", "HOLIDAY", "/media/u/HOLIDAY");
    plug("/dev/sdc1", "VXCAM TR-VIDEOS 2", "/media/u/card");
    EXPECT_EQ(watch_.find(), "/media/u/card");
    EXPECT_TRUE(desktop_->mounts_asked.empty());

    // The mount table's camera comes first, as before.
    mount_table_root_ = "/mnt/camera";
    EXPECT_EQ(watch_.find(), "/mnt/camera");
}

TEST_F(CameraWatch, APluggedInCardIsMountedOnceAndThenFound) {
    plug("/dev/sdb1", "HOLIDAY"); // not the camera: left alone
    plug("/dev/sdc1", "TR-VIDEOS");
    EXPECT_EQ(watch_.find(), "");
    EXPECT_EQ(desktop_->mounts_asked, (std::vector<std::string>{"/dev/sdc1"}));
    EXPECT_TRUE(watch_.mounting());

    // Looking again while the mount is under way, or after it, asks nothing
    // more of the desktop.
    EXPECT_EQ(watch_.find(), "");
    EXPECT_EQ(desktop_->mounts_asked.size(), 1u);

    finish_mount("", "/media/u/TR-VIDEOS");
    EXPECT_EQ(changes_, 1); // the page hears that the mount ended
    EXPECT_FALSE(watch_.mounting());
    EXPECT_EQ(watch_.find(), "/media/u/TR-VIDEOS");
    EXPECT_TRUE(watch_.take_mount_failure().empty());

    // The user unmounts the card in the file manager: it stays unmounted
    // until it is plugged in again, or Detect asks.
    desktop_->volumes.back().mount_point.clear();
    EXPECT_EQ(watch_.find(), "");
    EXPECT_EQ(desktop_->mounts_asked.size(), 1u);
    pull("/dev/sdc1");
    EXPECT_EQ(watch_.find(), "");
    plug("/dev/sdc1", "TR-VIDEOS");
    EXPECT_EQ(watch_.find(), "");
    EXPECT_EQ(desktop_->mounts_asked.size(), 2u);
}

TEST_F(CameraWatch, AMountThatEndsBeforeTheVolumeShowsMountedIsWaitedForAWhile) {
    camera_watch::clock::time_point now{};
    watch_.set_clock([&now] { return now; });
    plug("/dev/sdc1", "TR-VIDEOS");
    watch_.find();
    // GIO tells that the mount ended, but does not report the mount yet.
    finish_mount("", "");
    EXPECT_EQ(watch_.find(), "");
    EXPECT_TRUE(watch_.mounting()); // the answer to Detect waits
    now += std::chrono::seconds(2);
    desktop_->volumes.back().mount_point = "/media/u/TR-VIDEOS";
    EXPECT_EQ(watch_.find(), "/media/u/TR-VIDEOS");
    EXPECT_FALSE(watch_.mounting());

    // One that never shows up is given up after a while.
    desktop_->volumes.back().mount_point.clear();
    watch_.retry_mounts();
    watch_.find();
    finish_mount("", "");
    now += camera_watch::settle_time - std::chrono::seconds(1);
    watch_.find();
    EXPECT_TRUE(watch_.mounting());
    now += std::chrono::seconds(1);
    watch_.find();
    EXPECT_FALSE(watch_.mounting());
    EXPECT_EQ(desktop_->mounts_asked.size(), 2u);
}

TEST_F(CameraWatch, AFailedMountIsToldAndTriedAgainOnlyWhenAsked) {
    plug("/dev/sdc1", "TR-VIDEOS");
    watch_.find();
    finish_mount("Not authorized to perform operation");
    EXPECT_FALSE(watch_.mounting());
    EXPECT_EQ(watch_.take_mount_failure(), "Not authorized to perform operation");
    EXPECT_TRUE(watch_.take_mount_failure().empty()); // told once

    EXPECT_EQ(watch_.find(), "");
    EXPECT_EQ(desktop_->mounts_asked.size(), 1u);
    watch_.retry_mounts();
    EXPECT_EQ(watch_.find(), "");
    EXPECT_EQ(desktop_->mounts_asked.size(), 2u);
    EXPECT_TRUE(watch_.mounting());
}

TEST_F(CameraWatch, NothingIsMountedThatNeedNotOrCannotBe) {
    // A volume the desktop may not mount is not asked for.
    plug("/dev/sdc1", "TR-VIDEOS", "", false);
    EXPECT_EQ(watch_.find(), "");
    EXPECT_TRUE(desktop_->mounts_asked.empty());

    // With the camera already found (in the mount table), a second card is
    // left alone.
    plug("/dev/sdd1", "TR-VIDEOS");
    mount_table_root_ = "/mnt/camera";
    EXPECT_EQ(watch_.find(), "/mnt/camera");
    EXPECT_TRUE(desktop_->mounts_asked.empty());
    EXPECT_FALSE(watch_.mounting());
}

TEST_F(CameraWatch, ListenersHearTheDesktopsChangesUntilTheyLeave) {
    ASSERT_TRUE(desktop_->changed);
    desktop_->changed();
    EXPECT_EQ(changes_, 1);
    int other = 0;
    watch_.add_listener(&other, [&other] { ++other; });
    watch_.remove_listener(this);
    desktop_->changed();
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(other, 1);
    watch_.remove_listener(&other);
}

TEST_F(CameraWatch, WithoutAMonitorTheMountTableAloneAnswers) {
    plug("/dev/sdc1", "TR-VIDEOS", "/media/u/card");
    watch_.set_monitor(nullptr);
    EXPECT_FALSE(desktop_->changed); // the old monitor was let go
    EXPECT_FALSE(watch_.has_monitor());
    EXPECT_EQ(watch_.find(), "");
    mount_table_root_ = "/mnt/camera";
    EXPECT_EQ(watch_.find(), "/mnt/camera");
}

TEST(MountTableSearch, FollowsTheTableAsItChanges) {
    temp_folder dir;
    const std::string table = dir / "mounts";
    // What it keeps between looks never hides a change of the table: the
    // card is pulled, or the table cannot be read.
    write_file(table, "/dev/sdc1 /media/u/TR-VIDEOS vfat rw 0 0\n");
    mount_table_search search;
    EXPECT_EQ(search.camera_root(table), "/media/u/TR-VIDEOS");
    EXPECT_EQ(search.camera_root(table), "/media/u/TR-VIDEOS");
    write_file(table, "/dev/sdc1 /media/u/HOLIDAY vfat rw 0 0\n");
    EXPECT_EQ(search.camera_root(table), "");
    EXPECT_EQ(search.camera_root(dir / "missing"), "");
    EXPECT_EQ(search.camera_root(table), "");
}

TEST(DesktopVolumeMonitor, NotAskedWhenTurnedOffOrWithoutASessionBus) {
    temp_folder runtime; // a user runtime folder without the bus's socket
    scoped_env env;
    env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    env.set("XDG_RUNTIME_DIR", runtime.path().c_str());
    env.set("TREVALON_VOLUME_MONITOR", nullptr);
    EXPECT_EQ(open_desktop_volume_monitor(), nullptr);

    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.set("TREVALON_VOLUME_MONITOR", "off");
    EXPECT_EQ(open_desktop_volume_monitor(), nullptr);
}
