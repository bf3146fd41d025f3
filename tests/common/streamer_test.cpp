#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "ufile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>

using namespace media_test;

namespace {

constexpr double k_frame_s = 1.0 / 30;

class status_log : public movie_status_event_handler {
public:
    void on_movie_status(const movie_status_event* e) override {
        std::lock_guard<std::mutex> g(mutex_);
        events_.push_back(*e);
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        events_.clear();
    }
    std::vector<movie_status_event> events() const {
        std::lock_guard<std::mutex> g(mutex_);
        return events_;
    }
    // The progress thread's last event of a render: state 0 at the whole
    // range. A cut's packets report state 0 too until the range is complete
    // (a packet's own position may be the range's end), then 1: its last
    // event comes after that one.
    bool finished(bool copy) const {
        std::lock_guard<std::mutex> g(mutex_);
        if (events_.empty())
            return false;
        const movie_status_event& last = events_.back();
        if (last.state != 0 || last.position != last.total || last.total <= 0)
            return false;
        if (!copy)
            return true;
        for (size_t i = 0; i + 1 < events_.size(); ++i)
            if (events_[i].state == 1 && events_[i].position >= events_[i].total)
                return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<movie_status_event> events_;
};

// One render or cut: a provider on the source, wired to the streamer the way
// the render engine (frames) or the clipper (packets) wires it.
class job {
public:
    job(ffmpeg_streamer& s, const std::string& source, bool copy, bool text_packets = false)
        : streamer_(s), provider_(ufile_url(source).c_str()), copy_(copy), text_(text_packets) {
        if (copy_ || text_)
            provider_.packet_events().add_handler(&streamer_);
        if (!copy_) {
            provider_.video_events().add_handler(&streamer_);
            provider_.audio_events().add_handler(&streamer_);
        }
    }
    ~job() {
        provider_.packet_events().remove_handler(&streamer_);
        provider_.video_events().remove_handler(&streamer_);
        provider_.audio_events().remove_handler(&streamer_);
    }
    bool start(const std::string& out, double start_ms, double end_ms) {
        return streamer_.start(&provider_, ufile_url(out).c_str(), start_ms, end_ms, copy_);
    }
    ffmpeg_movie_provider& provider() { return provider_; }

private:
    ffmpeg_streamer& streamer_;
    ffmpeg_movie_provider provider_;
    bool copy_, text_;
};

// The run gate opens before the fixture's streamer starts its progress
// thread, which would otherwise wait a second for it.
struct run_gate_opener {
    run_gate_opener() { open_run_gate(); }
};

class streamer_test : public testing::Test {
protected:
    void SetUp() override { streamer.status_events().add_handler(&status); }
    void TearDown() override { streamer.status_events().remove_handler(&status); }

    // Until the progress thread has closed the output and sent its last
    // event: the streamer says it stopped just before that event, and a
    // per-packet event of copy mode can look like it.
    void wait_finished(bool copy = false) {
        ASSERT_TRUE(
            wait_until([&] { return !streamer.is_started() && status.finished(copy); }, 120000));
    }

    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    run_gate_opener gate;
    temp_dir dir;
    status_log status;
    ffmpeg_streamer streamer;
};

int key_frames(const probed_stream& s) {
    int n = 0;
    for (const probed_packet& p : s.packets)
        n += p.key;
    return n;
}

TEST_F(streamer_test, encodes_a_range_as_quicktime_mpeg4_and_mulaw) {
    const std::string source = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(source, 6, {"--size", "848x480"})); // the camera's size
    const std::string out = dir.file("render.trm");                // ".trm" means QuickTime
    {
        job render(streamer, source, false);
        ASSERT_TRUE(render.start(out, 2000, 5000));
        wait_finished();
        EXPECT_FALSE(render.provider().is_running());
    }
    EXPECT_TRUE(streamer.last_output_complete());

    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    EXPECT_NE(m.format.find("mov"), std::string::npos);
    const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(m.of_type(AVMEDIA_TYPE_SUBTITLE), nullptr); // only ".mov" carries the text
    EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(a->codec, AV_CODEC_ID_PCM_MULAW);
    EXPECT_EQ(v->width, 848);
    EXPECT_EQ(v->height, 480);
    EXPECT_EQ(a->sample_rate, 8000);
    EXPECT_EQ(a->channels, 1);

    // 2 s to 5 s: 91 pictures (both ends included), three seconds long.
    ASSERT_EQ(v->packets.size(), 91u);
    EXPECT_NEAR(v->span_s(), 3.0, k_frame_s + 1e-6);
    EXPECT_NEAR(a->span_s(), 3.0, k_frame_s + 1e-6);
    EXPECT_EQ(v->first_pts_s(), 0);
    EXPECT_NEAR(a->first_pts_s(), 0, k_frame_s);
    // A key frame every ten pictures, the first one first.
    EXPECT_TRUE(v->packets.front().key);
    EXPECT_EQ(key_frames(*v), 10);
    EXPECT_EQ(decoded_pictures(out), 91);

    // It starts with the source's picture at 2 s.
    const auto first = picture_at(out, 0);
    const double at_start = picture_difference(first, picture_at(source, 2000));
    EXPECT_LT(at_start, 3.0);
    EXPECT_GT(picture_difference(first, picture_at(source, 1966)), 2 * at_start + 3.0);

    // Progress: once a second while running, and a last event with the
    // whole range written and state 0.
    const auto events = status.events();
    ASSERT_FALSE(events.empty());
    const movie_status_event& last = events.back();
    EXPECT_EQ(last.state, 0);
    EXPECT_EQ(last.total, 3000);
    EXPECT_EQ(last.position, 3000);
    EXPECT_EQ(last.reserved, 0);
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].state, 1);
        EXPECT_LE(events[i].position, 3000);
    }
}

TEST_F(streamer_test, end_zero_renders_to_the_end_at_any_time_base) {
    // A time base the output container changes (1/15360 stays, the muxer
    // picks its own for the encoded stream): the output still lasts as long
    // as its range.
    for (const char* timescale : {"1000", "15360"}) {
        SCOPED_TRACE(timescale);
        const std::string source = dir.file(std::string("ride") + timescale + ".trm");
        ASSERT_TRUE(make_recording(source, 4, {"--video-timescale", timescale}));
        const std::string out = dir.file(std::string("tail") + timescale + ".mov");
        {
            job render(streamer, source, false);
            ASSERT_TRUE(render.start(out, 2500, 0));
            wait_finished();
        }
        const probed_movie m = probe(out);
        ASSERT_TRUE(m.ok);
        const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        // Pictures from 2.5 s (picture 75) to the last (119).
        EXPECT_NEAR(v->span_s(), 1.5, 0.002);
        EXPECT_EQ(decoded_pictures(out), 45);
        EXPECT_EQ(status.events().back().total, 1500);
        status.clear();
    }
}

TEST_F(streamer_test, encodes_sound_of_any_source_format) {
    // AAC decodes to planar float at 44100 Hz in stereo; the render still
    // writes mu-law at the source's rate and channels, cut to the range.
    const std::string recording = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(recording, 3, {"--no-audio"}));
    const std::string source = dir.file("aac.mov");
    ASSERT_TRUE(ffmpeg({"-i", recording, "-f", "lavfi", "-i",
                        "aevalsrc=0.4*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=44100:d=3", "-c:v",
                        "copy", "-c:a", "aac", "-shortest", source}));
    const std::string out = dir.file("render.trm");
    {
        job render(streamer, source, false);
        ASSERT_TRUE(render.start(out, 500, 1500));
        wait_finished();
    }
    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->codec, AV_CODEC_ID_PCM_MULAW);
    EXPECT_EQ(a->sample_rate, 44100);
    EXPECT_EQ(a->channels, 2);
    EXPECT_NEAR(a->span_s(), 1.0, k_frame_s);
    EXPECT_NEAR(a->first_pts_s(), 0, 1e-6);
    EXPECT_NEAR(m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), 1.0 + k_frame_s, 1e-3);
}

TEST_F(streamer_test, copies_from_the_first_key_frame_in_range) {
    const std::string source = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(source, 6));
    const std::string out = dir.file("cut.trm");
    {
        job cut(streamer, source, true);
        ASSERT_TRUE(cut.start(out, 2500, 5000));
        wait_finished(true);
    }
    const probed_movie in = probe(source);
    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(a->codec, AV_CODEC_ID_PCM_MULAW);
    // The key frame at 3 s to the picture at 5 s: 61 packets, unchanged.
    ASSERT_EQ(v->packets.size(), 61u);
    EXPECT_TRUE(v->packets.front().key);
    EXPECT_EQ(v->first_pts_s(), 0);
    const probed_stream* sv = in.of_type(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v->packets.front().data, sv->packets[90].data);
    EXPECT_EQ(v->packets.back().data, sv->packets[150].data);
    EXPECT_NEAR(v->span_s(), 2.0 + k_frame_s, 1e-3);
    // No sound from before the key frame: the sound starts with the picture.
    EXPECT_GE(a->first_pts_s(), 0);
    EXPECT_NEAR(a->first_pts_s(), 0, 0.2);
    EXPECT_NEAR(a->span_s(), 2.0, 0.2);
    EXPECT_EQ(decoded_pictures(out), 61);

    // Per-packet events while copying, then the last event.
    const auto events = status.events();
    ASSERT_GE(events.size(), 60u);
    // Each tells the position of the video packet just seen; the first video
    // packet past the range tells a position past the total.
    double furthest = 0;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_GE(events[i].position, 0);
        furthest = std::max(furthest, events[i].position);
    }
    EXPECT_GT(furthest, 2500);
    // The one from the packet that completed the range says so (a progress
    // event during the cut would say 1 too, for "running").
    int complete = 0;
    for (const movie_status_event& e : events)
        complete += e.state == 1 && e.position >= e.total;
    EXPECT_GE(complete, 1);
    EXPECT_EQ(events.back().state, 0);
    EXPECT_EQ(events.back().position, 2500);
}

TEST_F(streamer_test, copy_keeps_the_sources_own_codecs) {
    // H.264 with reordered pictures and AAC: the cut declares them as they
    // are and is a well-formed movie.
    const std::string recording = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(recording, 5));
    const std::string source = dir.file("h264.mov");
    ASSERT_TRUE(ffmpeg({"-i", recording, "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2",
                        "-g", "30", "-c:a", "aac", source}));
    const std::string out = dir.file("cut.mov");
    {
        job cut(streamer, source, true);
        ASSERT_TRUE(cut.start(out, 1000, 3000));
        wait_finished(true);
    }
    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v->codec, AV_CODEC_ID_H264);
    EXPECT_EQ(a->codec, AV_CODEC_ID_AAC);
    // From the key frame shown at 1 s to the last packet decoded by 3 s:
    // with two reordered pictures that one is shown up to 67 ms later.
    const int pictures = decoded_pictures(out);
    EXPECT_GE(pictures, 60);
    EXPECT_LE(pictures, 64);
    EXPECT_NEAR(v->span_s(), 2.07, 0.1);
    EXPECT_TRUE(v->packets.front().key);
}

TEST_F(streamer_test, mov_cut_keeps_the_gps_text_samples) {
    const std::string source = dir.file("ride.mov");
    ASSERT_TRUE(make_recording(source, 6));
    const std::string out = dir.file("cut.mov");
    {
        job cut(streamer, source, true);
        ASSERT_TRUE(cut.start(out, 1000, 4000));
        wait_finished(true);
    }
    auto texts = [](const probed_movie& m) {
        std::vector<std::vector<uint8_t>> samples;
        if (const probed_stream* t = m.of_type(AVMEDIA_TYPE_SUBTITLE))
            for (const probed_packet& p : t->packets)
                if (p.data.size() > 2)
                    samples.push_back(p.data);
        return samples;
    };
    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    const probed_stream* t = m.of_type(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->codec, AV_CODEC_ID_MOV_TEXT);
    const auto source_texts = texts(probe(source));
    ASSERT_EQ(source_texts.size(), 6u);
    // Seconds 1 to 4, byte for byte, at 0 to 3 s in the cut.
    const auto cut_texts = texts(m);
    ASSERT_EQ(cut_texts.size(), 4u);
    for (size_t i = 0; i < cut_texts.size(); ++i)
        EXPECT_EQ(cut_texts[i], source_texts[i + 1]) << i;
    std::vector<double> starts;
    for (const probed_packet& p : t->packets)
        if (p.data.size() > 2)
            starts.push_back(p.pts * av_q2d(t->time_base));
    EXPECT_EQ(starts, (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(streamer_test, encoded_mov_carries_the_gps_text) {
    const std::string source = dir.file("ride.mov");
    ASSERT_TRUE(make_recording(source, 5));
    const std::string out = dir.file("render.mov");
    {
        job render(streamer, source, false, true);
        ASSERT_TRUE(render.start(out, 1000, 3000));
        wait_finished();
    }
    const probed_movie m = probe(out);
    const probed_movie in = probe(source);
    ASSERT_TRUE(m.ok);
    const probed_stream* t = m.of_type(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_NE(t, nullptr);
    std::vector<std::vector<uint8_t>> got, want;
    for (const probed_packet& p : t->packets)
        if (p.data.size() > 2)
            got.push_back(p.data);
    for (const probed_packet& p : in.of_type(AVMEDIA_TYPE_SUBTITLE)->packets)
        if (p.data.size() > 2)
            want.push_back(p.data);
    // Seconds 1, 2 and 3, each sample 0, 0, the text, NUL.
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i + 1]);
        EXPECT_EQ(got[i][0], 0);
        EXPECT_EQ(got[i][1], 0);
        EXPECT_EQ(got[i].back(), 0);
    }
}

TEST_F(streamer_test, cancel_deletes_the_partial_file) {
    const std::string source = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(source, 6));
    const std::string out = dir.file("cancelled.mov");
    job render(streamer, source, false);
    ASSERT_TRUE(render.start(out, 0, 0));
    ASSERT_TRUE(exists(out));
    // At once, while the provider is still at its first pictures.
    streamer.cancel();
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(render.provider().is_running());
    EXPECT_FALSE(streamer.last_output_complete());

    // After a finished render cancel leaves the movie alone.
    status.clear();
    const std::string kept = dir.file("kept.mov");
    ASSERT_TRUE(render.start(kept, 0, 1000));
    wait_finished();
    streamer.cancel();
    EXPECT_TRUE(exists(kept));
}

TEST_F(streamer_test, start_fails_cleanly) {
    const std::string source = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(source, 2));
    const std::string plain = dir.file("plain.txt");
    { std::ofstream(plain) << "x"; }
    struct failing_case {
        const char* name;
        std::string out;
        double start, end;
    };
    const std::vector<failing_case> cases = {
        {"missing folder", dir.file("no/such/folder/out.mov"), 0, 1000},
        {"folder is a file", plain + "/out.mov", 0, 1000},
        {"unknown container", dir.file("out.nosuchcontainer"), 0, 1000},
        {"container without mu-law", dir.file("out.mp4"), 0, 1000},
        {"empty range", dir.file("empty.mov"), 1500, 1000},
    };
    for (bool copy : {false, true})
        for (const failing_case& fc : cases) {
            SCOPED_TRACE(testing::Message() << fc.name << (copy ? " (copy)" : " (encode)"));
            job j(streamer, source, copy);
            EXPECT_FALSE(j.start(fc.out, fc.start, fc.end));
            EXPECT_FALSE(exists(fc.out));
            EXPECT_FALSE(j.provider().is_running());
        }
    // A provider without a movie.
    ffmpeg_movie_provider closed;
    EXPECT_FALSE(streamer.start(&closed, ufile_url(dir.file("x.mov")).c_str(), 0, 1000, false));
    EXPECT_FALSE(streamer.start(&closed, ufile_url(dir.file("x.mov")).c_str(), 0, 1000, true));
    EXPECT_FALSE(exists(dir.file("x.mov")));
    // Nothing was started, so nothing was reported.
    EXPECT_TRUE(status.events().empty());
}

TEST_F(streamer_test, runs_several_outputs_one_after_another) {
    const std::string source = dir.file("ride.mov");
    ASSERT_TRUE(make_recording(source, 4));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const bool copy = round == 1;
        const std::string out = dir.file("out" + std::to_string(round) + ".mov");
        {
            job j(streamer, source, copy);
            ASSERT_TRUE(j.start(out, 1000, 3000));
            wait_finished(copy);
        }
        const probed_movie m = probe(out);
        ASSERT_TRUE(m.ok);
        ASSERT_NE(m.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_NEAR(m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), 2.0 + k_frame_s, 1e-3);
        EXPECT_GT(decoded_pictures(out), 59);
        status.clear();
    }
}

TEST_F(streamer_test, movie_without_sound_ends_at_the_end_of_the_movie) {
    const std::string source = dir.file("silent.trm");
    ASSERT_TRUE(make_recording(source, 3, {"--no-audio"}));
    const std::string out = dir.file("silent.mov");
    {
        job render(streamer, source, false);
        ASSERT_TRUE(render.start(out, 1000, 0));
        wait_finished();
    }
    const probed_movie m = probe(out);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.of_type(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(decoded_pictures(out), 60);
}

} // namespace
