#include "gps_overlay_provider.h"

#include "file_checks.h"
#include "movie_track.h"
#include "overlay_track.h"
#include "track_time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// Track files are read in blocks of this size; a second of track is a few
// hundred bytes, so moving forward reads the file about once a minute.
constexpr size_t TRACK_READ_BLOCK = 16384;

constexpr double KNOTS_TO_KMH = 1852.0 / 1000.0;

// Sample times are whole milliseconds at best: half of one of slack, as the
// movie provider gives a sample to the picture of its time.
constexpr double SAMPLE_SLACK_MS = 0.5;

} // namespace

gps_overlay_provider::gps_overlay_provider(const char* track_path, const overlay_options& options,
                                           const std::string& quicktime_movie,
                                           int64_t leading_seconds)
    : leading_seconds_(std::max<int64_t>(0, leading_seconds)), options_(options),
      quicktime_(!quicktime_movie.empty()) {
    restart_parser();
    if (quicktime_) {
        read_movie_samples_once(quicktime_movie);
        return;
    }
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
    make_over_file();
    restart_parser(); // for the file as it is read now
    if (read_fix()) {
        first_fix_time_ = gps_fix_seconds(fix_.rmc().time);
        first_fix_known_ = true;
        previous_fix_time_ = first_fix_time_;
    }
    if (leading_seconds_ > 0 && fix_index_ == 0) {
        // Elapsed time and distance count from track second 0, the fix the
        // leading ones come before.
        while (fix_index_ < leading_seconds_ && read_fix()) {
        }
        if (fix_index_ == leading_seconds_) {
            first_fix_time_ = gps_fix_seconds(fix_.rmc().time);
            distance_at_zero_ = distance_.metres;
        }
        rewind_track();
        read_fix();
    }
}

void gps_overlay_provider::make_over_file() {
    // The file's text as the parser would read it (a UTF-16 file converted).
    std::string text;
    track_text decoder;
    for (;;) {
        const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        const std::string_view block = n > 0 ? decoder.take(buffer_.data(), n) : decoder.finish();
        if (text.size() + block.size() > OVERLAY_TRACK_MAX_BYTES)
            break; // days of fixes: drawn as logged
        text.append(block.data(), block.size());
        if (n == 0)
            break;
    }
    const bool whole = std::feof(file_) && !std::ferror(file_);
    std::clearerr(file_);
    std::fseek(file_, 0, SEEK_SET);
    std::string made;
    if (whole && overlay_nmea_text(text, &made)) {
        text_ = std::move(made);
        made_over_ = true;
    }
}

void gps_overlay_provider::read_movie_samples_once(const std::string& movie) {
    std::vector<movie_sample> read;
    if (read_movie_samples(movie, &read) != movie_track_result::read)
        return; // the samples as they arrive, from the first one seen
    std::stable_sort(read.begin(), read.end(),
                     [](const movie_sample& a, const movie_sample& b) { return a.ms < b.ms; });
    made_over_ = overlay_movie_samples(&read);
    samples_.reserve(read.size());
    for (movie_sample& m : read)
        samples_.push_back({m.ms, std::move(m.text)});
    // The distance at each fix time, in the order the samples play.
    zgps_parser p;
    zgps_init(&p);
    zgps_set_talkers(&p, ZGPS_TALKERS_RECEIVERS);
    zgps_set_types(&p, zgps_type_bit(ZGPS_RMC)); // the distance needs only the RMCs
    gps_ride_distance ridden;
    for (const sample& m : samples_) {
        size_t pos = 0;
        while (pos < m.text.size()) {
            int32_t completed = 0;
            pos += zgps_feed_block(&p, m.text.data() + pos, m.text.size() - pos, &completed);
            if (completed && zgps_parse(&p) == ZGPS_RMC) {
                const int64_t t = gps_fix_seconds(p.rmc.time);
                if (!first_fix_known_) {
                    first_fix_known_ = true;
                    first_fix_time_ = t;
                }
                ridden.add(p.rmc);
                distance_at_time_.insert_or_assign(t, ridden.metres);
            }
        }
    }
    samples_read_ = true;
    // Made over, the samples as they arrive are not what the overlay draws.
    by_time_ = (options_.offset_tenths != 0 || made_over_) && !samples_.empty();
}

void gps_overlay_provider::restart_parser() {
    zgps_init(&parser_);
    // Other receivers' tracks as well, one fix a second. A track made over
    // is in the camera's own form already, one fix a second, and is read as
    // it was written (its bridged seconds keep their GGAs).
    if (!made_over_)
        zgps_set_talkers(&parser_, ZGPS_TALKERS_RECEIVERS);
    // A fix is an RMC and the GGAs of its second; the other sentences are
    // passed over unread.
    zgps_set_types(&parser_, ZGPS_TYPES_RMC_GGA);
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
            buffer_pos_ = 0;
            if (made_over_) {
                // The track made over, plain text already, read in place.
                buffer_len_ = std::min(buffer_.size(), text_.size() - text_pos_);
                block_ = text_.data() + text_pos_;
                text_pos_ += buffer_len_;
                if (buffer_len_ == 0)
                    return false;
                continue;
            }
            // The file's text: its bytes, or converted from UTF-16.
            const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            const std::string_view text =
                n > 0 ? decoder_.take(buffer_.data(), n) : decoder_.finish();
            block_ = text.data();
            buffer_len_ = text.size();
            if (n == 0 && buffer_len_ == 0)
                return false;
            continue;
        }
        int32_t completed = 0;
        buffer_pos_ +=
            zgps_feed_block(&parser_, block_ + buffer_pos_, buffer_len_ - buffer_pos_, &completed);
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
        next_rmc_course_ = gps_rmc_has_course(parser_.buffer, size_t(parser_.length));
        next_gga_before_ = parser_.gga;
        next_rmc_pending_ = true;
    }
    fix_.start(next_rmc_, next_gga_before_);
    next_rmc_pending_ = false;
    // Heading and distance as the track is read: whatever jumps a render or
    // a preview makes, the fix gets what reading from the start gives it.
    if (next_rmc_course_ && next_rmc_.status == 'A')
        heading_ = next_rmc_.course;
    distance_.add(next_rmc_);
    // The group runs to the next RMC or to the end of the file.
    while (!at_end_) {
        if (!next_sentence(&type)) {
            at_end_ = true;
        } else if (type == ZGPS_GGA) {
            fix_.add_gga(parser_.gga);
        } else if (type == ZGPS_RMC) {
            next_rmc_ = parser_.rmc;
            next_rmc_course_ = gps_rmc_has_course(parser_.buffer, size_t(parser_.length));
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
    text_pos_ = 0;
    buffer_pos_ = buffer_len_ = 0;
    decoder_.restart();
    restart_parser();
    fix_index_ = -1;
    fix_ = gps_fix_group();
    next_rmc_pending_ = false;
    at_end_ = false;
    heading_ = 0;
    distance_ = gps_ride_distance();
}

void gps_overlay_provider::on_sync(const sync_event* e) {
    if (by_time_) {
        if (!(e->ms > -9.0e15 && e->ms < 9.0e15))
            return;
        // The last sample at or before the track's time of this picture;
        // before the first one, the first.
        const double wanted_ms = e->ms - options_.offset_tenths * 100.0 + SAMPLE_SLACK_MS;
        const auto after = std::upper_bound(samples_.begin(), samples_.end(), wanted_ms,
                                            [](double ms, const sample& m) { return ms < m.ms; });
        const size_t index = after == samples_.begin() ? 0 : size_t(after - samples_.begin()) - 1;
        serve_sample(index);
        return;
    }
    if (!file_)
        return;
    if (!(e->time > -9.0e15 && e->time < 9.0e15))
        return; // not a time a movie can have
    // The tick carries the GPS clock since the movie's start: the fix shown
    // is that of the picture's own second, wherever a render starts or a
    // seek lands; an offset moves the picture's time on the track first.
    double clock = e->time;
    if (options_.offset_tenths != 0)
        clock -= track_clock_at_ms(options_.offset_tenths * 100.0);
    // The fixes before track second 0 come first in the file.
    const int64_t wanted = track_second_of_clock(clock) + leading_seconds_;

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
    const fix_extras extras{heading_, std::max(0.0, distance_.metres - distance_at_zero_),
                            std::max<int64_t>(0, fix_time - first_fix_time_)};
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
    send(speed, altitude, rmc, fix_time, extras);
}

void gps_overlay_provider::on_gps(const gps_event* e) {
    if (by_time_)
        return; // served by the ticks' time instead
    take_sample(e->text, strnlen(e->text, sizeof e->text), true);
}

void gps_overlay_provider::serve_sample(size_t index) {
    const int64_t wanted = static_cast<int64_t>(index);
    if (wanted == served_)
        return;
    if (wanted < served_) {
        // Back: the samples again from the first, as playing them gives.
        restart_parser();
        served_ = -1;
        previous_fix_time_ = 0;
        stationary_ = 0;
        stationary_counter_ = 0;
        heading_ = 0;
        distance_ = gps_ride_distance();
    }
    for (int64_t i = served_ + 1; i <= wanted; ++i) {
        const std::string& text = samples_[size_t(i)].text;
        take_sample(text.data(), text.size(), i == wanted);
    }
    served_ = wanted;
}

void gps_overlay_provider::take_sample(const char* text, size_t len, bool emit) {
    // A data-track sample carries the sentences of one second, RMC, GGA and
    // GSA among them, in the receiver's order. It is a fix when it holds an
    // RMC or a GGA, whatever comes after them; its RMC's time decides
    // standing still.
    bool rmc_seen = false;
    bool gga_seen = false;
    bool course_seen = false;
    size_t pos = 0;
    while (pos < len) {
        int32_t completed = 0;
        pos += zgps_feed_block(&parser_, text + pos, len - pos, &completed);
        if (completed) {
            const int32_t type = zgps_parse(&parser_);
            if (type == ZGPS_RMC) {
                rmc_seen = true;
                course_seen = gps_rmc_has_course(parser_.buffer, size_t(parser_.length));
            }
            gga_seen = gga_seen || type == ZGPS_GGA;
        }
    }
    if (!rmc_seen && !gga_seen)
        return;

    const zgps_rmc& rmc = parser_.rmc;
    const int64_t fix_time = gps_fix_seconds(rmc.time);
    if (rmc_seen) {
        if (course_seen && rmc.status == 'A')
            heading_ = rmc.course;
        distance_.add(rmc);
        // With the whole data track read, the distance from its first fix,
        // wherever playing began.
        if (const auto at = distance_at_time_.find(fix_time); at != distance_at_time_.end())
            distance_.metres = at->second;
    }
    if (!first_fix_known_) {
        first_fix_known_ = true;
        first_fix_time_ = fix_time;
    }
    const fix_extras extras{heading_, distance_.metres,
                            std::max<int64_t>(0, fix_time - first_fix_time_)};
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
    if (!emit) {
        // Passed over on the way to the sample shown: it counts for standing
        // still as if it had been sent.
        previous_fix_time_ = fix_time;
        stationary_counter_ = (stationary_counter_ + 1) % 5;
        return;
    }
    if (rmc.status != 'A') {
        speed = 0;
        altitude = 0;
    } else if (stationary_) {
        speed = 0;
    }
    send(speed, altitude, rmc, fix_time, extras);
}

void gps_overlay_provider::send(double speed_knots, double altitude, const zgps_rmc& rmc,
                                int64_t fix_time, const fix_extras& extras) {
    previous_fix_time_ = fix_time;

    const double velocity = speed_knots * KNOTS_TO_KMH;
    if (velocity != last_velocity_) {
        last_velocity_ = velocity;
        fire(OVERLAY_VELOCITY, velocity);
    }
    // Standing still the altitude is held, but for every fifth fix; the
    // unrounded one (what feet are worked out from) is held with it.
    const bool altitude_open = !stationary_ || stationary_counter_ == 0;
    const double a5 = gps_rounded_altitude(altitude);
    if (a5 != last_altitude_ && altitude_open) {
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
    if (altitude != last_raw_altitude_ && altitude_open) {
        last_raw_altitude_ = altitude;
        fire(OVERLAY_RAW_ALTITUDE, altitude);
    }
    if (extras.heading != last_heading_) {
        last_heading_ = extras.heading;
        fire(OVERLAY_HEADING, extras.heading);
    }
    if (extras.distance != last_distance_) {
        last_distance_ = extras.distance;
        fire(OVERLAY_DISTANCE, extras.distance);
    }
    const double elapsed = static_cast<double>(extras.elapsed);
    if (elapsed != last_elapsed_) {
        last_elapsed_ = elapsed;
        fire(OVERLAY_ELAPSED, elapsed);
    }
    const double average = elapsed > 0 ? extras.distance / elapsed * 3.6 : 0.0;
    if (average != last_average_) {
        last_average_ = average;
        fire(OVERLAY_AVERAGE, average);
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
