/*
 * Turns a GPX or NMEA file into time-stamped fixes, lines them up with a recording second by
 * second, and writes tracks out as camera-style NMEA or GPX. read_track_import picks one of two
 * readers from the first meaningful character; both fill a track_read, which complete_fixes sorts
 * and supplements. align_track then spreads the fixes over one slot a second, bridge_short_gaps
 * fills short runs of empty slots, and camera_nmea_text writes the slots as sentences. Input that
 * cannot be used is reported as text in a problem string, and a reader that sets one hands back no
 * fixes.
 */
#include "imported_track.h"

#include "file_checks.h"
#include "gps_fix_group.h"
#include "gps_overlay_provider.h"
#include "overlay_options.h"
#include "track_file.h"
#include "track_time.h"
#include "zgps/zgps.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Multiplying metres per second by this gives knots, a nautical mile being 1852 m: 10 m/s are
// about 19.44 knots. Dividing goes the other way.
constexpr double k_knots_per_ms = 3600.0 / 1852.0;

// The most points read from a file: ten a second for three days would be
// far more than a ride; a file beyond this is read no further.
constexpr size_t k_max_fixes = 4 * RIDE_TRACK_MAX_POINTS;

// A point whose neighbour lies further away than this in time gives no
// speed or course worked out with it.
constexpr double k_neighbour_seconds = 10.0;

// The result is a view into the caller's text and must not outlive it. strchr also finds the
// terminator of its set, so a NUL at either end is cut like a blank.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes the text only if all of it, blanks aside, is one finite number: "12.5m" fails because
// parsing stops before the m. *out is written on success alone, so a caller's earlier value
// survives a failure. from_chars ignores the locale, so the decimal sign is a dot on any host.
bool read_number(std::string_view s, double* out) {
    s = trimmed(s);
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", which the finite test turns away.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // With March as month 0 the fraction gives the days before a month: for April (153 * 1 + 2) /
    // 5 = 31, the length of March.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 1970-01-01 the era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Reads exactly count ASCII digits from position at, with no sign or blank allowed, and fails
// instead of running past the end. *out stays untouched on failure.
bool digits(std::string_view s, size_t at, size_t count, int* out) {
    if (at + count > s.size())
        return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// 2000-01-01 and 2100-01-01 00:00:00 UTC: the years of the camera's form.
constexpr int64_t k_first_camera_time = 946684800;
// Exclusive: the last second let through is 2099-12-31 23:59:59.
constexpr int64_t k_end_camera_time = 4102444800;

// An XML Schema dateTime as GPX writes it: 2024-05-18T09:30:00Z, with or
// without a fraction, "Z" or a zone such as +02:00 (none counts as UTC).
bool read_iso_time(std::string_view s, double* out) {
    s = trimmed(s);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test stands before the first fixed index, so with short-circuit evaluation s[4]
    // to s[18] are read only from a text that has them.
    if (!digits(s, 0, 4, &year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &month) ||
        s[7] != '-' || !digits(s, 8, 2, &day) || (s[10] != 'T' && s[10] != ' ') ||
        !digits(s, 11, 2, &hour) || s[13] != ':' || !digits(s, 14, 2, &minute) || s[16] != ':' ||
        !digits(s, 17, 2, &second))
        return false;
    // Second 60 is let in for leap seconds; it comes out as the same value as second 0 of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    size_t at = 19;
    double fraction = 0;
    if (at < s.size() && s[at] == '.') {
        double scale = 0.1;
        ++at;
        const size_t begin = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            fraction += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A dot needs at least one digit after it, so "09:30:00." is refused.
        if (at == begin)
            return false;
    }
    int64_t zone = 0;
    if (at < s.size()) {
        if (s[at] == 'Z' && at + 1 == s.size()) {
            at = s.size();
        } else if (s[at] == '+' || s[at] == '-') {
            int zh = 0, zm = 0;
            // Both +02:00 and +0200 are taken. With the colon the minutes start at at + 4 and the
            // text must end at at + 6; without it these are at + 3 and at + 5.
            const bool colon = at + 3 < s.size() && s[at + 3] == ':';
            if (!digits(s, at + 1, 2, &zh) || !digits(s, at + (colon ? 4 : 3), 2, &zm) ||
                at + (colon ? 6 : 5) != s.size() || zh > 23 || zm > 59)
                return false;
            // The zone is subtracted from the local time below: 11:30:00+02:00 has a zone of 7200
            // s and becomes 09:30:00 UTC.
            zone = (s[at] == '+' ? 1 : -1) * (int64_t{zh} * 3600 + zm * 60);
        } else {
            return false;
        }
    }
    const int64_t t =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone;
    // The camera's track form writes the year with two digits, read back as
    // 2000 and on: a time outside 2000-2099 (a receiver without a clock
    // set, a damaged file) is no time that could be lined up and carried.
    if (t < k_first_camera_time || t >= k_end_camera_time)
        return false;
    *out = double(t) + fraction;
    return true;
}

// The parser is created without namespace handling, so names arrive with their prefix as written.
// Cutting it makes "gpxtpx:speed" and a plain "speed" the same. The view points into expat's own
// string and is good only during the callback.
std::string_view local_name(const XML_Char* name) {
    std::string_view n(name);
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The GPX reader's state as expat walks the document.
struct gpx_walk {
    // Not owned: gpx_reader points it at its own result_, so finished points land there directly.
    track_read* out = nullptr;
    int depth = 0;
    bool root_seen = false;
    bool not_gpx = false;
    // Inside a trkpt: its depth, what was read of it.
    int point_depth = -1;
    bool point_bad = false;
    bool time_read = false;
    track_fix point;
    // The element whose text is collected (ele, time, speed, course), and
    // its depth.
    std::string field;
    // -1 means no field is being collected. It cannot match depth, which is at least 1 whenever
    // text or a closing tag arrives.
    int field_depth = -1;
    std::string text;
    bool full = false;
};

// Called by expat at each opening tag. The root has depth 1; a trkpt opens a point, and tags
// inside it may open a field whose text gpx_text gathers. Nothing is stored until gpx_end sees the
// matching depths again.
void XMLCALL gpx_start(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* w = static_cast<gpx_walk*>(user);
    const std::string_view local = local_name(name);
    if (w->depth == 0) {
        w->root_seen = true;
        w->not_gpx = local != "gpx";
    }
    // Counted before any early return, because gpx_end takes one off for each closing tag whatever
    // was done with the opening one.
    ++w->depth;
    if (w->not_gpx)
        return;
    // Outside a point nothing but a trkpt counts, so the ele and time of a waypoint or route point
    // are passed over.
    if (w->point_depth < 0) {
        if (local != "trkpt")
            return;
        w->point_depth = w->depth;
        // A fresh fix, so that a point without an altitude, speed or course does not inherit that
        // of the point before.
        w->point = track_fix();
        w->point_bad = false;
        w->time_read = false;
        bool lat = false, lon = false;
        for (const XML_Char** a = attributes; a && a[0]; a += 2) {
            const std::string_view key(a[0]);
            if (key == "lat")
                lat = read_number(a[1], &w->point.latitude);
            else if (key == "lon")
                lon = read_number(a[1], &w->point.longitude);
        }
        // A bad position does not end the point here: its children are still walked, and gpx_end
        // counts it as skipped. The limits themselves, 90 and 180, are accepted.
        w->point_bad = !lat || !lon || std::fabs(w->point.latitude) > 90 ||
                       std::fabs(w->point.longitude) > 180;
        return;
    }
    // A trkpt's own ele and time; a speed or course anywhere inside it
    // (GPX 1.0 has them as children, 1.1 in its extensions).
    const bool own = w->depth == w->point_depth + 1;
    if ((own && (local == "ele" || local == "time")) || local == "speed" || local == "course") {
        w->field = std::string(local);
        w->field_depth = w->depth;
        w->text.clear();
    }
}

// Expat may deliver one element's text in several pieces, hence the append. Text of an element
// nested in the field has a greater depth and is left out. The size is tested before a piece of at
// most 256 characters is added, so the buffer never exceeds 511.
void XMLCALL gpx_text(void* user, const XML_Char* text, int length) {
    auto* w = static_cast<gpx_walk*>(user);
    if (w->field_depth == w->depth && w->text.size() < 256)
        w->text.append(text, size_t(std::min(length, 256)));
}

// The depth is lowered last, since both comparisons need the depth of the element being closed. A
// field lies deeper than its point, so its value is in place before the point is stored.
void XMLCALL gpx_end(void* user, const XML_Char*) {
    auto* w = static_cast<gpx_walk*>(user);
    if (w->field_depth == w->depth) {
        track_fix& p = w->point;
        double v = 0;
        if (w->field == "ele") {
            // An unreadable or absurd altitude costs the point its altitude but not its place in
            // the track; an unreadable time costs the whole point.
            p.has_altitude = read_number(w->text, &v) && std::fabs(v) < 1.0e6;
            p.altitude = p.has_altitude ? v : 0;
        } else if (w->field == "time") {
            w->time_read = read_iso_time(w->text, &p.time);
        } else if (w->field == "speed") {
            // A value out of range is ignored, which leaves has_speed as it was, so complete_fixes
            // can still work out a speed when none was given.
            if (read_number(w->text, &v) && v >= 0 && v < 1.0e5) {
                p.speed_ms = v;
                p.has_speed = true;
            }
        } else if (w->field == "course") {
            if (read_number(w->text, &v) && v >= 0 && v <= 360) {
                p.course = v;
                p.has_course = true;
            }
        }
        w->field_depth = -1;
    }
    if (w->point_depth == w->depth) {
        w->point_depth = -1;
        if (w->point_bad || !w->time_read)
            ++w->out->skipped;
        else if (w->out->fixes.size() < k_max_fixes)
            w->out->fixes.push_back(w->point);
        else
            w->full = true;
    }
    --w->depth;
}

struct parser_free {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using xml_parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, parser_free>;

// GPX read block by block (a file) or at once (a text).
class gpx_reader {
public:
    // Expat keeps the address of walk_, and walk_ that of result_, so a reader must stay where it
    // was built. A parser that could not be created is reported by feed, not here.
    gpx_reader() : parser_(XML_ParserCreate(nullptr)) {
        result_.gpx = true;
        walk_.out = &result_;
        if (!parser_)
            return;
        XML_SetUserData(parser_.get(), &walk_);
        XML_SetElementHandler(parser_.get(), gpx_start, gpx_end);
        XML_SetCharacterDataHandler(parser_.get(), gpx_text);
    }

    // False once the text is found damaged.
    bool feed(const char* data, size_t size, bool last) {
        if (!parser_) {
            result_.problem = "out of memory";
            return false;
        }
        // read_track_import goes on handing over blocks after a failure; refusing them keeps the
        // first problem text.
        if (failed_)
            return false;
        // In pieces that fit expat's int length.
        constexpr size_t piece = size_t(1) << 20;
        // The body must run once even for size 0, because the closing call with no data is what
        // lets expat notice an unfinished document. A last feed of 2.5 MiB goes in as 1, 1 and 0.5
        // MiB, with end set on the third piece alone.
        do {
            const size_t n = std::min(piece, size);
            const bool end = last && n == size;
            if (XML_Parse(parser_.get(), data, int(n), end) != XML_STATUS_OK) {
                char where[96];
                std::snprintf(where, sizeof where, "damaged GPX at line %lu: ",
                              static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_.get())));
                result_.problem = where;
                result_.problem += XML_ErrorString(XML_GetErrorCode(parser_.get()));
                failed_ = true;
                return false;
            }
            data += n;
            size -= n;
        } while (size > 0);
        return true;
    }

    // A parse error found earlier takes precedence over the checks here. Points read before the
    // damage are dropped too, so a result with a problem has no fixes. The result is moved out:
    // call this once, after the last feed.
    track_read finish() {
        if (result_.problem.empty()) {
            if (!walk_.root_seen || walk_.not_gpx)
                result_.problem = "not a GPX file (its root element is not gpx)";
            else if (result_.fixes.empty() && result_.skipped > 0)
                result_.problem = "no track point has both a position and a time";
            else if (result_.fixes.empty())
                result_.problem = "no track points";
        }
        if (!result_.problem.empty())
            result_.fixes.clear();
        return std::move(result_);
    }

private:
    xml_parser parser_;
    track_read result_;
    gpx_walk walk_;
    bool failed_ = false;
};

// An NMEA log fed line by line: other talkers' RMC and GGA become GP ones
// (their checksums made anew once the old one is found right), then the
// camera's parser groups each RMC with its GGA.
class nmea_reader {
public:
    nmea_reader() {
        zgps_init(&parser_);
        zgps_set_types(&parser_, ZGPS_TYPES_RMC_GGA);
    }

    // A partly read line stays in line_ between calls, so a block may end anywhere. CR and LF each
    // end a line, and line_done ignores the empty one between them. Characters past the 200th are
    // dropped, which bounds memory for data without line ends.
    void feed(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                line_done();
            } else if (line_.size() < 200) {
                line_ += c;
            }
        }
    }

    // The last line may lack a line end and the last group has no following RMC to close it, so
    // both are finished here, the line first because it may still belong to that group.
    track_read finish() {
        line_done();
        close_group();
        if (result_.fixes.empty())
            result_.problem = rmc_seen_ ? "no RMC sentence with a valid fix and a date"
                                        : "neither a GPX file nor an NMEA log with RMC sentences";
        return std::move(result_);
    }

private:
    static int hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    void line_done() {
        if (line_.empty())
            return;
        const size_t dollar = line_.find('$');
        const size_t star = line_.rfind('*');
        // "$xxRMC," at least, and two checksum digits after the star.
        if (dollar != std::string::npos && star != std::string::npos && star >= dollar + 7 &&
            star + 3 <= line_.size() && line_.compare(dollar + 1, 2, "GP") != 0 &&
            (line_.compare(dollar + 3, 3, "RMC") == 0 ||
             line_.compare(dollar + 3, 3, "GGA") == 0)) {
            // The checksum is the exclusive or of the characters between the dollar and the star,
            // neither included.
            uint8_t sum = 0;
            for (size_t i = dollar + 1; i < star; ++i)
                sum ^= uint8_t(line_[i]);
            const int high = hex(line_[star + 1]);
            const int low = hex(line_[star + 2]);
            // A sentence whose own checksum fails keeps its talker and its sum; a new sum would
            // make damaged text pass as good.
            if (high >= 0 && low >= 0 && sum == uint8_t(high * 16 + low)) {
                // Exclusive or undoes itself, so taking out the two old letters and putting in G
                // and P corrects the sum without another pass. From GN to GP the G cancels and the
                // sum changes by 4E ^ 50 = 1E in hex.
                sum ^= uint8_t(line_[dollar + 1]) ^ uint8_t(line_[dollar + 2]) ^ uint8_t('G') ^
                       uint8_t('P');
                line_[dollar + 1] = 'G';
                line_[dollar + 2] = 'P';
                static const char k_hex[] = "0123456789ABCDEF";
                line_[star + 1] = k_hex[sum >> 4];
                line_[star + 2] = k_hex[sum & 15];
            }
        }
        line_ += "\r\n";
        size_t at = 0;
        // Feeding resumes after the characters the parser took, and a completed sentence is parsed
        // before the parser is given more.
        while (at < line_.size()) {
            int32_t completed = 0;
            at += zgps_feed_block(&parser_, line_.data() + at, line_.size() - at, &completed);
            if (completed)
                sentence(zgps_parse(&parser_));
        }
        line_.clear();
    }

    // An RMC ends the group before it and opens its own, so that group must be closed before
    // group_ is started again. A GGA joins the open group.
    void sentence(int32_t type) {
        if (type == ZGPS_RMC) {
            close_group();
            rmc_seen_ = true;
            group_.start(parser_.rmc, parser_.gga);
            // This has to be read now: the parser's buffer still holds the RMC, and the next
            // sentence will replace it.
            has_course_ = gps_rmc_has_course(parser_.buffer, size_t(parser_.length));
            open_ = true;
        } else if (type == ZGPS_GGA && open_) {
            group_.add_gga(parser_.gga);
        }
    }

    // Turns the open group into a fix. Clearing open_ at once makes a second call harmless, as
    // when finish follows a log without sentences.
    void close_group() {
        if (!open_)
            return;
        open_ = false;
        const zgps_rmc& rmc = group_.rmc();
        if (rmc.status != 'A')
            return; // no fix: a second the receiver had nothing for
        // A sentence that claims a fix but has no date or an impossible position counts as
        // skipped; the status test above leaves seconds without a fix uncounted.
        if (rmc.time.day < 1 || rmc.time.month < 1 || std::fabs(rmc.latitude) > 90 ||
            std::fabs(rmc.longitude) > 180 || !std::isfinite(rmc.speed)) {
            ++result_.skipped;
            return;
        }
        if (result_.fixes.size() >= k_max_fixes)
            return;
        track_fix f;
        f.time = double(gps_fix_seconds(rmc.time));
        f.latitude = rmc.latitude;
        f.longitude = rmc.longitude;
        const zgps_gga& gga = group_.gga();
        f.has_altitude = gga.fix_quality > 0 && std::fabs(gga.altitude) < 1.0e6;
        f.altitude = f.has_altitude ? gga.altitude : 0;
        f.speed_ms = rmc.speed / k_knots_per_ms;
        f.has_speed = true;
        f.course = rmc.course;
        f.has_course = has_course_;
        result_.fixes.push_back(f);
    }

    zgps_parser parser_;
    gps_fix_group group_;
    bool open_ = false;
    bool has_course_ = false;
    bool rmc_seen_ = false;
    std::string line_;
    track_read result_;
};

// The initial great-circle course from a to b, clockwise from north. atan2 gives -180 to 180
// degrees, and adding 360 before the remainder brings that to 0 up to but not including 360: due
// west, -90, becomes 270.
double bearing_degrees(const track_fix& a, const track_fix& b) {
    const double to_rad = M_PI / 180.0;
    const double p1 = a.latitude * to_rad, p2 = b.latitude * to_rad;
    const double dl = (b.longitude - a.longitude) * to_rad;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    return std::fmod(std::atan2(y, x) / to_rad + 360.0, 360.0);
}

// Time order, then what the points do not say worked out from their
// neighbours: the speed from the distance to the one before (or, for the
// first, the one after) over the time between, the course toward the next.
void complete_fixes(std::vector<track_fix>* fixes) {
    // Stable, so points of equal time keep their order in the file; align_track relies on that
    // when it takes the first point of a second.
    std::stable_sort(fixes->begin(), fixes->end(),
                     [](const track_fix& a, const track_fix& b) { return a.time < b.time; });
    const size_t n = fixes->size();
    for (size_t i = 0; i < n; ++i) {
        track_fix& p = (*fixes)[i];
        const track_fix* before = i > 0 ? &(*fixes)[i - 1] : nullptr;
        const track_fix* after = i + 1 < n ? &(*fixes)[i + 1] : nullptr;
        // A neighbour must exist, differ in time and lie within the limit. The difference above 0
        // is what protects the division for the speed.
        auto near = [&](const track_fix* q) {
            return q && std::fabs(q->time - p.time) > 0 &&
                   std::fabs(q->time - p.time) <= k_neighbour_seconds;
        };
        const track_fix* other = near(before) ? before : near(after) ? after : nullptr;
        // A speed that was read is kept. Otherwise 50 m to a neighbour 5 s away gives 10 m/s; with
        // no near neighbour the point stays without one.
        if (!p.has_speed && other) {
            p.speed_ms = gps_great_circle_metres(p.latitude, p.longitude, other->latitude,
                                                 other->longitude) /
                         std::fabs(other->time - p.time);
            p.has_speed = true;
        }
        if (!p.has_course) {
            // Two points at the same position have no direction, and the formula would answer 0,
            // due north. The leg that led here is tried next, which also serves the last point.
            if (near(after) && (after->latitude != p.latitude || after->longitude != p.longitude)) {
                p.course = bearing_degrees(p, *after);
                p.has_course = true;
            } else if (near(before) &&
                       (before->latitude != p.latitude || before->longitude != p.longitude)) {
                p.course = bearing_degrees(*before, p);
                p.has_course = true;
            }
        }
    }
}

// gmtime_r fills the caller's own tm and takes no account of the host's zone.
std::string utc_text(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return s;
}

// ddmm.mmmm (degree_digits 2) or dddmm.mmmm (3) of a magnitude, rounded to
// the fourth decimal of a minute as the camera writes it.
std::string degrees_minutes(double value, int degree_digits) {
    // Rounding once, before the split, lets a carry reach the degrees, so the minutes never read
    // 60. 48.51 gives 29106000 units, that is 48 degrees and 306000 units, written 4830.6000. The
    // sign is lost here; the caller expresses it as a hemisphere letter.
    const int64_t units = std::llround(std::fabs(value) * 600000.0); // 1e-4 minutes
    const int64_t degrees = units / 600000;
    const int64_t rest = units % 600000;
    char s[32];
    std::snprintf(s, sizeof s, "%0*lld%02lld.%04lld", degree_digits,
                  static_cast<long long>(degrees), static_cast<long long>(rest / 10000),
                  static_cast<long long>(rest % 10000));
    return s;
}

// The body comes without dollar, star or checksum; they are added here, the checksum as two
// upper-case hex digits, followed by CR LF.
void append_sentence(std::string* out, const char* body) {
    uint8_t sum = 0;
    for (const char* c = body; *c; ++c)
        sum ^= uint8_t(*c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    *out += '$';
    *out += body;
    *out += tail;
}

std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters other than the tab are dropped, line breaks among them. The cast
            // keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and being
            // dropped with them.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

} // namespace

track_read parse_gpx(const char* text, size_t size) {
    gpx_reader reader;
    // The result can be ignored: a failure is already noted in the reader, and finish returns it.
    reader.feed(text, size, true);
    track_read r = reader.finish();
    if (r.problem.empty())
        complete_fixes(&r.fixes);
    return r;
}

track_read parse_nmea_log(const char* text, size_t size) {
    nmea_reader reader;
    reader.feed(text, size);
    track_read r = reader.finish();
    if (r.problem.empty())
        complete_fixes(&r.fixes);
    return r;
}

track_read read_track_import(const std::string& path) {
    track_read r;
    std::string why;
    track_file file;
    if (const std::string problem = regular_file_problem(path); !problem.empty()) {
        r.problem = "cannot read " + path + ": " + problem;
        return r;
    }
    if (!file.open(path)) {
        r.problem = "cannot read " + path + ": " + std::strerror(errno);
        return r;
    }
    // The kind is told by the first character that is not blank or a byte
    // order mark.
    enum { unknown, gpx, nmea } kind = unknown;
    std::unique_ptr<gpx_reader> xml;
    std::unique_ptr<nmea_reader> lines;
    const bool read = file.read_blocks([&](const char* data, size_t size) {
        if (kind == unknown) {
            size_t at = 0;
            // The three bytes of the UTF-8 mark are tested one by one, so a mark split between two
            // blocks is still passed over.
            while (at < size && (std::strchr(" \t\r\n", data[at]) || data[at] == '\xef' ||
                                 data[at] == '\xbb' || data[at] == '\xbf'))
                ++at;
            if (at == size)
                return; // blanks so far: the kind is still open (the blanks are lost to no one)
            kind = data[at] == '<' ? gpx : nmea;
            if (kind == gpx) {
                xml = std::make_unique<gpx_reader>();
                // An XML declaration may stand only at the very start of a document, so the blanks
                // before the first tag are cut off.
                data += at;
                size -= at;
            } else {
                lines = std::make_unique<nmea_reader>();
            }
        }
        if (kind == gpx)
            xml->feed(data, size, false);
        else
            lines->feed(data, size);
    });
    if (!read) {
        r.problem = "cannot read " + path + ": read error";
        return r;
    }
    if (kind == unknown) {
        r.problem = path + ": an empty file";
        return r;
    }
    if (kind == gpx) {
        // Tells expat that the document is over; without this call a file cut off in the middle
        // would pass as complete.
        xml->feed("", 0, true);
        r = xml->finish();
    } else {
        r = lines->finish();
    }
    if (!r.problem.empty()) {
        r.problem = path + ": " + r.problem;
        return r;
    }
    complete_fixes(&r.fixes);
    return r;
}

// Lays the fixes out as one slot for each second around the recording, which starts at start. At
// least one fix must fall within the recording; otherwise the answer is false, with a reason in
// *problem and no slots in *out.
bool align_track(const std::vector<track_fix>& fixes, int64_t start, double length_s,
                 aligned_track* out, std::string* problem, int64_t before_s) {
    *out = aligned_track();
    out->start = start;
    // The length is rounded up, so 90.2 s end at start + 91, and that second still counts as
    // inside. A negative length counts as 0.
    const int64_t recording_end = start + int64_t(std::ceil(std::max(0.0, length_s)));
    bool overlap = false;
    int64_t last = start;
    for (const track_fix& f : fixes) {
        const int64_t second = int64_t(std::floor(f.time));
        if (second >= start && second <= recording_end)
            overlap = true;
        last = std::max(last, second);
    }
    if (!overlap) {
        // The message takes the first and last entries as the earliest and latest times, so the
        // fixes should come sorted, as complete_fixes leaves them.
        if (fixes.empty()) {
            *problem = "no track points";
        } else {
            *problem = "its times (" + utc_text(int64_t(std::floor(fixes.front().time))) + " to " +
                       utc_text(int64_t(std::floor(fixes.back().time))) +
                       ") do not overlap the recording's (" + utc_text(start) + " to " +
                       utc_text(recording_end) + ")";
        }
        return false;
    }
    // Seconds after the recording are kept as far as the largest offset can reach. The cap also
    // stops a log that runs on for days from making a huge list.
    last = std::min(last, recording_end + OVERLAY_MAX_OFFSET_TENTHS / 10);
    // The points before the start: from the first one on, at most before_s.
    int64_t first = start;
    // With start 1000 and before_s 60, an earliest fix at 970 gives first 970 and a lead of 30;
    // one at 900 is held at 940, a lead of 60. Fixes after the start change nothing.
    if (before_s > 0)
        for (const track_fix& f : fixes)
            first = std::min(first, std::max(start - before_s, int64_t(std::floor(f.time))));
    out->lead = start - first;
    // Never less than 1, as first is at most start and last at least start.
    const size_t count = size_t(last - first + 1);
    out->seconds.resize(count);
    // -1 stands for no course, since 0 is due north.
    out->courses.assign(count, -1.0);
    // Slots that get no fix still carry their time, which append_camera_second needs to write
    // them.
    for (size_t i = 0; i < count; ++i)
        out->seconds[i].time = first + int64_t(i);
    for (const track_fix& f : fixes) {
        const int64_t second = int64_t(std::floor(f.time));
        if (second < first || second > last)
            continue;
        ride_point& p = out->seconds[size_t(second - first)];
        if (p.valid)
            continue; // the first point of a second stands for it
        p.latitude = f.latitude;
        p.longitude = f.longitude;
        p.altitude = f.altitude;
        p.speed_kmh = f.has_speed ? f.speed_ms * 3.6 : 0;
        p.valid = true;
        out->courses[size_t(second - first)] = f.has_course ? f.course : -1.0;
    }
    return true;
}

// Fills runs of invalid slots between two valid ones by straight-line interpolation. A run longer
// than max_gap stays empty as a whole, and a max_gap of 0 or less bridges nothing. The slots'
// times are left alone.
void bridge_short_gaps(aligned_track* track, int32_t max_gap) {
    std::vector<ride_point>& s = track->seconds;
    // Courses that do not match the slots one for one cannot be assigned to them, so all are set
    // to unknown.
    if (track->courses.size() != s.size())
        track->courses.assign(s.size(), -1.0);
    size_t i = 0;
    while (i < s.size() && !s[i].valid)
        ++i; // no bridge before the first fix
    while (i < s.size()) {
        size_t next = i + 1;
        while (next < s.size() && !s[next].valid)
            ++next;
        if (next == s.size())
            break; // nor after the last
        // Fixes in slots 10 and 14 have 3 missing between them, which then get f = 0.25, 0.5 and
        // 0.75.
        const size_t missing = next - i - 1;
        if (missing > 0 && missing <= size_t(std::max(0, max_gap))) {
            const ride_point a = s[i];
            const ride_point b = s[next];
            // Across the date line the shorter way round.
            double dlon = b.longitude - a.longitude;
            // From 179 to -179 the plain difference is -358; adding 360 makes it 2, and the middle
            // slot comes to 180 instead of 0.
            if (dlon > 180)
                dlon -= 360;
            else if (dlon < -180)
                dlon += 360;
            const double ca = track->courses[i], cb = track->courses[next];
            double dcourse = cb - ca;
            // Courses turn the shorter way as well: from 350 to 10 the difference of -340 becomes
            // 20, and halfway is 0, not 180.
            if (dcourse > 180)
                dcourse -= 360;
            else if (dcourse < -180)
                dcourse += 360;
            for (size_t k = i + 1; k < next; ++k) {
                const double f = double(k - i) / double(next - i);
                ride_point& p = s[k];
                p.latitude = a.latitude + (b.latitude - a.latitude) * f;
                double lon = a.longitude + dlon * f;
                if (lon > 180)
                    lon -= 360;
                else if (lon < -180)
                    lon += 360;
                p.longitude = lon;
                p.altitude = a.altitude + (b.altitude - a.altitude) * f;
                p.speed_kmh = a.speed_kmh + (b.speed_kmh - a.speed_kmh) * f;
                p.valid = true;
                // A course needs both ends; if either is unknown, the slot's course is unknown
                // too.
                track->courses[k] =
                    ca >= 0 && cb >= 0 ? std::fmod(ca + dcourse * f + 360.0, 360.0) : -1.0;
            }
        }
        // The fix that ended this run is the left end of the next one.
        i = next;
    }
}

// Appends one second as an RMC followed by its GGA, both with the same time. A second without a
// fix is written too, so the text keeps one pair for each slot.
void append_camera_second(std::string* out, const ride_point& p, double course) {
    const std::time_t tt = static_cast<std::time_t>(p.time);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char time[48], date[48];
    std::snprintf(time, sizeof time, "%02d%02d%02d.000", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // tm_year counts from 1900, so 2024 is 124 and is written as 24.
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    char body[160];
    if (!p.valid) {
        // Status V and fix quality 0 mark the second as having no fix; position, speed and course
        // are left empty, while time and date remain.
        std::snprintf(body, sizeof body, "GPRMC,%s,V,,,,,,,%s,,,N", time, date);
        append_sentence(out, body);
        std::snprintf(body, sizeof body, "GPGGA,%s,,,,,0,00,99.99,,,,,,", time);
        append_sentence(out, body);
        return;
    }
    const std::string lat = degrees_minutes(p.latitude, 2);
    const std::string lon = degrees_minutes(p.longitude, 3);
    const char ns = p.latitude < 0 ? 'S' : 'N';
    const char ew = p.longitude < 0 ? 'W' : 'E';
    char course_text[16] = "";
    // An unknown course leaves the field empty rather than 0, the difference gps_rmc_has_course
    // looks for when the text is read back.
    if (course >= 0)
        std::snprintf(course_text, sizeof course_text, "%.2f", course);
    // The speed goes from km/h through m/s to knots: 36 km/h are 10 m/s, written 19.438. A
    // negative speed is written as 0.
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%c,%s,%c,%.3f,%s,%s,,,A", time, lat.c_str(), ns,
                  lon.c_str(), ew, std::max(0.0, p.speed_kmh) / 3.6 * k_knots_per_ms, course_text,
                  date);
    append_sentence(out, body);
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%c,%s,%c,1,,,%.1f,M,,M,,", time, lat.c_str(), ns,
                  lon.c_str(), ew, p.altitude);
    append_sentence(out, body);
}

std::string camera_nmea_text(const aligned_track& track) {
    std::string out;
    // An estimate that spares repeated growth; the text may turn out longer or shorter.
    out.reserve(track.seconds.size() * 150);
    for (size_t i = 0; i < track.seconds.size(); ++i)
        append_camera_second(&out, track.seconds[i],
                             i < track.courses.size() ? track.courses[i] : -1.0);
    return out;
}

// Writes the valid points as a single track segment. Seconds without a fix are left out and do not
// start a new segment, so a gap shows in the times alone. Speed is written in m/s inside the
// extensions, where gpx_start finds it again by its local name.
std::string gpx_text(const ride_track& track, const std::string& name) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"Trevalon Studio\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\" "
                      "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n"
                      " <trk>\n  <name>" +
                      xml_escaped(name) + "</name>\n  <trkseg>\n";
    for (const ride_point& p : track.points) {
        if (!p.valid)
            continue;
        const std::time_t tt = static_cast<std::time_t>(p.time);
        std::tm tm{};
        gmtime_r(&tt, &tm);
        char line[400];
        std::snprintf(line, sizeof line,
                      "   <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.2f</ele>"
                      "<time>%04d-%02d-%02dT%02d:%02d:%02dZ</time><extensions>"
                      "<gpxtpx:TrackPointExtension><gpxtpx:speed>%.3f</gpxtpx:speed>"
                      "</gpxtpx:TrackPointExtension></extensions></trkpt>\n",
                      p.latitude, p.longitude, p.altitude, tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, p.speed_kmh / 3.6);
        out += line;
    }
    out += "  </trkseg>\n </trk>\n</gpx>\n";
    return out;
}

// Writes to a temporary file and renames it over path once it is complete, so path holds either
// the old content or the whole new one. The temporary lies in the same folder because a rename
// cannot cross file systems. On failure it is removed and *problem gets the reason.
bool write_whole_file(const std::string& path, const std::string& text, std::string* problem) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string temporary = folder + "/.trevalon-XXXXXX";
    // mkstemp replaces the X's in the string itself, so temporary afterwards names the file
    // created. That file is readable by its owner alone until fchmod opens it to others.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *problem = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than offered, so the loop continues from done; one
        // interrupted before taking anything is tried again.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it gets an error code of its own rather than a
            // stale one.
            error = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    (void)::fchmod(fd, 0644);
    // Closing can bring up a write error that was held back, so it is checked before the rename.
    // An earlier error is kept, being the first cause.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        *problem = std::strerror(error);
        return false;
    }
    return true;
}

// An empty path means there is no such file. The results of unlink are ignored, so a file already
// gone does not stop the other from being removed.
void remove_imported_track(const imported_track_files& files) {
    if (!files.logged.empty())
        ::unlink(files.logged.c_str());
    if (!files.overlay.empty())
        ::unlink(files.overlay.c_str());
}
