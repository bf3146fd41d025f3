// tools/make-recording: the recordings the media tests are made of.
#include "media_fixtures.h"
#include "movie_probe.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace media_test;

namespace {

// One parsed sentence. The tests read the member that belongs to type: rmc from the ZGPS_RMC entry
// of a second and gga from the entry after it.
struct fix {
    int32_t type;
    zgps_rmc rmc;
    zgps_gga gga;
};

// Every sentence of a track whose checksum is right, parsed.
std::vector<fix> parse_track(const std::string& text) {
    zgps_parser p;
    zgps_init(&p);
    std::vector<fix> out;
    // The parser takes one character at a time, and a result other than 1 adds nothing to the
    // list. A damaged sentence therefore makes the list shorter instead of raising an error, which
    // is why callers check its size.
    for (char c : text)
        if (zgps_feed(&p, c) == 1) {
            const int32_t type = zgps_parse(&p);
            // Copied out at once, since the same parser goes on to read the next sentence.
            out.push_back({type, p.rmc, p.gga});
        }
    return out;
}

// Takes degrees and treats the ground as flat, with the longitude step shrunk by the cosine of the
// mean latitude. That is close enough for points a second apart. A step of 0.0001 degrees north
// gives about 11.1 m; the same step east at 60 degrees of latitude gives about half of that.
double distance_m(double lat1, double lon1, double lat2, double lon2) {
    const double k = M_PI / 180;
    const double x = (lon2 - lon1) * k * std::cos((lat1 + lat2) / 2 * k);
    const double y = (lat2 - lat1) * k;
    return std::sqrt(x * x + y * y) * 6371000;
}

std::string tool() {
    return std::string(TREVALON_SOURCE_DIR) + "/tools/make-recording";
}

TEST(make_recording, trm_is_a_camera_recording_with_its_track_beside_it) {
    temp_dir dir;
    const std::string movie = dir.file("ride.trm");
    // Through the tool's own path, as a user runs it.
    setenv("TREVALON_BUILD_DIR", TREVALON_BINARY_DIR, 1);
    ASSERT_EQ(run({tool(), movie, "--seconds", "3"}), 0);

    const probed_movie m = probe(movie);
    ASSERT_TRUE(m.ok);
    EXPECT_NE(m.format.find("mov"), std::string::npos);
    // Picture and sound and nothing else: the track of a .trm is not a stream of the movie.
    ASSERT_EQ(m.streams.size(), 2u);
    const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(v->width, 848);
    EXPECT_EQ(v->height, 480);
    EXPECT_EQ(a->codec, AV_CODEC_ID_PCM_MULAW);
    // 30 pictures a second, a key frame each second.
    ASSERT_EQ(v->packets.size(), 90u);
    // Checks both ways: pictures 0, 30 and 60 must be key frames, and no other picture may be one.
    for (size_t i = 0; i < v->packets.size(); ++i)
        EXPECT_EQ(v->packets[i].key, i % 30 == 0) << i;
    EXPECT_NEAR(v->span_s(), 3.0, 1e-3);
    EXPECT_NEAR(a->span_s(), 3.0, 1e-3);
    EXPECT_EQ(decoded_pictures(movie), 90);

    // The track: RMC, GGA, GSA each second, checksums right.
    const std::string track = read_text(dir.file("ride.gps"));
    const std::vector<fix> fixes = parse_track(track);
    ASSERT_EQ(fixes.size(), 9u);
    // parse_track drops a bad sentence without a word, so the lines are counted as well. Nine
    // lines and nine parsed sentences together mean that no line failed.
    size_t lines = 0;
    for (char c : track)
        lines += c == '\n';
    EXPECT_EQ(lines, 9u);
    // Second s owns entries 3s to 3s + 2; for s = 2 these are 6, 7 and 8. The clock of the ride
    // starts at second 0 of a minute, so the RMC's seconds equal s.
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(fixes[3 * s].type, ZGPS_RMC);
        EXPECT_EQ(fixes[3 * s + 1].type, ZGPS_GGA);
        EXPECT_EQ(fixes[3 * s + 2].type, ZGPS_GSA);
        EXPECT_EQ(fixes[3 * s].rmc.status, 'A');
        EXPECT_EQ(fixes[3 * s].rmc.time.second, s);
        EXPECT_GT(fixes[3 * s + 1].gga.fix_quality, 0);
    }
}

TEST(make_recording, mov_carries_the_track_in_its_data_track) {
    temp_dir dir;
    const std::string mov = dir.file("ride.mov");
    const std::string trm = dir.file("same.trm");
    ASSERT_TRUE(make_recording(mov, 4, {"--size", "hd"}));
    // Another picture size but the same length: the two tracks are compared below, so the size
    // must not change the ride.
    ASSERT_TRUE(make_recording(trm, 4));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ride.gps")));

    const probed_movie m = probe(mov);
    ASSERT_TRUE(m.ok);
    const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    // FFmpeg reports a mov_text track as a subtitle stream.
    const probed_stream* t = m.of_type(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(v->width, 1280);
    EXPECT_EQ(v->height, 720);
    EXPECT_EQ(t->codec, AV_CODEC_ID_MOV_TEXT);
    // One sample a second: 0, 0, that second's sentences, NUL (the muxer may
    // put empty two-byte samples between them).
    std::string joined;
    std::vector<double> starts;
    for (const probed_packet& p : t->packets) {
        if (p.data.size() <= 2)
            continue;
        // Fatal, because the lines below index the sample. Four bytes are the two zeros, at least
        // one byte of text and the closing NUL.
        ASSERT_GE(p.data.size(), 4u);
        EXPECT_EQ(p.data[0], 0);
        EXPECT_EQ(p.data[1], 0);
        EXPECT_EQ(p.data.back(), 0);
        // Drops the two leading zeros and the NUL, so that what is joined is bare NMEA text.
        joined.append(p.data.begin() + 2, p.data.end() - 1);
        // Ticks times the time base give seconds: 2000 ticks of 1/1000 s are 2.
        starts.push_back(p.pts * av_q2d(t->time_base));
    }
    EXPECT_EQ(starts, (std::vector<double>{0, 1, 2, 3}));
    // The same ride as the .trm's track.
    EXPECT_EQ(joined, read_text(dir.file("same.gps")));
}

TEST(make_recording, ride_is_plausible) {
    temp_dir dir;
    const std::string movie = dir.file("long.trm");
    ASSERT_TRUE(make_recording(movie, 90, {"--size", "32x32", "--no-audio"}));
    const std::vector<fix> fixes = parse_track(read_text(dir.file("long.gps")));
    // 90 seconds of three sentences each. The steps of three below rely on this count and order.
    ASSERT_EQ(fixes.size(), 270u);
    double top_kmh = 0;
    int stopped = 0;
    // Starts at the second RMC because each round looks back one second. For i = 3 it compares RMC
    // 0 with 3 and GGA 1 with 4.
    for (size_t i = 3; i < fixes.size(); i += 3) {
        const zgps_rmc& a = fixes[i - 3].rmc;
        const zgps_rmc& b = fixes[i].rmc;
        // Knots to km/h: a speed of 10 becomes 18.52, which the check below turns into 5.14 m for
        // the second.
        const double kmh = b.speed * 1.852;
        top_kmh = std::max(top_kmh, kmh);
        stopped += kmh < 1;
        // The distance covered in the second matches the speed.
        const double moved = distance_m(a.latitude, a.longitude, b.latitude, b.longitude);
        EXPECT_NEAR(moved, kmh / 3.6, 1.0) << i / 3;
        // Altitudes change gently.
        EXPECT_LT(std::fabs(fixes[i + 1].gga.altitude - fixes[i - 2].gga.altitude), 3.0);
    }
    EXPECT_GT(top_kmh, 25);
    EXPECT_LT(top_kmh, 60);
    EXPECT_GT(stopped, 0); // it stops at crossings
}

TEST(make_recording, options) {
    temp_dir dir;
    const std::string bare = dir.file("bare.trm");
    ASSERT_TRUE(make_recording(bare, 1, {"--no-track", "--no-audio"}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bare.gps")));
    const probed_movie m = probe(bare);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.streams.size(), 1u);
    // The size make_recording gives when the test passes none; the tool run directly in the first
    // test makes 848 by 480.
    EXPECT_EQ(m.streams[0].width, 160);
    EXPECT_EQ(m.streams[0].height, 120);

    // Key frames five seconds apart, the data track still one sample a
    // second.
    const std::string sparse = dir.file("sparse.mov");
    ASSERT_TRUE(make_recording(sparse, 12, {"--gop", "150", "--no-audio"}));
    const probed_movie s = probe(sparse);
    ASSERT_TRUE(s.ok);
    const probed_stream* v = s.of_type(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->packets.size(), 360u);
    // At 30 pictures a second the keys are pictures 0, 150 and 300.
    for (size_t i = 0; i < v->packets.size(); ++i)
        EXPECT_EQ(v->packets[i].key, i % 150 == 0) << i;
    const probed_stream* t = s.of_type(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_NE(t, nullptr);
    int samples = 0;
    // Samples of two bytes or less are the muxer's empty ones and do not count.
    for (const probed_packet& p : t->packets)
        samples += p.data.size() > 2;
    EXPECT_EQ(samples, 12);

    const std::string program = std::string(TREVALON_PROGRAM_DIR) + "/make-recording";
    // Each row has one mistake: no output, no length, a length of zero, a size that is no size, an
    // odd width, an unknown option, a key frame distance of zero.
    const std::vector<std::vector<std::string>> wrong = {
        {program},
        {program, dir.file("a.trm")},
        {program, dir.file("a.trm"), "--seconds", "0"},
        {program, dir.file("a.trm"), "--seconds", "1", "--size", "odd"},
        {program, dir.file("a.trm"), "--seconds", "1", "--size", "161x120"},
        {program, dir.file("a.trm"), "--seconds", "1", "--colour"},
        {program, dir.file("a.trm"), "--seconds", "1", "--gop", "0"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.size());
        EXPECT_EQ(run(args), 2);
    }
    // A folder that does not exist: an error, and nothing left behind.
    EXPECT_EQ(run({program, dir.file("no/such/a.trm"), "--seconds", "1"}), 1);
    // This is the name the usage rows gave, so none of them wrote a file before its arguments were
    // turned down.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.trm")));
}

} // namespace
