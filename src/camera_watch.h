// camera_watch: where the camera's card is, from the mount table and, where
// the desktop has one, its volume monitor (desktop_volumes.h); and mounting
// the card for the user when it is plugged in but not mounted, as the
// desktop's file manager would.
//
// The mount table comes first (a card the user or the system mounted by
// hand is found as before); a volume the monitor reports mounted, whose
// label contains "TR-VIDEOS", comes next. When neither finds a camera, a
// camera volume that is plugged in but not mounted is mounted - once while
// it stays plugged in, so a card the user unmounted stays unmounted until it
// is plugged in again or the user asks (retry_mounts, the Detect button).
//
// Threading: GUI thread only (the monitor's calls arrive there). Ownership:
// owns the monitor; listeners are plain functions, removed by their owner.
#pragma once

#include "desktop_volumes.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class camera_watch {
public:
    // `mounted` finds the camera among the mounted volumes (the mount table)
    // and answers its root or empty; `monitor` may be none.
    camera_watch(std::function<std::string()> mounted, std::unique_ptr<volume_monitor> monitor);
    ~camera_watch();
    camera_watch(const camera_watch&) = delete;
    camera_watch& operator=(const camera_watch&) = delete;

    // Replaces the volume monitor (none: the mount table alone).
    void set_monitor(std::unique_ptr<volume_monitor> monitor);
    bool has_monitor() const { return monitor_ != nullptr; }

    // The camera root now, or empty; may start mounting a camera volume.
    std::string find();

    // A mount that find() started has not finished yet, or has finished but
    // the monitor does not report the mounted volume yet (for a few seconds
    // at most: GIO may tell the end of a mount before the new mount).
    bool mounting() const { return !mounting_.empty() || !settling_.empty(); }

    // Lets find() mount again a camera volume it mounted (or tried to)
    // while that stayed plugged in.
    void retry_mounts() { tried_.clear(); }

    // What went wrong with the last mount that failed, forgotten once
    // taken; empty when none failed since.
    std::string take_mount_failure();

    // `changed` is called, under `owner`, whenever the monitor reports that
    // a volume came, went or changed, and when a mount ended; the owner
    // removes it before it goes.
    void add_listener(const void* owner, std::function<void()> changed);
    void remove_listener(const void* owner);

    using clock = std::chrono::steady_clock;
    // How long a mounted volume may take to show up mounted.
    static constexpr std::chrono::seconds settle_time{5};
    // The clock the settling is measured with (tests step it themselves).
    void set_clock(std::function<clock::time_point()> now) { now_ = std::move(now); }

private:
    void notify();
    bool shown_mounted(const std::string& id);

    std::function<std::string()> mounted_;
    std::unique_ptr<volume_monitor> monitor_;
    std::set<std::string> tried_;                       // camera volumes mounted while plugged in
    std::set<std::string> mounting_;                    // mounts under way
    std::map<std::string, clock::time_point> settling_; // mounted, until reported
    std::string failure_;
    std::map<const void*, std::function<void()>> listeners_;
    std::function<clock::time_point()> now_ = [] { return clock::now(); };
};
