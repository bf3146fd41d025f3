// libFuzzer target for the readers of tracks from elsewhere: the GPX reader
// and the NMEA log reader over the same bytes, then the line-up, the bridge
// of short losses and the camera-form text written from them. Besides not
// crashing: a result has points or a problem, never both; points are in time
// order with positions on the globe; every written sentence has a right
// checksum and the camera's parser reads one RMC and one GGA a second; a
// track written out as GPX reads back with as many points as it has fixes;
// the overlay's form of the bytes as a camera track keeps one fix a second.
#include "gps_overlay_provider.h"
#include "imported_track.h"
#include "overlay_track.h"
#include "ride_track.h"
#include "zgps/zgps.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check_read(const track_read& r) {
    if (r.problem.empty() == r.fixes.empty())
        std::abort();
    for (size_t i = 0; i < r.fixes.size(); ++i) {
        const track_fix& f = r.fixes[i];
        if (!(std::fabs(f.latitude) <= 90) || !(std::fabs(f.longitude) <= 180) ||
            !std::isfinite(f.time) || (i > 0 && f.time < r.fixes[i - 1].time))
            std::abort();
    }
}

void check_written(const track_read& r) {
    if (r.fixes.empty())
        return;
    aligned_track a;
    std::string problem;
    // From the first point's second, at most a day on (the line-up's own
    // limit keeps it to the recording and the largest offset).
    const double first = std::floor(r.fixes.front().time);
    if (!(first > -1.0e12 && first < 1.0e12))
        return;
    if (!align_track(r.fixes, int64_t(first), 600, &a, &problem))
        std::abort(); // the first point lies within the recording
    bridge_short_gaps(&a);
    const std::string text = camera_nmea_text(a);
    zgps_parser p;
    zgps_init(&p);
    size_t rmc = 0, gga = 0, sentences = 0;
    for (char c : text) {
        if (c == '$')
            ++sentences;
        if (zgps_feed(&p, c) == 1) {
            const int32_t type = zgps_parse(&p);
            rmc += type == ZGPS_RMC;
            gga += type == ZGPS_GGA;
        }
    }
    // A year beyond 2099 is written with two digits like any other, so the
    // parser still completes every sentence.
    if (rmc != a.seconds.size() || gga != a.seconds.size() || sentences != rmc + gga)
        std::abort();
    const ride_track back = ride_track_from_nmea(text.data(), text.size());
    size_t valid = 0;
    for (const ride_point& q : back.points)
        valid += q.valid;
    const std::string gpx = gpx_text(back, "fuzz");
    const track_read again = parse_gpx(gpx.data(), gpx.size());
    if (again.fixes.size() != valid || again.skipped != 0)
        std::abort();
}

// The overlay's form of the bytes read as a camera track: of a faster log,
// one fix a second (no RMC with a date of the same second as the one before
// it), and never more than the bridges of ten seconds between each two RMCs
// can add; of a track of a fix a second, as many RMCs as it had (a void
// second's bridged fix in its place), so no later fix moves.
void check_overlay_form(const char* text, size_t size) {
    std::string out;
    if (!overlay_nmea_text(std::string_view(text, size), &out))
        return;
    const bool faster = nmea_faster_than_a_fix_a_second(std::string_view(text, size));
    zgps_parser p;
    zgps_init(&p);
    size_t rmc_in = 0;
    for (size_t i = 0; i < size; ++i)
        if (zgps_feed(&p, text[i]) == 1 && zgps_parse(&p) == ZGPS_RMC)
            ++rmc_in;
    if (out.size() > size + (rmc_in + 1) * 10 * 200)
        std::abort();
    zgps_init(&p);
    bool have = false;
    int64_t last = 0;
    size_t rmc_out = 0;
    for (char c : out) {
        if (zgps_feed(&p, c) != 1 || zgps_parse(&p) != ZGPS_RMC)
            continue;
        ++rmc_out;
        if (p.rmc.time.day <= 0 || p.rmc.time.month <= 0)
            continue;
        const int64_t t = gps_fix_seconds(p.rmc.time);
        if (faster && have && t == last)
            std::abort();
        have = true;
        last = t;
    }
    if (!faster && rmc_out != rmc_in)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const track_read gpx = parse_gpx(text, size);
    check_read(gpx);
    check_written(gpx);
    const track_read nmea = parse_nmea_log(text, size);
    check_read(nmea);
    check_written(nmea);
    check_overlay_form(text, size);
    return 0;
}
