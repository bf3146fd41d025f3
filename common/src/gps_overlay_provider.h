// gps_overlay_provider: turns a recording's GPS track into the telemetry the
// skin draws (velocity km/h, altitude m in steps of 5, longitude, latitude,
// fix time).
//
// Two ways in. Recordings with a separate ".gps" file: every sync tick of the
// movie provider carries the GPS clock of its picture since the movie's start
// (track_time.h), and the provider reads the track file forward to the fix of
// that track second (one fix a second, the track's first fix being second 0),
// whatever the first tick of a render or preview; a jump back re-reads the
// file from its start, and the values of a fix go out only once. A fix is
// the group of sentences from one RMC up to the next, read whole before its
// values go out: the camera writes a second's GGA (its altitude) after its
// RMC (gps_fix_group.h). QuickTime recordings: the NMEA text of the movie's
// data track arrives in GPS events, a second's sentences in each, and each
// event sends at once with that second's RMC and GGA.
// Values that did not change are not sent again; the fix time always is.
//
// Beyond the camera's five values the provider sends the unrounded altitude,
// the heading (the RMC's course; a fix without one keeps the last), the
// distance ridden since the track's first fix (great-circle between
// consecutive valid fixes, added up as the track is read, so a jump back,
// which reads from the start again, and a jump forward, which reads on,
// arrive at what playing through gives), the seconds since the first fix
// and the average speed over them.
//
// An offset (overlay_options::offset_tenths) shifts the track against the
// pictures: the picture at t shows the fix of t - offset. For a track file
// the tick's clock is moved before its track second is worked out. A
// QuickTime recording's samples arrive with their own pictures, so with an
// offset the provider reads the movie's data track whole once and serves
// its samples by time from the ticks (which the movie provider then has to
// send: ffmpeg_movie_provider::set_quicktime_ticks), ignoring the samples
// as they arrive; without one it takes them as they arrive, as always (and
// so does a movie whose data track cannot be read whole: unshifted, rather
// than nothing).
// Before the track's first fix the first fix is shown, past its end the
// last.
//
// The overlay draws the track in its own form (overlay_track.h): one fix a
// second for a faster log, short fix losses bridged. A track file that needs
// it is made over once, when the provider is built, and read from memory;
// one that does not is read from the file as it is. A QuickTime movie's
// samples are made over as they are read whole, and then served by the
// ticks' time (the samples as they arrive are the movie's own).
//
// A track may begin before the recording (an imported track keeps what was
// logged before the camera started, imported_track.h): leading_seconds of
// it come before track second 0, for an offset that moves the track later.
// Elapsed time and distance count from track second 0.
//
// Fix times are the UTC date and time the receiver reported, as seconds since
// the epoch (timegm), which is how the text widget breaks them down again: the
// drawn clock shows the receiver's time whatever the host's zone.
//
// Threading: constructed on the thread that builds the pipeline; on_sync and
// on_gps run on the movie provider's decode thread, one at a time; no lock of
// its own besides the metadata source's.
// Ownership: owns its track file, closed on destruction.
#pragma once

#include "gps_fix_group.h"
#include "overlay_options.h"
#include "overlay_provider.h"
#include "overlay_values.h"
#include "track_text.h"
#include "zgps/zgps.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// Seconds since the epoch of a fix's UTC date (two-digit year taken as 2000 +
// year) and time of day.
int64_t gps_fix_seconds(const zgps_time& t);

// An altitude truncated to whole metres and rounded to a multiple of 5
// (12.9 -> 10, 13 -> 15, -13 -> -10).
double gps_rounded_altitude(double metres);

// Speeds at or below this count as standing still.
constexpr double GPS_STATIONARY_KMH = 5.0;

// Metres along the great circle between two positions in decimal degrees.
double gps_great_circle_metres(double lat1, double lon1, double lat2, double lon2);

// Whether the RMC sentence body (the parser's buffer after an RMC of any
// talker: "GPRMC," up to the checksum) has a course over ground; the parser
// reads an empty field as 0, which is also due north.
bool gps_rmc_has_course(const char* body, size_t length);

// The distance ridden so far: valid fixes added one after the other.
struct gps_ride_distance {
    void add(const zgps_rmc& rmc);
    double metres = 0;
    bool have_last = false;
    double last_latitude = 0;
    double last_longitude = 0;
};

class gps_overlay_provider : public overlay_provider, public gps_event_handler {
public:
    // Opens the track (UTF-8 path; may be null or missing, the provider then
    // stays silent for sync ticks) and reads its first fix. With quicktime_movie
    // set (the movie whose data track carries the GPS text), the track file is
    // not read: the movie's samples are read once instead, for the first fix
    // and the distances, and with an offset to serve them by the ticks' time.
    explicit gps_overlay_provider(const char* track_path, const overlay_options& options = {},
                                  const std::string& quicktime_movie = {},
                                  int64_t leading_seconds = 0);
    ~gps_overlay_provider() override;
    gps_overlay_provider(const gps_overlay_provider&) = delete;
    gps_overlay_provider& operator=(const gps_overlay_provider&) = delete;

    void on_sync(const sync_event* e) override;
    void on_gps(const gps_event* e) override;

    bool has_track() const { return file_ != nullptr; }
    // RMC fixes read from the file minus 1 (-1 before the first).
    int64_t fix_index() const { return fix_index_; }
    bool stationary() const { return stationary_ != 0; }
    // Whether the samples of a QuickTime movie are served by the ticks' time
    // (an offset is set, or its samples were made over for the overlay, and
    // its data track could be read).
    bool serves_by_time() const { return by_time_; }
    // Whether the overlay draws the track made over (overlay_track.h) rather
    // than as logged.
    bool made_over() const { return made_over_; }

private:
    bool next_sentence(int32_t* type);
    // The whole file, made over when it needs it (made_over_ then).
    void make_over_file();
    // zgps_init of parser_, wanting RMC and GGA only.
    void restart_parser();
    bool read_fix();
    void rewind_track();
    // What a fix adds to the camera's values.
    struct fix_extras {
        double heading = 0;
        double distance = 0;
        int64_t elapsed = 0;
    };
    void send(double speed_knots, double altitude, const zgps_rmc& rmc, int64_t fix_time,
              const fix_extras& extras);
    // A data-track sample through the parser and the standing-still rule;
    // sent when emit is set, else only taken into account.
    void take_sample(const char* text, size_t length, bool emit);
    void read_movie_samples_once(const std::string& movie);
    void serve_sample(size_t index);
    void fire(int32_t slot, double number);
    void fire_time(int64_t seconds);

    zgps_parser parser_;
    std::FILE* file_ = nullptr;
    // Read-ahead of the track file; the parser takes it a block at a time.
    std::vector<char> buffer_;
    track_text decoder_;
    const char* block_ = nullptr; // the text of the block read: in buffer_ or text_
    size_t buffer_pos_ = 0;
    size_t buffer_len_ = 0;
    // The track made over, read in place of the file, and how far.
    bool made_over_ = false;
    std::string text_;
    size_t text_pos_ = 0;
    // Fixes of the file before track second 0, and the distance ridden up to
    // that second.
    int64_t leading_seconds_ = 0;
    double distance_at_zero_ = 0;

    overlay_options options_;
    // A QuickTime movie's recording: the track file is not read.
    bool quicktime_ = false;
    // Its samples, read once, with the distance ridden at each and the time
    // of its first fix.
    struct sample {
        double ms = 0;
        std::string text;
    };
    std::vector<sample> samples_;
    std::unordered_map<int64_t, double> distance_at_time_;
    bool samples_read_ = false;
    bool by_time_ = false;
    int64_t served_ = -1; // the sample shown, by_time_ only

    int64_t fix_index_ = -1;
    // The current fix's heading and distance, as the track was read up to it.
    bool next_rmc_course_ = false;
    double heading_ = 0;
    gps_ride_distance distance_;
    bool first_fix_known_ = false;
    gps_fix_group fix_; // the current fix: fix_index_'s group of sentences
    // The RMC read ahead, which ended the current fix's group, and the
    // latest GGA before it.
    zgps_rmc next_rmc_{};
    zgps_gga next_gga_before_{};
    bool next_rmc_pending_ = false;
    bool at_end_ = false; // the file has been read to its end
    uint8_t emitted_once_ = 0;
    int64_t first_fix_time_ = 0;
    int64_t previous_fix_time_ = 0;
    double last_velocity_ = 0;
    double last_altitude_ = 0;
    double last_longitude_ = 0;
    double last_latitude_ = 0;
    double last_raw_altitude_ = 0;
    double last_heading_ = 0;
    double last_distance_ = 0;
    double last_elapsed_ = 0;
    double last_average_ = 0;
    int32_t stationary_ = 0;
    int32_t stationary_counter_ = 0;
};
