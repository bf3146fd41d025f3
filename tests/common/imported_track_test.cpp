// Tracks from a phone or bike computer: GPX 1.0 and 1.1 with and without
// speeds, damaged GPX, NMEA logs of other talkers, the round trip through
// GPX, the camera-form track written from them (checksums, the camera's
// parser), the line-up by the movie's creation time or file time with the
// edit page's offset, and fix losses bridged up to 10 s, on the overlay's
// values and in a decoded render.
#include "gps_overlay_provider.h"
#include "imported_track.h"
#include "movie_probe.h"
#include "nmea_fixtures.h"
#include "render_media.h"
#include "ride_track.h"
#include "temp_dir.h"
#include "track_time.h"
#include "video_processing_engine.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace render_media_test;

namespace {

// 2024-05-18 09:30:00 UTC.
constexpr int64_t T0 = 1716024600;

std::string iso(double t) {
    const std::time_t whole = static_cast<std::time_t>(std::floor(t));
    std::tm tm{};
    gmtime_r(&whole, &tm);
    char s[64];
    const int ms = int(std::lround((t - std::floor(t)) * 1000));
    if (ms)
        std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    else
        std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return s;
}

enum class speed_style { none, gpx10, garmin, plain };

struct gpx_point {
    double t;
    double lat, lon, ele, speed_ms;
};

std::string gpx(const std::vector<gpx_point>& points, speed_style style) {
    const bool v10 = style == speed_style::gpx10;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += v10 ? "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">"
               : "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                 "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">";
    out += "<trk><name>ride</name><trkseg>\n";
    for (const gpx_point& p : points) {
        char head[128];
        std::snprintf(head, sizeof head, "<trkpt lat=\"%.7f\" lon=\"%.7f\">", p.lat, p.lon);
        out += head;
        out += "<ele>" + std::to_string(p.ele) + "</ele><time>" + iso(p.t) + "</time>";
        const std::string v = std::to_string(p.speed_ms);
        if (style == speed_style::gpx10)
            out += "<speed>" + v + "</speed>";
        else if (style == speed_style::garmin)
            out += "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>120</gpxtpx:hr>"
                   "<gpxtpx:speed>" +
                   v + "</gpxtpx:speed></gpxtpx:TrackPointExtension></extensions>";
        else if (style == speed_style::plain)
            out += "<extensions><speed>" + v + "</speed></extensions>";
        out += "</trkpt>\n";
    }
    return out + "</trkseg></trk></gpx>\n";
}

// A ride of n seconds from `first` on, heading north at 10 m/s (0.00009 deg
// a second), climbing 1 m a second; second i's speed is 5 + i m/s so each
// second can be told by its speed.
std::vector<gpx_point> ride(int64_t first, int n, double step = 1.0) {
    std::vector<gpx_point> out;
    for (double x = 0; x < n; x += step)
        out.push_back({double(first) + x, 47.0 + x * 0.00009, 8.5, 400.0 + x, 5.0 + std::floor(x)});
    return out;
}

// Every line of camera-form text is "$body*HH" with the right checksum.
int bad_checksums(const std::string& text, int* lines) {
    int bad = 0;
    *lines = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 2;
        ++*lines;
        const size_t star = line.find('*');
        if (line.empty() || line[0] != '$' || star == std::string::npos ||
            star + 3 != line.size()) {
            ++bad;
            continue;
        }
        unsigned sum = 0;
        for (size_t i = 1; i < star; ++i)
            sum ^= static_cast<unsigned char>(line[i]);
        if (std::strtoul(line.substr(star + 1).c_str(), nullptr, 16) != sum)
            ++bad;
    }
    return bad;
}

} // namespace

TEST(gpx_import, versions_and_speed_forms) {
    const std::vector<gpx_point> points = ride(T0, 5);
    struct {
        const char* what;
        speed_style style;
    } const cases[] = {
        {"GPX 1.0 <speed>", speed_style::gpx10},
        {"GPX 1.1 Garmin TrackPointExtension", speed_style::garmin},
        {"GPX 1.1 plain <speed> in extensions", speed_style::plain},
        {"GPX 1.1 without speeds", speed_style::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = gpx(points, c.style);
        const track_read r = parse_gpx(text.data(), text.size());
        ASSERT_EQ(r.problem, "");
        ASSERT_EQ(r.fixes.size(), points.size());
        EXPECT_EQ(r.skipped, 0);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(r.fixes[i].time, points[i].t);
            EXPECT_NEAR(r.fixes[i].latitude, points[i].lat, 1e-9);
            EXPECT_NEAR(r.fixes[i].longitude, points[i].lon, 1e-9);
            EXPECT_NEAR(r.fixes[i].altitude, points[i].ele, 1e-6);
            EXPECT_TRUE(r.fixes[i].has_speed);
            // Without a speed it is worked out from the positions: 0.00009
            // degrees of latitude a second is 10 m/s.
            const double expected = c.style == speed_style::none ? 10.0 : points[i].speed_ms;
            EXPECT_NEAR(r.fixes[i].speed_ms, expected, 0.05) << i;
            EXPECT_TRUE(r.fixes[i].has_course);
            EXPECT_NEAR(r.fixes[i].course, 0.0, 0.01) << "heading north";
        }
    }
}

TEST(gpx_import, times_with_zones_fractions_and_order) {
    const std::string text =
        "<gpx version=\"1.1\"><trk><trkseg>"
        "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-18T11:30:02+02:00</time></trkpt>"
        "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-18T09:30:00.250Z</time></trkpt>"
        "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-18T09:30:01</time></trkpt>"
        "</trkseg></trk></gpx>";
    const track_read r = parse_gpx(text.data(), text.size());
    ASSERT_EQ(r.problem, "");
    ASSERT_EQ(r.fixes.size(), 3u);
    EXPECT_DOUBLE_EQ(r.fixes[0].time, T0 + 0.25) << "put in time order";
    EXPECT_DOUBLE_EQ(r.fixes[1].time, T0 + 1.0) << "no zone counts as UTC";
    EXPECT_DOUBLE_EQ(r.fixes[2].time, T0 + 2.0) << "+02:00 taken off";
    EXPECT_FALSE(r.fixes[0].has_altitude);
}

TEST(gpx_import, damaged_files_give_a_clear_result) {
    const std::string whole = gpx(ride(T0, 4), speed_style::garmin);
    const std::string one = "<gpx version=\"1.1\"><trk><trkseg>";
    struct {
        const char* what;
        std::string text;
        const char* problem; // "" when the file is used
        size_t fixes;
        int64_t skipped;
    } const cases[] = {
        {"cut off in the middle", whole.substr(0, whole.size() / 2), "damaged GPX at line", 0, 0},
        {"not XML", "<gpx><trkpt lat=\"1\" lon=\"2\"></gpx>", "damaged GPX at line 1", 0, 0},
        {"another XML document", "<kml><Placemark/></kml>", "not a GPX file", 0, 0},
        {"no points", "<gpx version=\"1.1\"></gpx>", "no track points", 0, 0},
        {"no times",
         one + "<trkpt lat=\"47\" lon=\"8\"><ele>1</ele></trkpt>"
               "<trkpt lat=\"47.1\" lon=\"8\"/></trkseg></trk></gpx>",
         "no track point has both a position and a time", 0, 2},
        {"bad numbers left out",
         one + "<trkpt lat=\"4x7\" lon=\"8\"><time>2024-05-18T09:30:00Z</time></trkpt>"
               "<trkpt lat=\"47\" lon=\"\"><time>2024-05-18T09:30:01Z</time></trkpt>"
               "<trkpt lat=\"147\" lon=\"8\"><time>2024-05-18T09:30:02Z</time></trkpt>"
               "<trkpt lat=\"47\" lon=\"8\"><time>yesterday</time></trkpt>"
               "<trkpt lat=\"47\" lon=\"8\"><ele>high</ele><speed>-3</speed>"
               "<time>2024-05-18T09:30:04Z</time></trkpt></trkseg></trk></gpx>",
         "", 1, 4},
        // Years the camera's track form cannot carry (two digits from 2000):
        // a receiver whose clock was never set.
        {"times before 2000 or from 2100",
         one + "<trkpt lat=\"47\" lon=\"8\"><time>1012-05-18T09:30:00Z</time></trkpt>"
               "<trkpt lat=\"47\" lon=\"8\"><time>1999-12-31T23:59:59Z</time></trkpt>"
               "<trkpt lat=\"47\" lon=\"8\"><time>2000-01-01T00:00:00Z</time></trkpt>"
               "<trkpt lat=\"47\" lon=\"8\"><time>2100-01-01T00:00:00Z</time></trkpt>"
               "</trkseg></trk></gpx>",
         "", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const track_read r = parse_gpx(c.text.data(), c.text.size());
        if (*c.problem)
            EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        else
            EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.fixes.size(), c.fixes);
        EXPECT_EQ(r.skipped, c.skipped);
    }
    // The one good point of the last case: no altitude, a speed of its own
    // refused, none worked out (it has no neighbour).
    const track_read r = parse_gpx(cases[5].text.data(), cases[5].text.size());
    ASSERT_EQ(r.fixes.size(), 1u);
    EXPECT_FALSE(r.fixes[0].has_altitude);
    EXPECT_FALSE(r.fixes[0].has_speed);
}

TEST(gpx_import, files_name_themselves_in_their_problems) {
    render_test::temp_dir dir;
    const std::string cut = dir.write("cut.gpx", gpx(ride(T0, 3), speed_style::none).substr(0, 90));
    const std::string empty = dir.write("empty.gpx", " \n");
    const std::string noise = dir.write("noise.txt", "hello\nworld\n");
    for (const std::string& path : {cut, empty, noise, dir.file("missing.gpx")}) {
        const track_read r = read_track_import(path);
        EXPECT_TRUE(r.fixes.empty()) << path;
        EXPECT_NE(r.problem.find(path), std::string::npos) << r.problem;
    }
    EXPECT_NE(read_track_import(noise).problem.find("neither a GPX file nor an NMEA log"),
              std::string::npos);
}

TEST(nmea_import, other_talkers_and_several_fixes_a_second) {
    // A phone's receiver: $GN sentences, two fixes a second, a void one.
    std::string text;
    for (int i = 0; i < 6; ++i) {
        nmea_test::fix f;
        f.seconds = T0 + i / 2;
        f.latitude = 47.0 + i * 0.0001;
        f.longitude = 8.5;
        f.knots = 10.0 + i;
        f.altitude = 400 + i;
        std::string second = nmea_test::second_of(f);
        if (i == 3)
            second = nmea_test::sentence("GPRMC,093001.50,V,,,,,,,180524,,,N");
        text += second;
    }
    // Every sentence rewritten with the GN talker and a right checksum.
    std::string gn;
    size_t at = 0;
    while ((at = text.find('$', at)) != std::string::npos) {
        const size_t star = text.find('*', at);
        std::string body = text.substr(at + 1, star - at - 1);
        body[1] = 'N';
        gn += nmea_test::sentence(body);
        at = star;
    }
    const track_read r = parse_nmea_log(gn.data(), gn.size());
    ASSERT_EQ(r.problem, "");
    ASSERT_EQ(r.fixes.size(), 5u) << "the void fix left out";
    EXPECT_NEAR(r.fixes[0].speed_ms, 10.0 / 3600 * 1852, 1e-3);
    // Several fixes a second: a GGA goes with the RMC of its whole second,
    // so the altitude is one of that second's.
    EXPECT_NEAR(r.fixes[0].altitude, 400.5, 0.5);
    // One a second for the overlay: the first of each.
    aligned_track a;
    std::string problem;
    ASSERT_TRUE(align_track(r.fixes, T0, 10, &a, &problem)) << problem;
    ASSERT_EQ(a.seconds.size(), 3u);
    EXPECT_NEAR(a.seconds[0].latitude, 47.0, 1e-9);
    EXPECT_NEAR(a.seconds[1].latitude, 47.0002, 1e-9);
    EXPECT_NEAR(a.seconds[2].latitude, 47.0004, 1e-9);
}

TEST(track_export, round_trip_through_gpx) {
    // A camera track out as GPX and in again: positions to 1e-6 degrees,
    // times, altitudes and speeds.
    nmea_test::fix f;
    std::string track;
    for (int i = 0; i < 30; ++i) {
        f.seconds = T0 + i;
        f.latitude = -33.8 + i * 0.000123;
        f.longitude = 151.2 - i * 0.000211;
        f.knots = 12.5 + i % 7;
        f.altitude = 12.3 + i * 0.7;
        track += nmea_test::second_of(f);
    }
    const ride_track camera = ride_track_from_nmea(track.data(), track.size());
    ASSERT_EQ(camera.points.size(), 30u);
    const std::string text = gpx_text(camera, "ride & <fun>");
    const track_read back = parse_gpx(text.data(), text.size());
    ASSERT_EQ(back.problem, "");
    ASSERT_EQ(back.fixes.size(), camera.points.size());
    for (size_t i = 0; i < back.fixes.size(); ++i) {
        const ride_point& p = camera.points[i];
        EXPECT_NEAR(back.fixes[i].latitude, p.latitude, 1e-6);
        EXPECT_NEAR(back.fixes[i].longitude, p.longitude, 1e-6);
        EXPECT_DOUBLE_EQ(back.fixes[i].time, double(p.time));
        EXPECT_NEAR(back.fixes[i].altitude, p.altitude, 0.005);
        EXPECT_NEAR(back.fixes[i].speed_ms * 3.6, p.speed_kmh, 0.002);
    }
    // And a GPX through the camera's form and out again.
    const std::vector<gpx_point> points = ride(T0, 20);
    const std::string in = gpx(points, speed_style::garmin);
    const track_read first = parse_gpx(in.data(), in.size());
    aligned_track a;
    std::string problem;
    ASSERT_TRUE(align_track(first.fixes, T0, 20, &a, &problem));
    const std::string nmea = camera_nmea_text(a);
    const ride_track through = ride_track_from_nmea(nmea.data(), nmea.size());
    const std::string out = gpx_text(through, "again");
    const track_read again = parse_gpx(out.data(), out.size());
    ASSERT_EQ(again.fixes.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(again.fixes[i].latitude, points[i].lat, 1e-6);
        EXPECT_NEAR(again.fixes[i].longitude, points[i].lon, 1e-6);
        EXPECT_DOUBLE_EQ(again.fixes[i].time, points[i].t);
        EXPECT_NEAR(again.fixes[i].altitude, points[i].ele, 0.05);
        EXPECT_NEAR(again.fixes[i].speed_ms, points[i].speed_ms, 0.002);
    }
}

TEST(camera_form, sentences_have_valid_checksums_and_read_back) {
    std::vector<gpx_point> points = ride(T0, 40);
    // A fix loss of 20 s left void: it is uploaded as the camera writes one.
    points.erase(points.begin() + 10, points.begin() + 30);
    // South and west, to see the hemispheres written.
    for (gpx_point& p : points) {
        p.lat = -p.lat;
        p.lon = -p.lon;
    }
    const std::string text = gpx(points, speed_style::plain);
    const track_read r = parse_gpx(text.data(), text.size());
    aligned_track a;
    std::string problem;
    ASSERT_TRUE(align_track(r.fixes, T0, 60, &a, &problem));
    ASSERT_EQ(a.seconds.size(), 40u);
    const std::string nmea = camera_nmea_text(a);
    int lines = 0;
    EXPECT_EQ(bad_checksums(nmea, &lines), 0);
    EXPECT_EQ(lines, 80) << "an RMC and a GGA a second";
    // The camera's parser completes every sentence, and the values are
    // those of the GPX.
    zgps_parser p;
    zgps_init(&p);
    int rmc = 0, gga = 0, void_rmc = 0;
    for (char c : nmea) {
        if (zgps_feed(&p, c) != 1)
            continue;
        const int32_t type = zgps_parse(&p);
        if (type == ZGPS_RMC) {
            const int i = rmc++;
            EXPECT_EQ(gps_fix_seconds(p.rmc.time), T0 + i);
            if (p.rmc.status == 'V') {
                ++void_rmc;
                continue;
            }
            EXPECT_NEAR(p.rmc.latitude, -(47.0 + i * 0.00009), 1e-6);
            EXPECT_NEAR(p.rmc.longitude, -8.5, 1e-6);
            EXPECT_NEAR(p.rmc.speed / 3600 * 1852, 5.0 + i, 1e-3);
        } else if (type == ZGPS_GGA) {
            const int i = gga++;
            if (p.gga.fix_quality > 0) {
                EXPECT_NEAR(p.gga.altitude, 400.0 + i, 0.05);
            }
        }
    }
    EXPECT_EQ(rmc, 40);
    EXPECT_EQ(gga, 40);
    EXPECT_EQ(void_rmc, 20);
}

TEST(track_alignment, creation_time_file_time_and_no_overlap) {
    render_test::temp_dir dir;
    const std::string tagged = dir.file("tagged.mov");
    const std::string untagged = dir.file("untagged.mov");
    for (const std::string& m : {tagged, untagged}) {
        std::vector<std::string> args = {"-f", "lavfi", "-i",   "testsrc=size=160x120:rate=10",
                                         "-t", "8",     "-c:v", "mpeg4"};
        if (m == tagged)
            args.insert(args.end(), {"-metadata", "creation_time=2024-05-18T09:30:00Z"});
        args.push_back(m);
        ASSERT_TRUE(media_test::ffmpeg(args));
    }
    int64_t start = 0;
    double length = 0;
    std::string problem;
    ASSERT_TRUE(recording_start_time(tagged, &start, &length, &problem)) << problem;
    EXPECT_EQ(start, T0);
    EXPECT_NEAR(length, 8000.0 / k_track_second_ms, 0.05);
    // Without the tag: the file's time less the length.
    const struct timespec times[2] = {{T0 + 100, 0}, {T0 + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, untagged.c_str(), times, 0), 0);
    ASSERT_TRUE(recording_start_time(untagged, &start, &length, &problem));
    EXPECT_EQ(start, T0 + 100 - std::llround(8000.0 / k_track_second_ms));

    // A track of the day before overlaps nothing: a clear message, nothing
    // written.
    const std::string early = dir.write("early.gpx", gpx(ride(T0 - 86400, 30), speed_style::none));
    render_test::temp_dir out;
    imported_track_files files;
    std::string message;
    EXPECT_FALSE(import_track_for_movie(early, tagged, out.path(), &files, &message));
    EXPECT_NE(message.find(early), std::string::npos) << message;
    EXPECT_NE(message.find("do not overlap the recording"), std::string::npos) << message;
    EXPECT_NE(message.find("2024-05-18 09:30:00 UTC"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    EXPECT_FALSE(
        import_track_for_movie(dir.file("none.gpx"), tagged, out.path(), &files, &message));
    EXPECT_NE(message.find("none.gpx"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    // One that begins before the recording: second 0 is the recording's
    // start (the overlay's file holds the 5 s before it as its lead); the
    // overlay with an offset of 3 s shows the fix 3 s earlier.
    const std::string phone = dir.write("phone.gpx", gpx(ride(T0 - 5, 40), speed_style::garmin));
    ASSERT_TRUE(import_track_for_movie(phone, tagged, out.path(), &files, &message)) << message;
    EXPECT_EQ(files.overlay_lead, 5);
    for (int offset_tenths : {0, 30, -20}) {
        SCOPED_TRACE(offset_tenths);
        overlay_options options;
        options.offset_tenths = offset_tenths;
        gps_overlay_provider provider(files.overlay.c_str(), options, std::string(),
                                      files.overlay_lead);
        struct : metadata_event_handler {
            void on_metadata(const metadata_event* e) override {
                if (e->slot == OVERLAY_VELOCITY)
                    kmh = e->value.number;
            }
            double kmh = -1;
        } values;
        provider.metadata_events().add_handler(&values);
        for (int second : {4, 7}) {
            sync_event e;
            e.time = track_clock_at_ms((second + 0.5) * k_track_second_ms);
            provider.on_sync(&e);
            // Track second n is the GPX's T0 + n, whose speed is 5 + (n + 5).
            const int shown = second - offset_tenths / 10;
            EXPECT_NEAR(values.kmh, (10.0 + shown) * 3.6, 0.01) << second;
        }
        provider.metadata_events().remove_handler(&values);
    }
    remove_imported_track(files);
    EXPECT_FALSE(std::filesystem::exists(files.logged));
    EXPECT_FALSE(std::filesystem::exists(files.overlay));
}

namespace {

// The overlay's values, second by second, of a track with a fix loss of
// `missing` seconds after second 9 (36 km/h before it, 72 km/h after it).
struct gap_ride {
    explicit gap_ride(int missing) {
        std::vector<gpx_point> points;
        for (int i = 0; i < 40; ++i) {
            if (i > 9 && i <= 9 + missing)
                continue;
            points.push_back(
                {double(T0 + i), 47.0 + i * 0.0001, 8.5, 400.0 + i * 2, i <= 9 ? 10.0 : 20.0});
        }
        const std::string text = gpx(points, speed_style::garmin);
        const track_read r = parse_gpx(text.data(), text.size());
        std::string problem;
        EXPECT_TRUE(align_track(r.fixes, T0, 40, &logged, &problem)) << problem;
        bridged = logged;
        bridge_short_gaps(&bridged);
    }
    aligned_track logged;
    aligned_track bridged;
};

// The speeds the overlay sends at each second of the camera-form text.
std::vector<double> overlay_speeds(const std::string& nmea, int seconds,
                                   std::vector<double>* latitudes = nullptr) {
    render_test::temp_dir dir;
    const std::string path = dir.write("t.gps", nmea);
    gps_overlay_provider provider(path.c_str());
    struct : metadata_event_handler {
        void on_metadata(const metadata_event* e) override {
            if (e->slot == OVERLAY_VELOCITY)
                kmh = e->value.number;
            if (e->slot == OVERLAY_LATITUDE)
                lat = e->value.number;
        }
        double kmh = 0, lat = 0;
    } values;
    provider.metadata_events().add_handler(&values);
    std::vector<double> out;
    for (int s = 0; s < seconds; ++s) {
        sync_event e;
        e.time = s + 0.5;
        provider.on_sync(&e);
        out.push_back(values.kmh);
        if (latitudes)
            latitudes->push_back(values.lat);
    }
    provider.metadata_events().remove_handler(&values);
    return out;
}

} // namespace

TEST(gap_bridging, losses_of_up_to_ten_seconds_are_interpolated) {
    for (int missing : {1, 8, 10}) {
        SCOPED_TRACE(missing);
        gap_ride r(missing);
        const int after = 10 + missing; // the first fix after the loss
        for (int s = 10; s < after; ++s) {
            const ride_point& p = r.bridged.seconds[size_t(s)];
            const double f = double(s - 9) / double(after - 9);
            EXPECT_TRUE(p.valid);
            EXPECT_FALSE(r.logged.seconds[size_t(s)].valid) << "the logged track keeps the loss";
            EXPECT_NEAR(p.speed_kmh, 36 + 36 * f, 1e-9);
            EXPECT_NEAR(p.latitude, 47.0 + (9 + f * (after - 9)) * 0.0001, 1e-9);
            EXPECT_NEAR(p.altitude, 400.0 + (9 + f * (after - 9)) * 2, 1e-9);
        }
        // On the overlay's values: no 0 in the tunnel.
        std::vector<double> latitudes;
        const std::vector<double> kmh = overlay_speeds(camera_nmea_text(r.bridged), 40, &latitudes);
        for (int s = 10; s < after; ++s) {
            EXPECT_NEAR(kmh[size_t(s)], 36 + 36 * double(s - 9) / (after - 9), 0.01) << s;
            EXPECT_NEAR(latitudes[size_t(s)], 47.0 + s * 0.0001, 2e-6) << s;
        }
        EXPECT_NEAR(kmh[size_t(after)], 72, 0.01);
        // The logged one, as uploaded, keeps the loss in its sentences; the
        // overlay bridges it as it bridges the camera's own tracks
        // (overlay_track.h), to the same values.
        const std::string logged = camera_nmea_text(r.logged);
        EXPECT_NE(logged.find("GPRMC,093010.000,V"), std::string::npos);
        const std::vector<double> drawn = overlay_speeds(logged, 40);
        for (size_t s = 0; s < kmh.size(); ++s)
            EXPECT_NEAR(drawn[s], kmh[s], 0.01) << s; // from the knots as written
    }
}

TEST(gap_bridging, longer_losses_stay_as_they_are) {
    for (int missing : {11, 12, 20}) {
        SCOPED_TRACE(missing);
        gap_ride r(missing);
        for (int s = 10; s < 10 + missing; ++s)
            EXPECT_FALSE(r.bridged.seconds[size_t(s)].valid) << s;
        const std::vector<double> kmh = overlay_speeds(camera_nmea_text(r.bridged), 40);
        EXPECT_NEAR(kmh[9], 36, 0.01);
        for (int s = 10; s < 10 + missing; ++s)
            EXPECT_EQ(kmh[size_t(s)], 0) << s;
        EXPECT_NEAR(kmh[size_t(10 + missing)], 72, 0.01);
        EXPECT_EQ(camera_nmea_text(r.bridged), camera_nmea_text(r.logged));
    }
    // Nothing is made up before the first fix or after the last.
    aligned_track edges;
    edges.start = T0;
    edges.seconds.resize(6);
    edges.seconds[2].valid = true;
    bridge_short_gaps(&edges);
    for (size_t i : {0u, 1u, 3u, 4u, 5u})
        EXPECT_FALSE(edges.seconds[i].valid) << i;
}

namespace {

constexpr int W = 160, H = 120;
constexpr int TEXT_X = 80, TEXT_Y = 60, TEXT_W = 72, TEXT_H = 44;

class imported_render : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::open_run_gate();
        skins_.add_speed_box("box");
        movie_ = dir_.file("ride.trm");
        ASSERT_TRUE(media_test::ffmpeg(
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "20", "-c:v", "mpeg4", "-g",
             "10", "-metadata", "creation_time=2024-05-18T09:30:00Z", "-f", "mov", movie_}));
    }

    // Renders the range with the track file imported; the output's path.
    std::string render(const std::string& track, int64_t start_ms, int64_t end_ms) {
        imported_track_files files;
        std::string message;
        EXPECT_TRUE(import_track_for_movie(track, movie_, dir_.path(), &files, &message))
            << message;
        render_request r;
        r.movie_path = movie_;
        r.output_name = "out.mov";
        r.skin_name = "box";
        r.user_skin = 1;
        r.output_folder = out_.path();
        r.start_ms = start_ms;
        r.end_ms = end_ms;
        r.imported_track = files.logged;
        r.imported_overlay_track = files.overlay;
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        EXPECT_TRUE(engine.start(r));
        EXPECT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        EXPECT_TRUE(engine.output_complete());
        const std::string out = engine.output_path();
        engine.release();
        remove_imported_track(files);
        return out;
    }

    // How far the drawn speed is from the widget's drawing of kmh.
    double off_by(const std::vector<uint8_t>& source, const std::vector<uint8_t>& rendered,
                  double kmh) {
        metadata_event m;
        m.slot = OVERLAY_VELOCITY;
        m.value.number = kmh;
        return region_difference(drawn_luma(skins_.folder("box"), W, H, source, {m}), rendered, W,
                                 TEXT_X, TEXT_Y, TEXT_W, TEXT_H);
    }

    user_skins skins_;
    render_test::temp_dir dir_;
    render_test::temp_dir out_;
    std::string movie_;
};

std::string gap_gpx(int missing) {
    std::vector<gpx_point> points;
    for (int i = 0; i < 40; ++i)
        if (i <= 9 || i > 9 + missing)
            points.push_back({double(T0 + i), 47.0 + i * 0.0001, 8.5, 400.0, i <= 9 ? 10.0 : 20.0});
    return gpx(points, speed_style::garmin);
}

} // namespace

TEST_F(imported_render, a_tunnel_is_bridged_in_the_rendered_pictures) {
    // A loss of 8 s (seconds 10 to 17): at track second 13 the speed drawn is
    // 36 + 36 x 4/9 = 52 km/h, not 0.
    const std::string track = dir_.write("tunnel.gpx", gap_gpx(8));
    const double at = 13.5 * k_track_second_ms;
    const std::string out = render(track, 12000, 15000);
    const std::vector<uint8_t> source = media_test::picture_at(movie_, at);
    const std::vector<uint8_t> rendered = media_test::picture_at(out, at - 12000);
    ASSERT_EQ(rendered.size(), size_t(W) * H);
    const double right = off_by(source, rendered, 52);
    EXPECT_LT(right, 8);
    EXPECT_GT(off_by(source, rendered, 0), right + 4);
    EXPECT_GT(off_by(source, rendered, 36), right + 4);
    // The output's text track carries the fixes as logged: the loss is there.
    const std::string text = media_test::read_text(out);
    EXPECT_NE(text.find("GPRMC,093013.000,V"), std::string::npos);
}

TEST_F(imported_render, a_twelve_second_loss_shows_zero) {
    const std::string track = dir_.write("long.gpx", gap_gpx(12));
    const double at = 15.5 * k_track_second_ms;
    const std::string out = render(track, 14000, 17000);
    const std::vector<uint8_t> source = media_test::picture_at(movie_, at);
    const std::vector<uint8_t> rendered = media_test::picture_at(out, at - 14000);
    ASSERT_EQ(rendered.size(), size_t(W) * H);
    const double right = off_by(source, rendered, 0);
    EXPECT_LT(right, 8);
    EXPECT_GT(off_by(source, rendered, 52), right + 4);
}
