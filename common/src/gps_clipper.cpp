#include "gps_clipper.h"

#include "raw_writer.h"
#include "tavri_writer.h"
#include "track_file.h"

#include <limits>

namespace {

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
bool gather_stats(track_file* file, const range& r, track_stats* stats) {
    *stats = track_stats{};
    zgps_parser parser;
    zgps_init(&parser);
    int32_t rmc_number = 0;
    bool have_speed = false;
    bool have_altitude = false;
    return file->feed(&parser, [&](int32_t type) {
        if (type == ZGPS_RMC) {
            ++stats->rmc_count;
            ++rmc_number;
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
        } else if (type == ZGPS_GGA && parser.gga.fix_quality > 0) {
            const double altitude = parser.gga.altitude;
            if (!have_altitude) {
                have_altitude = true;
                stats->min_altitude = altitude;
                stats->max_altitude = altitude;
            } else {
                if (altitude > stats->max_altitude) {
                    stats->max_altitude = altitude;
                }
                if (altitude < stats->min_altitude) {
                    stats->min_altitude = altitude;
                }
            }
        }
    });
}

} // namespace

gps_clipper::gps_clipper(const std::string& source_path, const std::string& output_path, bool raw)
    : source_path_(source_path), output_path_(output_path) {
    if (raw) {
        writer_ = std::make_unique<raw_writer>(output_path_);
    } else {
        writer_ = std::make_unique<tavri_writer>(output_path_);
    }
}

gps_clipper::~gps_clipper() = default;

int32_t gps_clipper::clip(int32_t start, int32_t end, bool) {
    if (!writer_->is_open()) {
        return -1;
    }
    track_file file;
    // Both passes must be possible before anything is written.
    if (!file.open(source_path_) || !file.rewind()) {
        return -1;
    }
    const range r{start, end};
    if (!gather_stats(&file, r, &stats_) || !file.rewind()) {
        return -1;
    }

    writer_->begin();
    writer_->metadata(&stats_);
    zgps_parser parser;
    zgps_init(&parser);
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
    writer_->end();
    if (!read || writer_->failed()) {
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
