// The camera's volume: finding it among the mounted file systems, and the
// places on its card the program uses. On Linux the camera root is the
// volume's mount point (no trailing "/"); "/" joins the card's parts.
//
// A mounted volume is the camera when its label, read with libblkid from the
// mount's source device or image, contains "TR-VIDEOS", or when the last
// component of its mount point does (desktop automounters mount a volume
// under its label, and the label of a device the user may not read is known
// that way or from /dev/disk/by-label).
//
// Threading: plain functions, any thread. Ownership: values.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* default_mount_table = "/proc/self/mounts";

struct mount_entry {
    std::string source;      // device, image file or a name such as "tmpfs"
    std::string mount_point; // escapes (\040 and the like) decoded
};

// The entries of a mount table in /proc/self/mounts form, in its order;
// empty when it cannot be read.
std::vector<mount_entry> read_mount_table(const std::string& path);
// The same for the table's text.
std::vector<mount_entry> parse_mount_table(const std::string& text);

// The volume label of a block device or file system image, when libblkid
// (or, for a device the user may not open, /dev/disk/by-label) knows one.
std::optional<std::string> volume_label(const std::string& source);

// The mount point of the first mounted camera volume, or empty.
std::string find_camera_root(const std::string& mount_table = default_mount_table);

// find_camera_root() for a caller that asks again and again (the select page
// looks once a second): the table is read each time, but the volumes'
// labels only when its text changed. Not thread-safe: one owner.
class mount_table_search {
public:
    std::string camera_root(const std::string& mount_table);

private:
    std::string table_;
    std::string text_;
    std::string root_;
    bool known_ = false;
};

// The card's "DCIM" folder and the folder that receives a copy of the
// studio, below the camera root (see camera_card.h for the card's layout).
std::string camera_dcim_folder(const std::string& camera_root);
std::string camera_players_folder(const std::string& camera_root);
