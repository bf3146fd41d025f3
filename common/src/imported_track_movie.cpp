// The half of a track's import that reads the recording (its start time
// and length, through FFmpeg), apart from the GPX and NMEA reading and
// writing, so that programs which only read and write tracks (trevalon-gps)
// do not load FFmpeg.
#include "imported_track.h"

#include "overlay_options.h"
#include "track_time.h"
#include "video_probe.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string file_stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// A new empty file named folder/prefix-XXXXXX.gps; empty on failure.
std::string new_file(const std::string& folder, const std::string& prefix) {
    std::string name = folder + "/" + prefix + "-XXXXXX.gps";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return std::string();
    ::close(fd);
    return name;
}

} // namespace

bool recording_start_time(const std::string& movie_path, int64_t* start, double* length_s,
                          std::string* problem) {
    video_probe probe;
    if (!probe.open(movie_path)) {
        *problem = "cannot open the recording " + movie_path;
        return false;
    }
    *length_s = probe.duration_ms() / k_track_second_ms;
    const int64_t created = probe.creation_time();
    if (created > 0) {
        *start = created;
        return true;
    }
    // The camera closes the file when the recording ends.
    struct stat st {};
    if (::stat(movie_path.c_str(), &st) != 0) {
        *problem = "cannot read " + movie_path + ": " + std::strerror(errno);
        return false;
    }
    *start = int64_t(st.st_mtime) - std::llround(*length_s);
    return true;
}

bool import_track_for_movie(const std::string& track_file, const std::string& movie_path,
                            const std::string& folder, imported_track_files* out,
                            std::string* message, std::string* note) {
    track_read read = read_track_import(track_file);
    if (!read.problem.empty()) {
        *message = read.problem;
        return false;
    }
    int64_t start = 0;
    double length_s = 0;
    std::string problem;
    if (!recording_start_time(movie_path, &start, &length_s, &problem)) {
        *message = problem;
        return false;
    }
    aligned_track logged;
    if (!align_track(read.fixes, start, length_s, &logged, &problem)) {
        *message = track_file + ": " + problem;
        return false;
    }
    // The overlay's file also holds the points of up to the largest offset
    // before the start, for an offset that moves the track later.
    aligned_track bridged;
    if (!align_track(read.fixes, start, length_s, &bridged, &problem,
                     OVERLAY_MAX_OFFSET_TENTHS / 10)) {
        *message = track_file + ": " + problem;
        return false;
    }
    bridge_short_gaps(&bridged);

    imported_track_files files;
    files.source = track_file;
    files.overlay_lead = bridged.lead;
    const std::string stem = file_stem(movie_path);
    files.logged = new_file(folder, stem + "-track");
    files.overlay = files.logged.empty() ? std::string() : new_file(folder, stem + "-overlay");
    if (files.logged.empty() || files.overlay.empty() ||
        !write_whole_file(files.logged, camera_nmea_text(logged), &problem) ||
        !write_whole_file(files.overlay, camera_nmea_text(bridged), &problem)) {
        if (problem.empty())
            problem = std::strerror(errno);
        remove_imported_track(files);
        *message = "cannot write the track into " + folder + ": " + problem;
        return false;
    }
    if (note)
        *note = read.skipped > 0 ? track_file + ": " + std::to_string(read.skipped) +
                                       " track points without a readable position or time were "
                                       "left out"
                                 : std::string();
    *out = std::move(files);
    return true;
}
