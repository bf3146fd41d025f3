// desktop_volumes: removable volumes as the desktop sees them, through GIO's
// volume monitor (GVolumeMonitor, which speaks to UDisks2): volumes that are
// plugged in whether they are mounted or not, their labels and mount points,
// and mounting one for the user as the file manager would. The interface is
// the program's boundary to GIO, so the camera logic above it
// (camera_watch.h) is tested against a stand-in.
//
// Threading: GUI thread only. GIO reports changes and finished mounts in the
// main context of the thread that opened the monitor, which the toolkit's
// main loop runs. Ownership: the caller owns the monitor; a mount still under
// way when its monitor is deleted never calls back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct desktop_volume {
    std::string id;          // names the volume while it stays plugged in
    std::string label;       // the file system's label, else the volume's name
    std::string mount_point; // empty while it is not mounted
    bool can_mount = false;
};

class volume_monitor {
public:
    virtual ~volume_monitor() = default;

    // The volumes there now, in the monitor's order.
    virtual std::vector<desktop_volume> volumes() = 0;

    // Starts mounting the volume `id`; `done` follows later with an empty
    // text once it is mounted, else with what went wrong. False (and no call
    // of `done`) when there is no such volume.
    virtual bool mount(const std::string& id,
                       std::function<void(const std::string& error)> done) = 0;

    // `changed` is called whenever a volume or a mount comes, goes or
    // changes; an empty function stops the calls.
    virtual void on_change(std::function<void()> changed) = 0;
};

// The desktop's volume monitor through GIO, or none: none when the
// environment variable TREVALON_VOLUME_MONITOR is "off" (tests, which decide
// themselves which cards are there), and none without a session bus, where
// the desktop's services cannot answer and the mount table alone tells where
// the camera is.
std::unique_ptr<volume_monitor> open_desktop_volume_monitor();
