// The desktop's volume monitor for real: finds the camera's card among the
// volumes GIO reports, mounts it with g_volume_mount when it is plugged in
// but not mounted, and waits (running GLib's main loop as the toolkit would)
// until the mount table or the monitor shows it mounted and GIO has reported
// the mount's end.
//
//   desktop_volumes_probe EXPECTED_ROOT
//
// Exit status: 0 when the camera was found at EXPECTED_ROOT, 1 when not
// within ten seconds or when there is no volume monitor to ask (what
// happened goes to standard error). tests/src/logic/desktop_volumes_mount.sh runs
// it in a mount namespace of its own with a card that only it sees.
#include "camera_volume.h"
#include "camera_watch.h"

#include <chrono>
#include <cstdio>
#include <gio/gio.h>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop_volumes_probe EXPECTED_ROOT\n");
        return 2;
    }
    const std::string expected = argv[1];
    mount_table_search table;
    camera_watch watch([&table] { return table.camera_root(default_mount_table); },
                       open_desktop_volume_monitor());
    if (!watch.has_monitor()) {
        std::fprintf(stderr, "desktop_volumes_probe: no volume monitor (no session bus?)\n");
        return 1;
    }
    int changes = 0;
    watch.add_listener(&changes, [&changes] { ++changes; });

    std::string root = watch.find();
    const bool mounted_for_us = watch.mounting();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Until the card is found and GIO has told the end of its mount.
    while ((root != expected || watch.mounting() || changes == 0) &&
           std::chrono::steady_clock::now() < give_up) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10000);
        root = watch.find();
    }
    const std::string failure = watch.take_mount_failure();
    std::fprintf(stderr, "root '%s', mounted by the studio %d, changes heard %d, failure '%s'\n",
                 root.c_str(), mounted_for_us, changes, failure.c_str());
    return root == expected && mounted_for_us && changes > 0 ? 0 : 1;
}
