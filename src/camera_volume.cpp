/*
 * Finds the mount point of the camera's volume from the text of a mount table. Each table line
 * becomes a decoded source and mount point, and the entries are then tried in table order until
 * one carries a camera label. The label comes from the mount point's last component first, then
 * from the source through libblkid, then from the by-label links. Failures along the way give an
 * empty string or no label, never an error. The search object keeps its last table text and
 * answer, so an unchanged table costs one file read and no label probing.
 */
#include "camera_volume.h"

#include "camera_card.h"

#include <blkid/blkid.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace {

// Undoes the octal escapes of the kernel's mount table ("\040" for a space).
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; a shorter or non-octal sequence is copied
        // through unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                // "\040" is octal 40, which is 32, a space. Adding 3 leaves i on the last digit,
                // and the loop's own step moves past it.
                out += char(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Undoes udev's "\x20" escapes of /dev/disk/by-label names.
std::string unescape_udev(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::isxdigit((unsigned char)name[i + 2]) &&
            std::isxdigit((unsigned char)name[i + 3])) {
            out += char(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

std::optional<std::string> probe_label(const std::string& source) {
    blkid_probe probe = blkid_new_probe_from_filename(source.c_str());
    if (!probe)
        return std::nullopt;
    std::optional<std::string> label;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    // Zero means one unambiguous result. Nothing found, conflicting signatures and read errors
    // give other values, and all of them leave the label unset.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        size_t length = 0;
        // The value points into the probe's memory, so it is copied before the probe is freed.
        if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value)
            label = std::string(value); // the length counts the terminating zero
    }
    blkid_free_probe(probe);
    return label;
}

// Both sides are resolved to real paths before comparing, because the source may itself be a link:
// /dev/mapper/card and a by-label entry can both lead to /dev/dm-0.
std::optional<std::string> by_label(const std::string& device) {
    const char* folder = "/dev/disk/by-label";
    char* resolved = ::realpath(device.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    const std::string target = resolved;
    std::free(resolved);
    DIR* dir = ::opendir(folder);
    if (!dir)
        return std::nullopt;
    std::optional<std::string> label;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        char* link = ::realpath((std::string(folder) + "/" + name).c_str(), nullptr);
        if (!link)
            continue;
        const bool same = target == link;
        std::free(link);
        if (same) {
            label = unescape_udev(name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

// "/media/ann/TR-VIDEOS/" gives "TR-VIDEOS". The root "/" keeps its slash in the loop and gives an
// empty string.
std::string last_component(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string camera_root_among(const std::vector<mount_entry>& mounts) {
    for (const mount_entry& m : mounts) {
        // The mount point's name is tested first because it needs no access to the device.
        if (camera_card::is_camera_label(last_component(m.mount_point)))
            return m.mount_point;
        const std::optional<std::string> label = volume_label(m.source);
        if (label && camera_card::is_camera_label(*label))
            return m.mount_point;
    }
    return std::string();
}

// The whole file; empty when it cannot be read. The kernel's tables report
// no size, so the file is read to its end rather than by its length.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::vector<mount_entry> parse_mount_table(const std::string& text) {
    std::vector<mount_entry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Fields are separated by blanks; blanks inside a field are escaped.
        std::vector<std::string> fields;
        size_t at = 0;
        while (fields.size() < 2) {
            at = line.find_first_not_of(" \t", at);
            if (at == std::string::npos)
                break;
            const size_t stop = line.find_first_of(" \t", at);
            // In "/dev/sdb1 /media/x vfat" the first field stops at 9 and the second starts at 10.
            // Without a further blank, npos as the length takes the rest of the line, and the next
            // search from npos ends the loop.
            fields.push_back(line.substr(at, stop == std::string::npos ? stop : stop - at));
            at = stop;
        }
        if (fields.size() == 2 && fields[0][0] != '#')
            entries.push_back({unescape(fields[0]), unescape(fields[1])});
    }
    return entries;
}

std::vector<mount_entry> read_mount_table(const std::string& path) {
    return parse_mount_table(read_text(path));
}

std::optional<std::string> volume_label(const std::string& source) {
    // Only devices and image files carry a label; "proc", "tmpfs" or a
    // network share do not, and FIFOs must not be opened.
    if (source.empty() || source[0] != '/')
        return std::nullopt;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)))
        return std::nullopt;
    if (std::optional<std::string> label = probe_label(source))
        return label;
    // An image file has no entry under by-label, so only block devices get this second try.
    if (S_ISBLK(st.st_mode))
        return by_label(source);
    return std::nullopt;
}

std::string find_camera_root(const std::string& mount_table) {
    return camera_root_among(read_mount_table(mount_table));
}

std::string mount_table_search::camera_root(const std::string& mount_table) {
    std::string text = read_text(mount_table);
    // known_ forces the first search even if path and text are both empty, like the initial
    // members. An empty answer is remembered too.
    if (!known_ || mount_table != table_ || text != text_) {
        // Parsing comes before the text is moved into text_ below.
        root_ = camera_root_among(parse_mount_table(text));
        table_ = mount_table;
        text_ = std::move(text);
        known_ = true;
    }
    return root_;
}

std::string camera_dcim_folder(const std::string& camera_root) {
    return camera_card::path_in(camera_root, camera_card::dcim_folder);
}

std::string camera_players_folder(const std::string& camera_root) {
    return camera_card::path_in(camera_root, camera_card::players_folder);
}
