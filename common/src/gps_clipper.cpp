#include "gps_clipper.h"

#include "file_checks.h"
#include "gps_fix_group.h"
#include "raw_writer.h"
#include "tavri_writer.h"
#include "track_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A new file beside target for the clip, created exclusively with the
// permissions a newly created output would get (0666 less the umask), or
// those of the file it will replace. -1 with errno set when none can be
// made.
int create_temporary_beside(const std::string& target, std::string* path) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat existing;
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u", static_cast<long>(::getpid()),
                      serial.fetch_add(1));
        *path = folder + "." + name + suffix;
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (replaces) {
                fchmod(fd, existing.st_mode & 07777);
            }
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    path->clear();
    return -1;
}

struct range {
    int32_t start;
    int32_t end;
    bool whole() const { return start == -1 && end == -1; }
    bool contains(int32_t rmc_number) const {
        return whole() || (start <= rmc_number && rmc_number <= end);
    }
    // The writer's timestamp of a sentence: seconds from the start of the
    // range (for the whole file: RMC number + 1).
    int32_t timestamp(int32_t rmc_number) const {
        const int64_t t = int64_t{rmc_number} - start;
        if (t > std::numeric_limits<int32_t>::max()) {
            return std::numeric_limits<int32_t>::max();
        }
        if (t < std::numeric_limits<int32_t>::min()) {
            return std::numeric_limits<int32_t>::min();
        }
        return static_cast<int32_t>(t);
    }
};

// First pass: the statistics of the range and the RMC count of the file.
// The altitudes are those of the range's fixes as the XML track's events
// carry them (gps_fix_group.h): a receiver that writes each GGA before its
// RMC puts the GGA of the range's first second before RMC number FIRST and
// that of the second after the range after RMC number LAST.
bool gather_stats(track_file* file, const range& r, track_stats* stats) {
    *stats = track_stats{};
    zgps_parser parser;
    zgps_init(&parser);
    // RMC numbers are seconds for other receivers' tracks too.
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS);
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA); // the statistics need no other

    int32_t rmc_number = 0;
    bool have_speed = false;
    bool have_altitude = false;
    auto add_altitude = [&](const zgps_gga& gga) {
        if (gga.fix_quality <= 0) {
            return;
        }
        if (!have_altitude) {
            have_altitude = true;
            stats->min_altitude = gga.altitude;
            stats->max_altitude = gga.altitude;
        } else {
            stats->max_altitude = std::max(stats->max_altitude, gga.altitude);
            stats->min_altitude = std::min(stats->min_altitude, gga.altitude);
        }
    };
    gps_fix_group fix;
    // The RMC number of fix's second; 0 before the first RMC.
    int32_t fix_number = 0;
    auto end_fix = [&]() {
        if (fix_number > 0 && r.contains(fix_number)) {
            add_altitude(fix.gga());
        }
    };
    const bool read = file->feed(&parser, [&](int32_t type) {
        if (type == ZGPS_RMC) {
            ++stats->rmc_count;
            ++rmc_number;
            end_fix();
            fix.start(parser.rmc, parser.gga);
            fix_number = rmc_number;
        } else if (type == ZGPS_GGA) {
            if (fix_number > 0) {
                fix.add_gga(parser.gga);
            } else if (r.contains(0)) {
                add_altitude(parser.gga); // before any RMC: a second of its own
            }
        }
        if (!r.contains(rmc_number)) {
            return;
        }
        if (type == ZGPS_RMC && parser.rmc.status != 'V') {
            const double speed = parser.rmc.speed;
            if (!have_speed) {
                have_speed = true;
                stats->first_time = parser.rmc.time;
                stats->min_speed = speed;
                stats->max_speed = speed;
            } else {
                if (speed > stats->max_speed) {
                    stats->max_speed = speed;
                }
                if (speed < stats->min_speed) {
                    stats->min_speed = speed;
                }
            }
            stats->last_time = parser.rmc.time;
        }
    });
    end_fix();
    return read;
}

} // namespace

gps_clipper::gps_clipper(const std::string& source_path, const std::string& output_path, bool raw)
    : source_path_(source_path), output_path_(output_path), target_path_(output_path) {
    std::FILE* file = nullptr;
    struct stat st;
    if (::stat(output_path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: nothing to replace, nothing to rename over.
        file = std::fopen(output_path_.c_str(), "wb");
    } else {
        // A link is followed: the file it names gets the clip.
        if (char* resolved = ::realpath(output_path_.c_str(), nullptr)) {
            target_path_ = resolved;
            std::free(resolved);
        }
        const int fd = create_temporary_beside(target_path_, &temporary_path_);
        if (fd >= 0) {
            file = fdopen(fd, "wb");
            if (!file) {
                ::close(fd);
                remove_temporary();
            }
        }
    }
    if (!file) {
        fail(gps_clip_failure::output_not_created, errno);
    }
    if (raw) {
        writer_ = std::make_unique<raw_writer>(file);
    } else {
        writer_ = std::make_unique<tavri_writer>(file);
    }
}

gps_clipper::~gps_clipper() {
    writer_.reset(); // closes the file
    remove_temporary();
}

void gps_clipper::fail(gps_clip_failure why, int error) {
    failure_ = why;
    failure_errno_ = error;
}

void gps_clipper::remove_temporary() {
    if (!temporary_path_.empty()) {
        ::unlink(temporary_path_.c_str());
        temporary_path_.clear();
    }
}

int32_t gps_clipper::clip(int32_t start, int32_t end, bool) {
    if (!writer_->is_open()) {
        if (failure_ == gps_clip_failure::none) {
            fail(gps_clip_failure::output_not_created, 0); // used by an earlier clip
        }
        return -1;
    }
    fail(gps_clip_failure::none, 0);
    // Written over its own source the clip would destroy the track it is
    // read from.
    if (same_file(source_path_, target_path_)) {
        fail(gps_clip_failure::output_is_source, 0);
        writer_->end();
        remove_temporary();
        return -1;
    }
    track_file file;
    // Both passes must be possible before anything is written.
    const range r{start, end};
    if (!file.open(source_path_) || !file.rewind() || !gather_stats(&file, r, &stats_) ||
        !file.rewind()) {
        fail(gps_clip_failure::source_unreadable, errno);
        writer_->end();
        remove_temporary();
        return -1;
    }

    writer_->begin();
    writer_->metadata(&stats_);
    zgps_parser parser;
    zgps_init(&parser);
    // RMC numbers are seconds for other receivers' tracks too.
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS);
    int32_t rmc_number = 0;
    const bool read = file.feed(&parser, [&](int32_t type) {
        if (type == ZGPS_RMC) {
            ++rmc_number;
        }
        // Every sentence of the range, whatever its type or status.
        if (r.contains(rmc_number)) {
            writer_->sentence(&parser, r.timestamp(rmc_number));
        }
    });
    const int read_errno = errno;
    writer_->end();
    if (!read) {
        fail(gps_clip_failure::source_unreadable, read_errno);
    } else if (writer_->failed()) {
        fail(gps_clip_failure::write_failed, writer_->error_number());
    } else if (!temporary_path_.empty()) {
        if (std::rename(temporary_path_.c_str(), target_path_.c_str()) == 0) {
            temporary_path_.clear();
        } else {
            fail(gps_clip_failure::write_failed, errno);
        }
    }
    if (failure_ != gps_clip_failure::none) {
        remove_temporary();
        return -1;
    }
    return 0;
}

int32_t count_rmc_sentences(const std::string& path) {
    track_file file;
    if (!file.open(path)) {
        return -1;
    }
    track_stats stats;
    if (!gather_stats(&file, range{-1, -1}, &stats)) {
        return -1;
    }
    return stats.rmc_count;
}

int32_t gps_clipper::duration_s() {
    const int32_t n = count_rmc_sentences(source_path_);
    return n < 0 ? 0 : n;
}
