#include "overlay_track.h"

#include "gps_fix_group.h"
#include "gps_overlay_provider.h"
#include "imported_track.h"
#include "track_file.h"
#include "zgps/zgps.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

constexpr double k_knots_to_kmh = 1852.0 / 1000.0;

struct byte_range {
    size_t begin = 0;
    size_t end = 0;
};

// A GGA sentence of a group: its bytes and its time of day.
struct gga_sentence {
    byte_range bytes;
    zgps_time time{};
};

// One group of sentences (an RMC and what follows it up to the next), or a
// data-track sample, with the fix it stands for.
struct fix_unit {
    byte_range bytes;    // the group's bytes (file form)
    size_t keep = 0;     // bytes of a sample kept (its later fixes of the same second cut off)
    bool rmc = false;    // opens with an RMC (every group but the text before the first)
    bool timed = false;  // the RMC has a date, so its second is known
    bool valid = false;  // a fix the overlay shows (status A, a position)
    int same_second = 1; // RMCs of its fix's second in it (a sample's later fixes too)
    int64_t second = 0;  // its fix time, seconds since the epoch
    zgps_time time{};
    ride_point point;
    double course = -1; // degrees, -1 for none
    std::vector<gga_sentence> ggas;
};

bool same_second_of_day(const zgps_time& a, const zgps_time& b) {
    return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

// A time's fraction without trailing zeros: receivers write ".2", ".20" or
// ".200" for the same moment.
int32_t fraction_digits(int32_t fraction) {
    while (fraction != 0 && fraction % 10 == 0)
        fraction /= 10;
    return fraction;
}

// Whether a GGA is of a later fix of the RMC's second (a faster receiver's
// next fix, written before its RMC).
bool later_in_second(const zgps_time& gga, const zgps_time& rmc) {
    return same_second_of_day(gga, rmc) &&
           fraction_digits(gga.fraction) != fraction_digits(rmc.fraction);
}

// The values of a group: its RMC and the GGA of its time (gps_fix_group.h),
// judged as ride_track judges a point.
void set_fix(fix_unit* u, const gps_fix_group& group, bool has_course) {
    const zgps_rmc& rmc = group.rmc();
    u->rmc = true;
    u->time = rmc.time;
    u->timed = rmc.time.day > 0 && rmc.time.month > 0;
    u->second = u->timed ? gps_fix_seconds(rmc.time) : 0;
    ride_point& p = u->point;
    p.time = u->second;
    p.latitude = rmc.latitude;
    p.longitude = rmc.longitude;
    p.altitude = group.gga().altitude;
    p.speed_kmh = rmc.speed * k_knots_to_kmh;
    p.valid = rmc.status == 'A' && p.latitude >= -90 && p.latitude <= 90 && p.longitude >= -180 &&
              p.longitude <= 180 && p.altitude > -1.0e6 && p.altitude < 1.0e6;
    u->valid = p.valid;
    u->course = has_course && p.valid ? rmc.course : -1.0;
}

// Splits text into its groups: units[0] is the text before the first RMC
// (rmc unset), each further unit an RMC's group. With one_fix, the text is a
// data-track sample: one unit, its fix the first RMC's, and keep the bytes up
// to a later RMC of the same second. parser carries the latest GGA from one
// sample to the next.
void split_groups(std::string_view text, zgps_parser* parser, std::vector<fix_unit>* units,
                  bool one_fix) {
    fix_unit current;
    gps_fix_group group;
    bool course = false;
    bool open = false; // an RMC's group is being read
    size_t pos = 0;
    size_t sentence_begin = 0;
    current.keep = text.size();
    // The GGA of the RMC's own moment, where a faster receiver writes
    // several in a second.
    std::optional<double> own_altitude;
    auto close = [&](size_t end) {
        current.bytes.end = end;
        if (open) {
            set_fix(&current, group, course);
            if (own_altitude && current.valid) {
                current.point.altitude = *own_altitude;
                current.valid = current.point.valid =
                    *own_altitude > -1.0e6 && *own_altitude < 1.0e6;
            }
        }
        own_altitude.reset();
        units->push_back(std::move(current));
        current = fix_unit();
        current.bytes.begin = end;
        current.keep = text.size();
    };
    while (pos < text.size()) {
        int32_t completed = 0;
        pos += zgps_feed_block(parser, text.data() + pos, text.size() - pos, &completed);
        if (!completed)
            continue;
        const int32_t type = zgps_parse(parser);
        const byte_range bytes{sentence_begin, pos};
        sentence_begin = pos;
        if (type == ZGPS_RMC) {
            if (one_fix) {
                if (!open) {
                    group.start(parser->rmc, parser->gga);
                    course = gps_rmc_has_course(parser->buffer, size_t(parser->length));
                    open = true;
                } else if (same_second_of_day(parser->rmc.time, group.rmc().time)) {
                    if (current.keep == text.size())
                        current.keep = bytes.begin;
                    ++current.same_second;
                }
                continue;
            }
            close(bytes.begin);
            group.start(parser->rmc, parser->gga);
            course = gps_rmc_has_course(parser->buffer, size_t(parser->length));
            open = true;
            if (same_second_of_day(parser->gga.time, parser->rmc.time) &&
                !later_in_second(parser->gga.time, parser->rmc.time))
                own_altitude = parser->gga.altitude;
        } else if (type == ZGPS_GGA) {
            if (open && (!one_fix || current.keep == text.size())) {
                group.add_gga(parser->gga);
                if (!one_fix && same_second_of_day(parser->gga.time, group.rmc().time) &&
                    !later_in_second(parser->gga.time, group.rmc().time))
                    own_altitude = parser->gga.altitude;
            }
            current.ggas.push_back({bytes, parser->gga.time});
        }
    }
    close(text.size());
}

// Whether the units are of a log faster than a fix a second: more than half
// of the seconds that have a dated RMC have two or more of them, one after
// the other. A 1 Hz track whose receiver once stamps a fix with the time of
// the one before is not: its fixes are all kept, each a second of its own.
bool faster_than_a_fix_a_second(const std::vector<fix_unit>& units) {
    size_t seconds = 0;  // runs of RMCs of the same second
    size_t repeated = 0; // those of two RMCs or more
    std::optional<int64_t> second;
    int in_second = 0;
    const auto end_second = [&] {
        if (second) {
            ++seconds;
            repeated += in_second >= 2;
        }
    };
    for (const fix_unit& u : units) {
        if (!u.rmc || !u.timed)
            continue;
        if (second && *second == u.second) {
            in_second += u.same_second;
            continue;
        }
        end_second();
        second = u.second;
        in_second = u.same_second;
    }
    end_second();
    return repeated * 2 > seconds;
}

// What becomes of the units: dropped (a later fix of a second already
// shown), or replaced by the bridge that ends at a later unit.
struct overlay_plan {
    std::vector<bool> dropped;
    std::vector<bool> replaced;
    // For the unit that ends a bridge: the unit that begins it.
    std::vector<std::optional<size_t>> bridge_from;
    bool sampled = false; // a faster log, a fix a second kept
    bool changes = false;
};

overlay_plan plan_units(const std::vector<fix_unit>& units) {
    overlay_plan plan;
    plan.dropped.assign(units.size(), false);
    plan.replaced.assign(units.size(), false);
    plan.bridge_from.assign(units.size(), std::nullopt);
    plan.sampled = faster_than_a_fix_a_second(units);
    // One fix a second: the first of each second.
    std::optional<int64_t> shown;
    for (size_t i = 0; plan.sampled && i < units.size(); ++i) {
        const fix_unit& u = units[i];
        if (!u.rmc || !u.timed)
            continue;
        if (shown && *shown == u.second) {
            plan.dropped[i] = true;
            plan.changes = true;
        } else {
            shown = u.second;
        }
    }
    // Short losses between two fixes. In a track of a fix a second, only a
    // loss the receiver wrote out, a void RMC for each second lost, is
    // bridged: each void RMC gives way to one bridged second, so every later
    // fix stays the track second it is in the file, where the clipper and
    // the text track, which count the sentences, have it. Seconds not
    // written at all stay left out. A faster log is laid out by its seconds
    // once sampled, and a loss in it is bridged whether written or not.
    std::optional<size_t> from;
    std::vector<size_t> between;
    bool bridgeable = true;
    for (size_t i = 0; i < units.size(); ++i) {
        const fix_unit& u = units[i];
        if (plan.dropped[i] || !u.rmc)
            continue;
        if (!(u.valid && u.timed)) {
            between.push_back(i);
            bridgeable = bridgeable && !u.valid;
            continue;
        }
        if (from) {
            const int64_t lost = u.second - units[*from].second - 1;
            const int64_t written = int64_t(between.size());
            if (bridgeable && lost >= 1 && lost <= IMPORT_BRIDGED_GAP_SECONDS &&
                (plan.sampled ? written <= lost : written == lost)) {
                for (size_t k : between)
                    plan.replaced[k] = true;
                plan.bridge_from[i] = *from;
                plan.changes = true;
            }
        }
        from = i;
        between.clear();
        bridgeable = true;
    }
    return plan;
}

// The seconds between two fixes, interpolated (the imported tracks' bridge).
aligned_track bridge_between(const fix_unit& a, const fix_unit& b) {
    aligned_track t;
    const int64_t count = b.second - a.second + 1;
    t.start = a.second;
    t.seconds.resize(size_t(count));
    t.courses.assign(size_t(count), -1.0);
    for (int64_t k = 0; k < count; ++k)
        t.seconds[size_t(k)].time = a.second + k;
    t.seconds.front() = a.point;
    t.seconds.back() = b.point;
    t.courses.front() = a.course;
    t.courses.back() = b.course;
    bridge_short_gaps(&t, IMPORT_BRIDGED_GAP_SECONDS);
    return t;
}

std::vector<fix_unit> nmea_units(std::string_view text) {
    std::vector<fix_unit> units;
    zgps_parser parser;
    zgps_init(&parser);
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA);
    split_groups(text, &parser, &units, false);
    return units;
}

} // namespace

bool nmea_faster_than_a_fix_a_second(std::string_view text) {
    return faster_than_a_fix_a_second(nmea_units(text));
}

bool overlay_nmea_text(std::string_view text, std::string* out) {
    const std::vector<fix_unit> units = nmea_units(text);
    const overlay_plan plan = plan_units(units);
    if (!plan.changes)
        return false;
    std::string result;
    result.reserve(text.size() + text.size() / 4);
    // GGAs of the groups left out, for the next group kept.
    std::vector<gga_sentence> carried;
    for (size_t i = 0; i < units.size(); ++i) {
        const fix_unit& u = units[i];
        if (plan.dropped[i] || plan.replaced[i]) {
            carried.insert(carried.end(), u.ggas.begin(), u.ggas.end());
            continue;
        }
        if (plan.bridge_from[i]) {
            const aligned_track t = bridge_between(units[*plan.bridge_from[i]], u);
            for (size_t k = 1; k + 1 < t.seconds.size(); ++k)
                append_camera_second(&result, t.seconds[k], t.courses[k]);
        }
        if (u.rmc)
            for (const gga_sentence& g : carried)
                if (same_second_of_day(g.time, u.time))
                    result.append(text.substr(g.bytes.begin, g.bytes.end - g.bytes.begin));
        carried.clear();
        // Followed by later fixes of its second, the group leaves out their
        // GGAs written before their RMCs.
        size_t from = u.bytes.begin;
        if (u.rmc && i + 1 < units.size() && plan.dropped[i + 1])
            for (const gga_sentence& g : u.ggas)
                if (later_in_second(g.time, u.time)) {
                    result.append(text.substr(from, g.bytes.begin - from));
                    from = g.bytes.end;
                }
        result.append(text.substr(from, u.bytes.end - from));
    }
    *out = std::move(result);
    return true;
}

bool overlay_movie_samples(std::vector<movie_sample>* samples) {
    std::vector<fix_unit> units;
    units.reserve(samples->size());
    zgps_parser parser;
    zgps_init(&parser);
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA);
    for (const movie_sample& s : *samples) {
        std::vector<fix_unit> one;
        split_groups(s.text, &parser, &one, true);
        units.push_back(std::move(one.front()));
    }
    const overlay_plan plan = plan_units(units);
    // Only a faster log's samples lose their later fixes of a second.
    bool cut = false;
    for (size_t i = 0; i < units.size(); ++i) {
        if (!plan.sampled)
            units[i].keep = (*samples)[i].text.size();
        cut = cut || units[i].keep < (*samples)[i].text.size();
    }
    if (!plan.changes && !cut)
        return false;
    std::vector<movie_sample> result;
    result.reserve(samples->size());
    for (size_t i = 0; i < units.size(); ++i) {
        if (plan.dropped[i] || plan.replaced[i])
            continue;
        if (plan.bridge_from[i]) {
            const size_t a = *plan.bridge_from[i];
            const aligned_track t = bridge_between(units[a], units[i]);
            const double a_ms = (*samples)[a].ms;
            const double step = ((*samples)[i].ms - a_ms) / double(t.seconds.size() - 1);
            for (size_t k = 1; k + 1 < t.seconds.size(); ++k) {
                movie_sample bridged;
                bridged.ms = a_ms + step * double(k);
                append_camera_second(&bridged.text, t.seconds[k], t.courses[k]);
                result.push_back(std::move(bridged));
            }
        }
        movie_sample& s = (*samples)[i];
        s.text.resize(units[i].keep);
        result.push_back(std::move(s));
    }
    *samples = std::move(result);
    return true;
}

ride_track load_overlay_ride_track(const std::string& path) {
    if (looks_like_movie(path)) {
        std::vector<movie_sample> samples;
        if (read_movie_samples(path, &samples) != movie_track_result::read)
            return {};
        std::stable_sort(samples.begin(), samples.end(),
                         [](const movie_sample& a, const movie_sample& b) { return a.ms < b.ms; });
        if (!overlay_movie_samples(&samples))
            return load_ride_track(path); // as logged: exactly what it always was
        std::string text;
        for (const movie_sample& s : samples)
            text += s.text;
        return ride_track_from_nmea(text.data(), text.size());
    }
    track_file file;
    if (!file.open(path))
        return {};
    std::string text;
    bool whole = true;
    // A read error keeps what was read before it, as load_ride_track does.
    (void)file.read_blocks([&](const char* data, size_t size) {
        if (text.size() + size > OVERLAY_TRACK_MAX_BYTES)
            whole = false;
        else if (whole)
            text.append(data, size);
    });
    std::string overlay;
    if (!whole || !overlay_nmea_text(text, &overlay))
        return load_ride_track(path);
    return ride_track_from_nmea(overlay.data(), overlay.size());
}
