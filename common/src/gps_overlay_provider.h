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
#include "overlay_provider.h"
#include "overlay_values.h"
#include "zgps/zgps.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Seconds since the epoch of a fix's UTC date (two-digit year taken as 2000 +
// year) and time of day.
int64_t gps_fix_seconds(const zgps_time& t);

// An altitude truncated to whole metres and rounded to a multiple of 5
// (12.9 -> 10, 13 -> 15, -13 -> -10).
double gps_rounded_altitude(double metres);

// Speeds at or below this count as standing still.
constexpr double GPS_STATIONARY_KMH = 5.0;

class gps_overlay_provider : public overlay_provider, public gps_event_handler {
public:
    // Opens the track (UTF-8 path; may be null or missing, the provider then
    // stays silent for sync ticks) and reads its first fix.
    explicit gps_overlay_provider(const char* track_path);
    ~gps_overlay_provider() override;
    gps_overlay_provider(const gps_overlay_provider&) = delete;
    gps_overlay_provider& operator=(const gps_overlay_provider&) = delete;

    void on_sync(const sync_event* e) override;
    void on_gps(const gps_event* e) override;

    bool has_track() const { return file_ != nullptr; }
    // RMC fixes read from the file minus 1 (-1 before the first).
    int64_t fix_index() const { return fix_index_; }
    bool stationary() const { return stationary_ != 0; }

private:
    bool next_sentence(int32_t* type);
    bool read_fix();
    void rewind_track();
    void send(double speed_knots, double altitude, const zgps_rmc& rmc, int64_t fix_time);
    void fire(int32_t slot, double number);
    void fire_time(int64_t seconds);

    zgps_parser parser_;
    std::FILE* file_ = nullptr;
    // Read-ahead of the track file; the parser takes it a block at a time.
    std::vector<char> buffer_;
    size_t buffer_pos_ = 0;
    size_t buffer_len_ = 0;

    int64_t fix_index_ = -1;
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
    int32_t stationary_ = 0;
    int32_t stationary_counter_ = 0;
};
