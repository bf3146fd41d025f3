#include "gps_overlay_provider.h"

#include "file_checks.h"
#include "track_time.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// Track files are read in blocks of this size; a second of track is a few
// hundred bytes, so moving forward reads the file about once a minute.
constexpr size_t TRACK_READ_BLOCK = 16384;

constexpr double KNOTS_TO_KMH = 1852.0 / 1000.0;

} // namespace

int64_t gps_fix_seconds(const zgps_time& t) {
    std::tm tm = {};
    tm.tm_year = 2000 + t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // The receiver reports UTC; the host's zone plays no part.
    return static_cast<int64_t>(timegm(&tm));
}

double gps_rounded_altitude(double metres) {
    // Whole metres first (toward zero), then to the nearest multiple of 5
    // with remainders of 3 and 4 going up in magnitude.
    if (!(metres > -2.0e9 && metres < 2.0e9))
        return 0;
    const int64_t a = static_cast<int64_t>(metres);
    const int64_t q = a / 5;
    const int64_t r = a % 5;
    return static_cast<double>(r > 2 ? 5 * q + 5 : 5 * q);
}

gps_overlay_provider::gps_overlay_provider(const char* track_path) {
    zgps_init(&parser_);
    if (!track_path || !*track_path)
        return;
    // A regular file only: a FIFO named like the track would stop the
    // pipeline before its first picture.
    const int fd = open_regular_file(track_path);
    if (fd < 0)
        return;
    file_ = fdopen(fd, "rb");
    if (!file_) {
        ::close(fd);
        return;
    }
    buffer_.resize(TRACK_READ_BLOCK);
    if (read_fix()) {
        first_fix_time_ = gps_fix_seconds(fix_.rmc().time);
        previous_fix_time_ = first_fix_time_;
    }
}

gps_overlay_provider::~gps_overlay_provider() {
    if (file_)
        std::fclose(file_);
}

// One sentence more of the track: true with its type, false at the end of
// the file.
bool gps_overlay_provider::next_sentence(int32_t* type) {
    for (;;) {
        if (buffer_pos_ == buffer_len_) {
            buffer_len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            buffer_pos_ = 0;
            if (buffer_len_ == 0)
                return false;
        }
        int32_t completed = 0;
        buffer_pos_ += zgps_feed_block(&parser_, buffer_.data() + buffer_pos_,
                                       buffer_len_ - buffer_pos_, &completed);
        if (completed) {
            *type = zgps_parse(&parser_);
            return true;
        }
    }
}

bool gps_overlay_provider::read_fix() {
    // The RMC that ended the previous second's group opens this one; the
    // first read looks for the track's first RMC.
    int32_t type = ZGPS_NONE;
    if (!next_rmc_pending_) {
        if (at_end_)
            return false;
        while (next_sentence(&type) && type != ZGPS_RMC) {
        }
        if (type != ZGPS_RMC) {
            at_end_ = true;
            return false;
        }
        next_rmc_ = parser_.rmc;
        next_gga_before_ = parser_.gga;
        next_rmc_pending_ = true;
    }
    fix_.start(next_rmc_, next_gga_before_);
    next_rmc_pending_ = false;
    // The group runs to the next RMC or to the end of the file.
    while (!at_end_) {
        if (!next_sentence(&type)) {
            at_end_ = true;
        } else if (type == ZGPS_GGA) {
            fix_.add_gga(parser_.gga);
        } else if (type == ZGPS_RMC) {
            next_rmc_ = parser_.rmc;
            next_gga_before_ = parser_.gga;
            next_rmc_pending_ = true;
            break;
        }
    }
    ++fix_index_;
    return true;
}

void gps_overlay_provider::rewind_track() {
    std::clearerr(file_);
    std::fseek(file_, 0, SEEK_SET);
    buffer_pos_ = buffer_len_ = 0;
    zgps_init(&parser_);
    fix_index_ = -1;
    fix_ = gps_fix_group();
    next_rmc_pending_ = false;
    at_end_ = false;
}

void gps_overlay_provider::on_sync(const sync_event* e) {
    if (!file_)
        return;
    if (!(e->time > -9.0e15 && e->time < 9.0e15))
        return; // not a time a movie can have
    // The tick carries the GPS clock since the movie's start: the fix shown
    // is that of the picture's own second, wherever a render starts or a
    // seek lands.
    const int64_t wanted = track_second_of_clock(e->time);

    if (wanted > fix_index_) {
        while (fix_index_ < wanted && read_fix()) {
        }
    } else if (wanted < fix_index_) {
        rewind_track();
        while (read_fix() && fix_index_ < wanted) {
        }
    } else if (emitted_once_) {
        return;
    }
    if (fix_index_ < 0)
        return; // a track without a single fix
    // Whichever tick of a second sends its values, the next ones of the
    // same second do not (a render or a seek may begin in any second).
    emitted_once_ = 1;

    const zgps_rmc& rmc = fix_.rmc();
    const int64_t fix_time = gps_fix_seconds(rmc.time);
    double speed = rmc.speed;
    double altitude = fix_.gga().altitude;
    if (rmc.status != 'A') {
        speed = 0;
        altitude = 0;
    } else if (fix_time == previous_fix_time_ + 1 && speed * KNOTS_TO_KMH <= GPS_STATIONARY_KMH) {
        stationary_ = 1;
        stationary_counter_ = 0;
        speed = 0;
    } else {
        // Moving again (or not a second after the last fix): a stop earlier
        // in the ride must not hold the altitude back from here on.
        stationary_ = 0;
    }
    send(speed, altitude, rmc, fix_time);
}

void gps_overlay_provider::on_gps(const gps_event* e) {
    // A data-track sample carries the sentences of one second, RMC, GGA and
    // GSA among them, in the receiver's order. It is a fix when it holds an
    // RMC or a GGA, whatever comes after them; its RMC's time decides
    // standing still.
    bool rmc_seen = false;
    bool gga_seen = false;
    const size_t len = strnlen(e->text, sizeof e->text);
    size_t pos = 0;
    while (pos < len) {
        int32_t completed = 0;
        pos += zgps_feed_block(&parser_, e->text + pos, len - pos, &completed);
        if (completed) {
            const int32_t type = zgps_parse(&parser_);
            rmc_seen = rmc_seen || type == ZGPS_RMC;
            gga_seen = gga_seen || type == ZGPS_GGA;
        }
    }
    if (!rmc_seen && !gga_seen)
        return;

    const zgps_rmc& rmc = parser_.rmc;
    const int64_t fix_time = gps_fix_seconds(rmc.time);
    double speed = rmc.speed;
    double altitude = parser_.gga.altitude;
    if (rmc_seen) {
        const int64_t diff = fix_time - previous_fix_time_;
        if (diff == 1) {
            if (speed * KNOTS_TO_KMH <= GPS_STATIONARY_KMH) {
                if (!stationary_)
                    stationary_counter_ = 0;
                stationary_ = 1;
            } else {
                stationary_ = 0;
            }
        } else if (diff > 1 || diff < -1) {
            stationary_ = 0;
        }
    }
    if (rmc.status != 'A') {
        speed = 0;
        altitude = 0;
    } else if (stationary_) {
        speed = 0;
    }
    send(speed, altitude, rmc, fix_time);
}

void gps_overlay_provider::send(double speed_knots, double altitude, const zgps_rmc& rmc,
                                int64_t fix_time) {
    previous_fix_time_ = fix_time;

    const double velocity = speed_knots * KNOTS_TO_KMH;
    if (velocity != last_velocity_) {
        last_velocity_ = velocity;
        fire(OVERLAY_VELOCITY, velocity);
    }
    const double a5 = gps_rounded_altitude(altitude);
    if (a5 != last_altitude_ && (!stationary_ || stationary_counter_ == 0)) {
        last_altitude_ = a5;
        fire(OVERLAY_ALTITUDE, a5);
    }
    stationary_counter_ = (stationary_counter_ + 1) % 5;
    if (rmc.longitude != last_longitude_) {
        last_longitude_ = rmc.longitude;
        fire(OVERLAY_LONGITUDE, rmc.longitude);
    }
    if (rmc.latitude != last_latitude_) {
        last_latitude_ = rmc.latitude;
        fire(OVERLAY_LATITUDE, rmc.latitude);
    }
    fire_time(fix_time);
}

void gps_overlay_provider::fire(int32_t slot, double number) {
    metadata_event m;
    m.slot = slot;
    m.value.number = number;
    metadata_events_.fire(&m);
}

void gps_overlay_provider::fire_time(int64_t seconds) {
    metadata_event m;
    m.slot = OVERLAY_DATETIME;
    m.value.seconds = seconds;
    metadata_events_.fire(&m);
}
