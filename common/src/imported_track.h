// imported_track: tracks logged by something other than the camera (a phone,
// a watch, a bike computer) taken in for a recording, and a recording's track
// given out as GPX.
//
// A track file is read by its content: GPX 1.0 or 1.1 (through expat), else
// an NMEA log. Its points are lined up with the recording by time: track
// second 0 is the recording's start (recording_start_time), second n the
// n-th second after it on the camera's GPS clock, so the rest of the program
// (the overlay's 60/58.8 clock, the clipper's RMC numbers, the offset of the
// edit page) treats it as the camera's own. Each second takes the first point
// whose time falls in it; a second without one is a void fix, as the camera
// writes while it has none.
//
// Two files in the camera's own ".gps" form come out (RMC and GGA a second,
// valid checksums): the track as logged, which is uploaded, summarised and
// carried in a render's text track, and the one the overlay draws, in which
// short fix losses (tunnels, up to IMPORT_BRIDGED_GAP_SECONDS without a
// point) are bridged by interpolating position, altitude and speed between
// the fixes on either side. Longer losses stay void seconds, as the camera
// shows them.
//
// Threading: free functions without shared state; any thread. Ownership: the
// results are the caller's; files written are closed before return.
#pragma once

#include "ride_track.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A point of a track from elsewhere.
struct track_fix {
    double time = 0;      // seconds since the epoch, UTC, with its fraction
    double latitude = 0;  // decimal degrees, north positive
    double longitude = 0; // decimal degrees, east positive
    double altitude = 0;  // metres
    double speed_ms = 0;  // over ground, metres a second
    double course = 0;    // degrees from north
    bool has_altitude = false;
    bool has_speed = false;
    bool has_course = false;
};

// What reading a track file gave: its points in time order, or why there are
// none to use (problem set, points empty).
struct track_read {
    std::vector<track_fix> fixes;
    // Points left out because their position or time could not be read.
    int64_t skipped = 0;
    // Empty when fixes can be used.
    std::string problem;
    bool gpx = false; // read as GPX (else as an NMEA log)
};

// The most seconds a fix loss may last and still be bridged for the overlay.
constexpr int32_t IMPORT_BRIDGED_GAP_SECONDS = 10;

// Reads GPX text: every trkpt (lat, lon attributes; ele and time children,
// a time from 2000 to 2099, the years the camera's track form carries;
// a speed in m/s from a "speed" element inside it, a GPX 1.0 one or one of
// the extensions, Garmin's TrackPointExtension among them). Points without a
// readable position or time are skipped and counted; a text that is not
// well-formed XML (cut off, damaged) is refused whole, naming the line.
track_read parse_gpx(const char* text, size_t size);

// Reads an NMEA log: the RMC fixes with status A and their GGA altitudes;
// other talkers than GP (GN, GL, GA, GB of a phone's receiver) count as GP.
track_read parse_nmea_log(const char* text, size_t size);

// Reads the file at path, GPX when it begins with "<" (after blanks and a
// byte order mark), else NMEA. The speed of a point without one is worked
// out from the positions and times around it, and so is a course; points
// are put in time order. problem names the file.
track_read read_track_import(const std::string& path);

// When a recording began, in seconds since the epoch (UTC): the movie's
// "creation_time" tag, else the file's modification time less its length on
// the track clock. *length_s: its length in seconds of track. False (with
// *problem) when the movie cannot be opened.
bool recording_start_time(const std::string& movie_path, int64_t* start, double* length_s,
                          std::string* problem);

// A track lined up with a recording: second n at start + n. With a lead,
// seconds[0] is start - lead: the points logged before the recording began,
// which an offset that moves the track later brings into the pictures.
struct aligned_track {
    int64_t start = 0;
    int64_t lead = 0;
    std::vector<ride_point> seconds;
    // Each second's course over ground in degrees, -1 where none is known.
    std::vector<double> courses;
};

// The seconds of the points from start on, at most to the recording's end
// plus the largest offset (OVERLAY_MAX_OFFSET_TENTHS) or the last point,
// whichever comes first; with before_s, also up to that many seconds before
// start, from the first point on (out->lead tells how many). False (with
// *problem) when no point lies within the recording (start to start +
// length_s).
bool align_track(const std::vector<track_fix>& fixes, int64_t start, double length_s,
                 aligned_track* out, std::string* problem, int64_t before_s = 0);

// Fills fix losses of up to max_gap seconds between two fixes by linear
// interpolation of position, altitude, speed and course; longer ones, and
// those before the first fix or after the last, are left void.
void bridge_short_gaps(aligned_track* track, int32_t max_gap = IMPORT_BRIDGED_GAP_SECONDS);

// One second in the camera's track form: "$GPRMC" and "$GPGGA", CR LF,
// valid checksums; a void point (valid unset) has status V and no position.
// course: degrees, -1 for none.
void append_camera_second(std::string* out, const ride_point& p, double course);

// The camera's track form of the seconds: "$GPRMC" and "$GPGGA" a second,
// CR LF, valid checksums; a void second has status V and no position.
std::string camera_nmea_text(const aligned_track& track);

// The track as GPX 1.1: one trkseg of the valid points (7 decimals of a
// degree, altitude and speed in Garmin's TrackPointExtension as m/s).
std::string gpx_text(const ride_track& track, const std::string& name);

// Writes text to path through a new file beside it renamed over it, so an
// existing file is replaced only by a whole one. False with *problem
// (the system's reason) on failure; nothing is left behind.
bool write_whole_file(const std::string& path, const std::string& text, std::string* problem);

// The two track files of an imported track.
struct imported_track_files {
    std::string source;  // the file the rider chose
    std::string logged;  // camera form, as logged (upload, summary, text track)
    std::string overlay; // camera form with short losses bridged (the overlay)
    // Seconds of the overlay's file before the recording's start (its
    // first RMC is track second -overlay_lead).
    int64_t overlay_lead = 0;
};

// Reads track_file, lines it up with the movie and writes the two camera-form
// files into folder (named after the movie). False with a message naming the
// file when it cannot be read, holds no usable points or does not overlap the
// recording; nothing is written then. *note (optional) tells of points left
// out.
bool import_track_for_movie(const std::string& track_file, const std::string& movie_path,
                            const std::string& folder, imported_track_files* out,
                            std::string* message, std::string* note = nullptr);

// Removes the two written files (not the source).
void remove_imported_track(const imported_track_files& files);
