#include "ride_track.h"

#include "gps_fix_group.h"
#include "gps_overlay_provider.h"
#include "track_file.h"
#include "zgps/zgps.h"

#include <algorithm>

namespace {

constexpr double k_knots_to_kmh = 1852.0 / 1000.0;

// Groups the sentences of a track into its points as they are parsed: a
// group opens at each RMC and closes at the next one or the end.
class point_builder {
public:
    explicit point_builder(ride_track* out) : out_(out) {}

    void sentence(const zgps_parser& parser, int32_t type) {
        if (type == ZGPS_RMC) {
            finish();
            group_.start(parser.rmc, parser.gga);
            open_ = true;
        } else if (type == ZGPS_GGA && open_) {
            group_.add_gga(parser.gga);
        }
    }

    void finish() {
        if (!open_ || full())
            return;
        const zgps_rmc& rmc = group_.rmc();
        ride_point p;
        p.time = gps_fix_seconds(rmc.time);
        p.latitude = rmc.latitude;
        p.longitude = rmc.longitude;
        p.altitude = group_.gga().altitude;
        p.speed_kmh = rmc.speed * k_knots_to_kmh;
        // A fix needs its position to be a position: a damaged sentence
        // with a checksum that happens to match may hold anything.
        p.valid = rmc.status == 'A' && p.latitude >= -90 && p.latitude <= 90 &&
                  p.longitude >= -180 && p.longitude <= 180 && p.altitude > -1.0e6 &&
                  p.altitude < 1.0e6;
        out_->points.push_back(p);
        open_ = false;
    }

    bool full() const { return out_->points.size() >= RIDE_TRACK_MAX_POINTS; }

private:
    ride_track* out_;
    gps_fix_group group_;
    bool open_ = false;
};

} // namespace

ride_track ride_track_from_nmea(const char* text, size_t size) {
    ride_track track;
    point_builder builder(&track);
    zgps_parser parser;
    zgps_init(&parser);
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS); // one point a second of any receiver
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA);       // a point is an RMC and its GGA
    while (size > 0 && !builder.full()) {
        int32_t completed = 0;
        const size_t used = zgps_feed_block(&parser, text, size, &completed);
        text += used;
        size -= used;
        if (completed)
            builder.sentence(parser, zgps_parse(&parser));
    }
    builder.finish();
    return track;
}

ride_track load_ride_track_file(const std::string& path) {
    ride_track track;
    track_file file;
    if (!file.open(path))
        return track;
    point_builder builder(&track);
    zgps_parser parser;
    zgps_init(&parser);
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS); // one point a second of any receiver
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA);       // a point is an RMC and its GGA
    // A read error keeps what was read before it: the widgets draw the part
    // of the ride there is.
    (void)file.feed(&parser, [&](int32_t type) {
        if (!builder.full())
            builder.sentence(parser, type);
    });
    builder.finish();
    return track;
}

ride_track_clock::ride_track_clock(const ride_track* track) {
    if (!track)
        return;
    for (size_t i = 0; i < track->points.size(); ++i) {
        const ride_point& p = track->points[i];
        if (!p.valid || (!times_.empty() && p.time < times_.back()))
            continue;
        taken_.push_back(i);
        times_.push_back(p.time);
    }
}

int64_t ride_track_clock::at(int64_t seconds) const {
    // Times may repeat: the last point of a time is the one shown.
    const auto after = std::upper_bound(times_.begin(), times_.end(), seconds);
    return static_cast<int64_t>(after - times_.begin()) - 1;
}
