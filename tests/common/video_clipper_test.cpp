// Video clipper: packets copied from the first key frame at or after the
// start, the track file and summary of a QuickTime clip, the status gate and
// a recording that cannot be opened.
#include "gps_summary.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "ufile.h"
#include "video_clipper.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>

using namespace media_test;

namespace {

// Keeps a copy of every event. The summary is copied separately because the event holds just a
// pointer to it; both vectors grow together, so equal indices belong together. An event without a
// summary must not reach this handler, as the pointer is followed unchecked.
class status_recorder : public clipper_status_event_handler {
public:
    void on_clipper_status(const clipper_status_event* e) override {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(*e);
        summaries.push_back(*e->summary);
    }
    // Guards both vectors, since a test polls them while the clip may still be delivering events.
    std::mutex lock;
    std::vector<clipper_status_event> events;
    std::vector<clip_summary> summaries;
};

// The fixes (RMC with status A) of an NMEA text, in order.
std::vector<zgps_rmc> fixes_of(const std::string& text, clip_summary* summary = nullptr) {
    // Feeds the text one character at a time and parses whenever zgps_feed returns 1. The summary
    // is given every parsed sentence, not just the fixes, because RMC carries no altitude. It is
    // added to, not reset, so the caller passes a fresh one.
    std::vector<zgps_rmc> out;
    zgps_parser p;
    zgps_init(&p);
    for (char c : text) {
        if (zgps_feed(&p, c) != 1)
            continue;
        const int32_t type = zgps_parse(&p);
        if (summary)
            gps_summary_add(summary, &p, type);
        if (type == ZGPS_RMC && p.rmc.status == 'A')
            out.push_back(p.rmc);
    }
    return out;
}

} // namespace

TEST(video_clipper, starts_at_the_first_key_frame_of_the_range) {
    open_run_gate();
    temp_dir dir;
    const std::string in = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(in, 22, {"--size", "small"}));
    const std::string out = dir.file("cut.trm");
    video_clipper c(in.c_str(), out.c_str(), nullptr);
    EXPECT_EQ(c.duration_s(), 22);
    status_recorder rec;
    // Added before clip() so that no early event is missed.
    c.status_events.add_handler(&rec);
    // A return of 0 means the clip was started, not that it is done; the end shows as an event
    // whose position equals its total.
    ASSERT_EQ(c.clip(10, 20, true), 0);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(rec.lock);
        return !rec.events.empty() && rec.events.back().position == rec.events.back().total;
    }));
    // With the handler removed, the events are read further down without taking the lock.
    c.status_events.remove_handler(&rec);
    EXPECT_TRUE(c.output_complete());

    const probed_movie source = probe(in);
    const probed_movie clip = probe(out);
    ASSERT_TRUE(source.ok);
    ASSERT_TRUE(clip.ok);
    const probed_stream* sv = source.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* cv = clip.of_type(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(sv, nullptr);
    ASSERT_NE(cv, nullptr);
    ASSERT_FALSE(cv->packets.empty());
    // The source's first key frame at or after 10 s, and its last packet at
    // or before 20 s, unchanged.
    const double tb = av_q2d(sv->time_base) * 1000;
    const probed_packet* first_key = nullptr;
    const probed_packet* last = nullptr;
    // Walks the source by decoding time in milliseconds. first_key is set once and then left
    // alone, while last is overwritten until the time passes 20000, so it ends on the last packet
    // inside the range, key frame or not.
    for (const probed_packet& p : sv->packets) {
        if (!first_key && p.key && p.dts * tb >= 10000)
            first_key = &p;
        if (p.dts * tb <= 20000)
            last = &p;
    }
    ASSERT_NE(first_key, nullptr);
    EXPECT_TRUE(cv->packets.front().key);
    // Equal bytes show that the packets were copied rather than encoded again.
    EXPECT_EQ(cv->packets.front().data, first_key->data);
    EXPECT_EQ(cv->packets.back().data, last->data);
    // Both ends of the range are included: 10 s at 30 pictures a second are 300 steps and
    // therefore 301 packets.
    EXPECT_NEAR(double(cv->packets.size()), 301, 2);
    // Every event passed on lies within the range.
    for (const clipper_status_event& e : rec.events)
        EXPECT_LE(e.position, e.total);
}

TEST(video_clipper, quicktime_clip_writes_the_track_and_its_summary) {
    open_run_gate();
    temp_dir dir;
    const std::string in = dir.file("ride.mov");
    ASSERT_TRUE(make_recording(in, 5, {"--size", "small"}));
    const std::string out = dir.file("cut.mov");
    const std::string track = dir.file("cut.gps");
    video_clipper c(in.c_str(), out.c_str(), track.c_str());
    status_recorder rec;
    c.status_events.add_handler(&rec);
    ASSERT_EQ(c.clip(1, 3, true), 0);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(rec.lock);
        return !rec.events.empty() && rec.events.back().position == rec.events.back().total;
    }));
    c.status_events.remove_handler(&rec);

    // The source's fixes, from the text of its data track.
    const probed_movie source = probe(in);
    ASSERT_TRUE(source.ok);
    // The text track may be reported as subtitles or as data, so both types are tried.
    const probed_stream* data = source.of_type(AVMEDIA_TYPE_SUBTITLE);
    if (!data)
        data = source.of_type(AVMEDIA_TYPE_DATA);
    ASSERT_NE(data, nullptr);
    std::string all;
    // A QuickTime text sample begins with a 16-bit length, which is skipped; a packet of two bytes
    // or fewer has no text.
    for (const probed_packet& p : data->packets)
        if (p.data.size() > 2)
            all.append(reinterpret_cast<const char*>(p.data.data()) + 2, p.data.size() - 2);
    const std::vector<zgps_rmc> ride = fixes_of(all);
    // Stops here if there are too few fixes, as ride[1] is read below.
    ASSERT_GE(ride.size(), 5u);

    // The track file holds the text of seconds 1 to 3 (plus at most one
    // more), and the summary is that track's.
    const std::string written = read_text(track);
    clip_summary expected;
    // Builds the expected summary from the file actually written, by the same gps_summary_add, so
    // file and summary are checked against each other.
    const std::vector<zgps_rmc> cut = fixes_of(written, &expected);
    ASSERT_GE(cut.size(), 2u);
    ASSERT_LE(cut.size(), 4u);
    // The source has about one fix per second, so the fix at index 1 belongs to second 1, where
    // the cut starts.
    EXPECT_EQ(cut.front().latitude, ride[1].latitude);
    EXPECT_EQ(cut.front().longitude, ride[1].longitude);
    const clip_summary s = c.summary();
    EXPECT_EQ(s.first_latitude, ride[1].latitude);
    EXPECT_EQ(s.first_longitude, ride[1].longitude);
    EXPECT_EQ(s.last_latitude, expected.last_latitude);
    EXPECT_EQ(s.last_longitude, expected.last_longitude);
    EXPECT_EQ(s.highest_speed, expected.highest_speed);
    EXPECT_EQ(s.highest_altitude, expected.highest_altitude);
    // Covers the whole structure, including fields not compared by name above.
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
    // Two summaries that were both left at zero would also be equal; these checks rule that out.
    EXPECT_GT(s.highest_speed, 0);
    EXPECT_GT(s.highest_altitude, 0);
    // The last event carried that summary.
    EXPECT_EQ(std::memcmp(&rec.summaries.back(), &s, sizeof s), 0);
}

TEST(video_clipper, passes_on_no_status_beyond_the_total) {
    open_run_gate();
    temp_dir dir;
    // The recording need not exist, because no clip is started: the status events are handed in
    // directly.
    video_clipper c(dir.file("none.trm").c_str(), dir.file("out.trm").c_str(), nullptr);
    status_recorder rec;
    c.status_events.add_handler(&rec);
    movie_status_event e;
    e.total = 1000;
    e.position = 500;
    c.on_movie_status(&e);
    // 1500 lies beyond the total of 1000 and is dropped, while 1000 passes, as equality is what
    // tells a listener that the clip is complete.
    e.position = 1500;
    c.on_movie_status(&e);
    e.position = 1000;
    c.on_movie_status(&e);
    c.status_events.remove_handler(&rec);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].position, 500);
    EXPECT_EQ(rec.events[1].position, 1000);
}

TEST(video_clipper, recording_that_cannot_be_opened) {
    open_run_gate();
    temp_dir dir;
    video_clipper c(dir.file("none.trm").c_str(), dir.file("out.trm").c_str(),
                    dir.file("out.gps").c_str());
    // Constructing the clipper on a missing recording does not throw; the failure shows as a
    // length of 0 and later as -1 from clip().
    EXPECT_EQ(c.duration_s(), 0);
    EXPECT_EQ(c.clip(0, 1, true), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.trm")));
}

namespace {

// Clips and waits for the event that completes the clip; returns it.
clipper_status_event clip_to_the_end(video_clipper& c, int32_t start_s, int32_t end_s) {
    status_recorder rec;
    c.status_events.add_handler(&rec);
    EXPECT_EQ(c.clip(start_s, end_s, true), 0);
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(rec.lock);
        return !rec.events.empty() && rec.events.back().position == rec.events.back().total;
    }));
    // The recorder is a local object, so it must be taken off the list before this function
    // returns.
    c.status_events.remove_handler(&rec);
    std::lock_guard<std::mutex> g(rec.lock);
    // Exactly one event completes the clip, and it is the last.
    int completing = 0;
    // Counts with >= so that an event past the total would be noticed as well as a second one at
    // it.
    for (const clipper_status_event& e : rec.events)
        completing += e.position >= e.total;
    EXPECT_EQ(completing, 1);
    // The list can be empty if the wait ran out, and back() on an empty vector is undefined.
    return rec.events.empty() ? clipper_status_event{} : rec.events.back();
}

} // namespace

TEST(video_clipper, a_read_error_fails_the_clip_and_leaves_no_file) {
    open_run_gate();
    temp_dir dir;
    const std::string in = dir.file("ride.mov");
    ASSERT_TRUE(make_recording(in, 4, {"--size", "small"}));
    const std::string out = dir.file("cut.mov");
    const std::string track = dir.file("cut.gps");
    {
        // Clips the same recording without a fault first, which shows that the failure further
        // down comes from the fault and not from the recording.
        video_clipper whole(in.c_str(), out.c_str(), track.c_str());
        EXPECT_EQ(clip_to_the_end(whole, 0, 4).result, CLIP_COMPLETE);
        EXPECT_TRUE(whole.output_complete());
    }
    EXPECT_TRUE(std::filesystem::exists(out));
    // Both files are removed, or the checks at the end would find those of the successful run.
    std::filesystem::remove(out);
    std::filesystem::remove(track);

    const auto size = static_cast<int64_t>(std::filesystem::file_size(in));
    // The fault sits in the middle of the file, so opening and the first part of the clip can
    // succeed before the read fails.
    ufile_set_read_fault(in, size / 2, 4096);
    // The fault is in force just while the clipper is constructed, and the clip must still fail
    // after it is cleared. Moving the clearing above the constructor would leave nothing to fail.
    video_clipper c(in.c_str(), out.c_str(), track.c_str());
    ufile_clear_read_fault();
    EXPECT_EQ(clip_to_the_end(c, 0, 4).result, CLIP_READ_FAILED);
    EXPECT_FALSE(c.output_complete());
    // A failed clip must take away what it had already written, the track as well as the movie.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(track));
}

TEST(video_clipper, clips_a_movie_whose_clock_starts_later) {
    // A QuickTime movie whose clock starts at 10 s: the range counts from
    // its first picture.
    open_run_gate();
    temp_dir dir;
    const std::string in = dir.file("offset.mov");
    // Ten pictures a second with a key frame every ten puts one at each full second, so the cut
    // can start exactly at 1 s.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=5", "-f",
                        "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=5", "-c:v",
                        "mpeg4", "-g", "10", "-c:a", "pcm_mulaw", "-output_ts_offset", "10", in}));
    const std::string out = dir.file("cut.mov");
    video_clipper c(in.c_str(), out.c_str(), nullptr);
    // The length is 5, not 15: the offset of the clock is not part of it.
    EXPECT_EQ(c.duration_s(), 5);
    EXPECT_EQ(clip_to_the_end(c, 1, 3).result, CLIP_COMPLETE);
    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    // The key frame at 1 s to the picture at 3 s, with its sound.
    EXPECT_EQ(v->packets.size(), 21u);
    EXPECT_TRUE(v->packets.front().key);
    EXPECT_NEAR(v->span_s(), 2.1, 0.01);
    EXPECT_NEAR(a->span_s(), 2.0, 0.15);
}
