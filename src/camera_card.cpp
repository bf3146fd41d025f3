/*
 * Recognises the camera's card and its recordings by label, path and name. Only is_connected asks
 * the file system; the other functions work on the text alone. extension_dot decides what counts
 * as an extension both for recognising a recording and for naming its track.
 */
#include "camera_card.h"

#include <cctype>
#include <sys/stat.h>

namespace camera_card {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char can hold, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The position of the extension's dot in the last path component, or npos.
size_t extension_dot(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // In "v1.2/clip" the last dot belongs to the folder, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string_view::npos;
    }
    // A leading dot names a hidden file, not an extension.
    if (dot == 0 || (slash != std::string_view::npos && dot == slash + 1)) {
        return std::string_view::npos;
    }
    return dot;
}

} // namespace

bool is_camera_label(std::string_view label) {
    return label.find(volume_label_mark) != std::string_view::npos;
}

std::string path_in(const std::string& root, std::string_view part) {
    if (root.empty()) {
        return std::string();
    }
    std::string path = root;
    if (path.back() != '/') {
        path += '/';
    }
    path += part;
    return path;
}

bool is_connected(const std::string& root) {
    if (root.empty()) {
        return false;
    }
    struct stat st {};
    // A plain file of that name does not count, as the entry must be a directory.
    return ::stat(path_in(root, dcim_folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_recording_folder_name(std::string_view name) {
    if (name.size() != 8) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return name[0] != '0'; // 100 to 999
}

bool is_recording_file_name(std::string_view name) {
    const size_t dot = extension_dot(name);
    if (dot == std::string_view::npos) {
        return false;
    }
    // The dot stays in, to match ".trm" and ".mov".
    const std::string_view extension = name.substr(dot);
    return same_ignoring_case(extension, ".trm") || same_ignoring_case(extension, ".mov");
}

std::string track_path_for(const std::string& movie_path) {
    const size_t dot = extension_dot(movie_path);
    // "100VXCAM/A.mov" becomes "100VXCAM/A.gps", whatever the old extension was.
    std::string path = dot == std::string::npos ? movie_path : movie_path.substr(0, dot);
    path += track_extension;
    return path;
}

} // namespace camera_card
