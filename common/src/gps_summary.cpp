/*
 * Folds decoded sentences into a clip_summary and carries that summary from a track file over to a
 * video_entry. summarise_track copies the entry's six values into a local summary, has the file's
 * feed report sentence types to gps_summary_add, and writes the values back after a complete read,
 * so a failure halfway leaves the entry as it was. The have_altitude flag travels beside the
 * summary for the whole run, because an altitude of 0 met on the way is a real height and cannot
 * mark an empty field.
 */
#include "gps_summary.h"

#include "track_file.h"
#include "video_entry.h"

void gps_summary_add(clip_summary* summary, const zgps_parser* parser, int32_t type,
                     bool* have_altitude) {
    if (type == ZGPS_RMC) {
        const zgps_rmc& r = parser->rmc;
        if (r.status != 'A') {
            return;
        }
        if (summary->first_latitude == 0 || summary->first_longitude == 0) {
            summary->first_latitude = r.latitude;
            summary->first_longitude = r.longitude;
        }
        summary->last_latitude = r.latitude;
        summary->last_longitude = r.longitude;
        // The highest speed is kept in metres per second: 10 knots are compared and stored as
        // 5.148.
        const double speed = r.speed * gps_knots_to_mps;
        if (speed > summary->highest_speed) {
            summary->highest_speed = speed;
        }
    } else if (type == ZGPS_GGA) {
        const zgps_gga& g = parser->gga;
        if (g.fix_quality != 0 && (!*have_altitude || g.altitude > summary->highest_altitude)) {
            summary->highest_altitude = g.altitude;
            *have_altitude = true;
        }
    }
}

void gps_summary_add(clip_summary* summary, const zgps_parser* parser, int32_t type) {
    // With no flag to carry between calls, it is worked out anew from the summary for this one
    // sentence and then dropped.
    bool have_altitude = summary->highest_altitude != 0;
    gps_summary_add(summary, parser, type, &have_altitude);
}

bool summarise_track(video_entry& entry, const std::string& path, int32_t* rmc_count) {
    track_file file;
    if (!file.open(path)) {
        return false;
    }
    clip_summary s;
    s.first_latitude = entry.start_latitude();
    s.first_longitude = entry.start_longitude();
    s.last_latitude = entry.end_latitude();
    s.last_longitude = entry.end_longitude();
    s.highest_speed = entry.fastest();
    s.highest_altitude = entry.highest();

    zgps_parser parser;
    zgps_init(&parser);
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS); // one fix a second of any receiver
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA);       // all the summary reads
    int32_t rmc = 0;
    bool have_altitude = s.highest_altitude != 0; // 0: no earlier run's altitude
    // Only the fields gps_summary_add reads are decoded.
    if (!file.feed<zgps_parse_fix>(&parser, [&](int32_t type) {
            rmc += type == ZGPS_RMC ? 1 : 0;
            gps_summary_add(&s, &parser, type, &have_altitude);
        })) {
        return false;
    }
    if (rmc_count) {
        *rmc_count = rmc;
    }
    entry.set_start_position(s.first_latitude, s.first_longitude);
    entry.set_end_position(s.last_latitude, s.last_longitude);
    entry.set_fastest(s.highest_speed);
    entry.set_highest(s.highest_altitude);
    return true;
}
