#include "ffmpeg_movie_provider.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "subtitle.h"
#include "ufile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

using namespace media_test;

namespace {

class provider_test : public testing::Test {
protected:
    void SetUp() override { open_run_gate(); }

    // Registers the collector with every source of the provider.
    void attach(ffmpeg_movie_provider& p) {
        p.video_events().add_handler(&events);
        p.audio_events().add_handler(&events);
        p.sync_events().add_handler(&events);
        p.gps_events().add_handler(&events);
        p.packet_events().add_handler(&events);
    }
    void detach(ffmpeg_movie_provider& p) {
        p.video_events().remove_handler(&events);
        p.audio_events().remove_handler(&events);
        p.sync_events().remove_handler(&events);
        p.gps_events().remove_handler(&events);
        p.packet_events().remove_handler(&events);
    }
    // Plays from the start to the end of the movie.
    void play_through(ffmpeg_movie_provider& p) {
        ASSERT_TRUE(p.seek(0));
        p.play();
        ASSERT_TRUE(wait_until([&] { return events.null_frames() > 0; })) << "no end of movie";
        ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
    }

    temp_dir dir;
    collector events;
};

TEST_F(provider_test, refuses_what_is_not_a_movie_with_pictures) {
    const std::string text = dir.file("notes.trm");
    { std::ofstream(text) << "this is no movie\n"; }
    const std::string sound_only = dir.file("sound.mov");
    ASSERT_TRUE(ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "pcm_mulaw", sound_only}));
    // A damaged header that leaves the picture without a size (found by the
    // movie fuzzer).
    const std::string no_size =
        std::string(TREVALON_TEST_DATA_DIR) + "/fuzz/movie_fuzz/no-picture-size.mov";
    ASSERT_TRUE(std::filesystem::exists(no_size));
    for (const std::string& path :
         {dir.file("missing.trm"), text, sound_only, dir.path(), no_size}) {
        SCOPED_TRACE(path);
        ffmpeg_movie_provider p(ufile_url(path).c_str());
        EXPECT_FALSE(p.is_open());
        EXPECT_EQ(p.duration_ms(), -1);
        EXPECT_EQ(p.start_time(), -1);
        EXPECT_EQ(p.video_width(), -1);
        EXPECT_EQ(p.audio_sample_rate(), -1);
        EXPECT_EQ(p.video_time_base_den(), -1);
        EXPECT_FALSE(p.seek(100));
        EXPECT_EQ(p.stream(MEDIA_STREAM_VIDEO), nullptr);
    }
}

TEST_F(provider_test, reports_the_recording) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3, {"--size", "848x480"})); // the camera's size
    ffmpeg_movie_provider p;
    ASSERT_TRUE(p.open(ufile_url(movie).c_str()));
    EXPECT_TRUE(p.is_open());
    EXPECT_EQ(p.video_width(), 848);
    EXPECT_EQ(p.video_height(), 480);
    EXPECT_EQ(p.audio_sample_rate(), 8000);
    EXPECT_EQ(p.audio_channels(), 1);
    EXPECT_EQ(p.audio_sample_format(), AV_SAMPLE_FMT_S16);
    EXPECT_EQ(p.video_time_base_num(), 1);
    EXPECT_EQ(p.video_time_base_den(), 1000);
    EXPECT_EQ(p.audio_time_base_den(), 8000);
    EXPECT_EQ(p.start_time(), 0);
    EXPECT_EQ(p.duration_ms(), 3000);
    EXPECT_GT(p.video_bit_rate(), 0);
    int32_t gop = -1, qmin = -1, qmax = -1, qdiff = -1, bframes = -1;
    EXPECT_TRUE(p.video_coding_params(&gop, &qmin, &qmax, &qdiff, &bframes));
    EXPECT_GE(gop, 0);
    EXPECT_FALSE(p.is_running());

    // Closing leaves a closed provider.
    EXPECT_TRUE(p.open(nullptr));
    EXPECT_FALSE(p.is_open());
    EXPECT_EQ(p.duration_ms(), -1);
    EXPECT_EQ(p.audio_channels(), -1);
}

TEST_F(provider_test, movie_without_declared_duration_reports_its_last_picture) {
    // Short movies are read from the start, longer ones near their end.
    for (int seconds : {3, 7}) {
        SCOPED_TRACE(seconds);
        events.clear();
        const std::string movie = dir.file("ride" + std::to_string(seconds) + ".trm");
        ASSERT_TRUE(make_recording(movie, seconds, {"--no-audio"}));
        // Matroska declares no duration for the video stream itself.
        const std::string mkv = dir.file("ride" + std::to_string(seconds) + ".mkv");
        ASSERT_TRUE(ffmpeg({"-i", movie, "-c", "copy", mkv}));
        ASSERT_EQ(probe(mkv).of_type(AVMEDIA_TYPE_VIDEO)->duration, AV_NOPTS_VALUE);
        ffmpeg_movie_provider p(ufile_url(mkv).c_str());
        ASSERT_TRUE(p.is_open());
        // The last of 30 pictures a second lies one picture before the end.
        EXPECT_NEAR(p.duration_ms(), seconds * 1000 - 33, 2);
        // Playing without a seek still starts at the beginning.
        attach(p);
        p.play();
        ASSERT_TRUE(wait_until([&] { return events.null_frames() > 0; }));
        detach(p);
        const auto pictures = events.pictures();
        ASSERT_EQ(pictures.size(), static_cast<size_t>(30 * seconds));
        EXPECT_EQ(pictures.front(), 0);
    }
}

TEST_F(provider_test, plays_every_picture_and_sound_then_one_end_and_pauses) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 2));
    ffmpeg_movie_provider p(ufile_url(movie).c_str());
    ASSERT_TRUE(p.is_open());
    attach(p);
    play_through(p);
    // Nothing more arrives once the end was reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    detach(p);
    EXPECT_EQ(events.null_frames(), 1);
    EXPECT_FALSE(p.is_running());

    const auto pictures = events.pictures();
    ASSERT_EQ(pictures.size(), 60u);
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_NEAR(pictures[i], i * 1000.0 / 30, 1) << i;
    // dts in the video time base (1/1000) matches the timestamp.
    EXPECT_EQ(events.dts()[30], 1000);

    // Two seconds of 8000 Hz mono, 16 bits.
    EXPECT_EQ(events.sound_bytes(), 2 * 8000 * 2);
    const auto times = events.sound_times();
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);

    int video = 0, audio = 0, other = 0;
    for (int32_t t : events.packet_types())
        (t == MEDIA_STREAM_VIDEO ? video : t == MEDIA_STREAM_AUDIO ? audio : other)++;
    EXPECT_EQ(video, 60);
    EXPECT_GT(audio, 0);
    EXPECT_EQ(other, 0);
}

TEST_F(provider_test, converts_planar_float_sound_to_interleaved_16_bit) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 2, {"--no-audio"}));
    // AAC decodes to planar float. Left and right carry different tones, so
    // swapped or planar output shows.
    const std::string aac = dir.file("aac.mov");
    ASSERT_TRUE(ffmpeg({"-i", movie, "-f", "lavfi", "-i",
                        "aevalsrc=0.4*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=44100:d=2", "-c:v",
                        "copy", "-c:a", "aac", aac}));
    // The reference: the ffmpeg program's own decoding to 16-bit samples.
    const std::string raw = dir.file("aac.raw");
    ASSERT_TRUE(ffmpeg({"-i", aac, "-vn", "-f", "s16le", "-c:a", "pcm_s16le", raw}));
    const std::string reference = read_text(raw);

    ffmpeg_movie_provider p(ufile_url(aac).c_str());
    ASSERT_TRUE(p.is_open());
    EXPECT_EQ(p.audio_channels(), 2);
    EXPECT_EQ(p.audio_sample_rate(), 44100);
    EXPECT_EQ(p.audio_sample_format(), AV_SAMPLE_FMT_FLTP);
    attach(p);
    play_through(p);
    detach(p);
    const auto samples = events.samples();
    ASSERT_EQ(samples.size() * 2, reference.size());
    const int16_t* expected = reinterpret_cast<const int16_t*>(reference.data());
    // Away from the first and last frames (priming and padding, which the
    // program decodes without having seeked and trims by the edit list)
    // every sample agrees, up to the rounding of the float-to-integer step.
    int different = 0;
    for (size_t i = 4096; i + 8192 < samples.size(); ++i)
        if (std::abs(samples[i] - expected[i]) > 3 && different++ < 5)
            ADD_FAILURE() << i << ": " << samples[i] << " vs " << expected[i];
    EXPECT_EQ(different, 0);
    // And the left channel is the louder one.
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        left += std::abs(samples[i]);
        right += std::abs(samples[i + 1]);
    }
    EXPECT_GT(left, 1.5 * right);
}

TEST_F(provider_test, seeks_clamp_and_pause) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 4));
    ffmpeg_movie_provider p(ufile_url(movie).c_str());
    ASSERT_TRUE(p.is_open());
    attach(p);

    // Below 0: from the first picture on.
    ASSERT_TRUE(p.seek(-5000));
    ASSERT_TRUE(p.step());
    ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
    ASSERT_EQ(events.pictures().size(), 1u);
    EXPECT_EQ(events.pictures()[0], 0);

    // A seek while playing pauses at once.
    events.clear();
    p.play();
    ASSERT_TRUE(wait_until([&] { return events.pictures().size() >= 3; }));
    ASSERT_TRUE(p.seek(2000));
    EXPECT_FALSE(p.is_running());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    events.clear();
    ASSERT_TRUE(p.step());
    ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
    ASSERT_EQ(events.pictures().size(), 1u);
    EXPECT_EQ(events.pictures()[0], 2000); // the key frame at 2 s

    // Between pictures: the first one at or after the target, decoded from
    // the key frame before it.
    events.clear();
    ASSERT_TRUE(p.seek(2510));
    ASSERT_TRUE(p.step());
    ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
    ASSERT_EQ(events.pictures().size(), 1u);
    EXPECT_EQ(events.pictures()[0], 2533);

    // Past the end: clamped to the duration, so playing reaches the end
    // without going back to the beginning.
    events.clear();
    ASSERT_TRUE(p.seek(1e9));
    p.play();
    ASSERT_TRUE(wait_until([&] { return events.null_frames() == 1; }));
    for (double ts : events.pictures())
        EXPECT_GE(ts, 3000);
    detach(p);
}

TEST_F(provider_test, step_gives_exactly_one_picture) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 2));
    ffmpeg_movie_provider p(ufile_url(movie).c_str());
    ASSERT_TRUE(p.is_open());
    attach(p);
    ASSERT_TRUE(p.seek(0));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(p.step());
        ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto pictures = events.pictures();
        ASSERT_EQ(pictures.size(), static_cast<size_t>(i));
        EXPECT_NEAR(pictures.back(), (i - 1) * 1000.0 / 30, 1);
    }
    // Steps take no sound.
    EXPECT_EQ(events.sound_bytes(), 0);
    detach(p);
}

TEST_F(provider_test, steps_and_play_lose_no_reordered_picture) {
    // H.264 with reordered pictures keeps pictures inside the decoder, so a
    // step may end with the next packet not yet taken.
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 2, {"--no-audio"}));
    const std::string h264 = dir.file("h264.mov");
    ASSERT_TRUE(ffmpeg(
        {"-i", movie, "-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "30", h264}));
    ffmpeg_movie_provider p(ufile_url(h264).c_str());
    ASSERT_TRUE(p.is_open());
    attach(p);
    ASSERT_TRUE(p.seek(0));
    for (int i = 1; i <= 40; ++i) {
        ASSERT_TRUE(p.step());
        ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
        ASSERT_EQ(events.pictures().size(), static_cast<size_t>(i));
    }
    p.play();
    ASSERT_TRUE(wait_until([&] { return events.null_frames() > 0; }));
    detach(p);
    const auto pictures = events.pictures();
    ASSERT_EQ(pictures.size(), 60u);
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_NEAR(pictures[i], i * 1000.0 / 30, 1) << i;
}

TEST_F(provider_test, trm_recording_gives_sync_ticks_and_no_gps_text) {
    // The camera's millisecond time base, and another one: ticks are seconds
    // of recording time either way.
    for (const char* timescale : {"1000", "15360"}) {
        SCOPED_TRACE(timescale);
        events.clear();
        const std::string movie = dir.file(std::string("ride") + timescale + ".trm");
        ASSERT_TRUE(make_recording(movie, 2, {"--video-timescale", timescale}));
        ffmpeg_movie_provider p(ufile_url(movie).c_str());
        ASSERT_TRUE(p.is_open());
        attach(p);
        play_through(p);
        detach(p);
        const auto ticks = events.ticks();
        const auto pictures = events.pictures();
        ASSERT_EQ(ticks.size(), 60u);
        ASSERT_EQ(pictures.size(), 60u);
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], pictures[i] / 1000.0 * 60 / 58.8, 1e-9);
        EXPECT_NEAR(ticks[30], 1.0 * 60 / 58.8, 0.002);
        EXPECT_TRUE(events.texts().empty());
    }
}

TEST_F(provider_test, mov_recording_gives_the_tracks_text_and_no_ticks) {
    // The same ride as a .trm's separate track, carried inside the .mov.
    const std::string mov = dir.file("ride.mov");
    const std::string trm = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(mov, 3));
    ASSERT_TRUE(make_recording(trm, 3));
    const std::string track = read_text(dir.file("ride.gps"));

    ffmpeg_movie_provider p(ufile_url(mov).c_str());
    ASSERT_TRUE(p.is_open());
    ASSERT_NE(p.stream(MEDIA_STREAM_DATA), nullptr);
    attach(p);
    play_through(p);
    detach(p);
    EXPECT_TRUE(events.ticks().empty());
    const auto texts = events.texts();
    ASSERT_EQ(texts.size(), 3u);
    std::string joined;
    for (const std::string& t : texts) {
        EXPECT_EQ(t.rfind("$GPRMC,", 0), 0u) << t;
        joined += t;
    }
    EXPECT_EQ(joined, track);
    // The muxer puts empty two-byte samples between the texts; they are data
    // packets too.
    int data = 0;
    for (int32_t t : events.packet_types())
        data += t == MEDIA_STREAM_DATA;
    EXPECT_GE(data, 3);
}

// Writes a copy of a .mov whose text samples are replaced, in order, by the
// given ones (the muxer's empty two-byte samples between them stay).
bool remux_with_samples(const std::string& in, const std::string& out,
                        const std::vector<std::string>& samples) {
    AVFormatContext* src = nullptr;
    if (avformat_open_input(&src, in.c_str(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(src, nullptr);
    AVFormatContext* dst = nullptr;
    avformat_alloc_output_context2(&dst, nullptr, "mov", out.c_str());
    int text = -1;
    for (unsigned i = 0; i < src->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(dst, nullptr);
        avcodec_parameters_copy(st->codecpar, src->streams[i]->codecpar);
        st->codecpar->codec_tag = 0;
        st->time_base = src->streams[i]->time_base;
        if (src->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            text = static_cast<int>(i);
    }
    bool ok = text >= 0 && avio_open(&dst->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(dst, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    size_t next = 0;
    while (ok && av_read_frame(src, pkt) >= 0) {
        if (pkt->stream_index == text && pkt->size > 2) {
            if (next >= samples.size()) {
                av_packet_unref(pkt);
                continue;
            }
            AVPacket* repl = av_packet_alloc();
            av_new_packet(repl, static_cast<int>(samples[next].size()));
            std::memcpy(repl->data, samples[next].data(), samples[next].size());
            av_packet_copy_props(repl, pkt);
            repl->stream_index = pkt->stream_index;
            ++next;
            av_packet_unref(pkt);
            av_packet_move_ref(pkt, repl);
            av_packet_free(&repl);
        }
        av_packet_rescale_ts(pkt, src->streams[pkt->stream_index]->time_base,
                             dst->streams[pkt->stream_index]->time_base);
        ok = av_interleaved_write_frame(dst, pkt) >= 0;
    }
    ok = ok && av_write_trailer(dst) >= 0;
    av_packet_free(&pkt);
    avio_closep(&dst->pb);
    avformat_free_context(dst);
    avformat_close_input(&src);
    return ok;
}

TEST_F(provider_test, only_samples_in_the_camera_layout_become_gps_text) {
    const std::string mov = dir.file("ride.mov");
    ASSERT_TRUE(make_recording(mov, 6));
    const std::string good = std::string("\0\0$GPRMC,good*00\r\n\0", 20);
    const std::string long_text = std::string(600, 'x');
    const std::vector<std::string> samples = {
        std::string("\0\0", 2),                 // exactly two bytes
        std::string("$GPRMC,no prefix*00\r\n"), // no zero bytes in front
        std::string("\0x$GPRMC*00", 11),        // only one zero byte
        good,
        std::string("\0\0", 2) + long_text, // cut to 511 characters
        std::string("\0\0\0", 3),           // an empty text
    };
    const std::string crafted = dir.file("crafted.mov");
    ASSERT_TRUE(remux_with_samples(mov, crafted, samples));
    ffmpeg_movie_provider p(ufile_url(crafted).c_str());
    ASSERT_TRUE(p.is_open());
    attach(p);
    play_through(p);
    detach(p);
    const auto texts = events.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "$GPRMC,good*00\r\n");
    EXPECT_EQ(texts[1], long_text.substr(0, 511));
    EXPECT_EQ(texts[2], "");
}

TEST_F(provider_test, damaged_recordings_fail_or_play_what_they_can) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3));
    const std::string whole = read_text(movie);
    // The camera writes the index at the end: a recording cut short (card
    // pulled) has none and is refused.
    const std::string cut = dir.file("cut.trm");
    { std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2); }
    // With the index first, a cut recording opens and plays up to the cut.
    const std::string faststart = dir.file("faststart.mov");
    ASSERT_TRUE(ffmpeg({"-i", movie, "-c", "copy", "-movflags", "+faststart", faststart}));
    const std::string fast = read_text(faststart);
    const std::string fast_cut = dir.file("fast-cut.mov");
    { std::ofstream(fast_cut, std::ios::binary) << fast.substr(0, fast.size() / 2); }
    // Garbage over a stretch of picture data.
    std::string garbled_data = fast;
    for (size_t i = fast.size() / 3; i < fast.size() / 3 + 20000; ++i)
        garbled_data[i] = static_cast<char>(i * 131);
    const std::string garbled = dir.file("garbled.mov");
    { std::ofstream(garbled, std::ios::binary) << garbled_data; }

    {
        ffmpeg_movie_provider p(ufile_url(cut).c_str());
        EXPECT_FALSE(p.is_open());
    }
    for (const std::string& path : {fast_cut, garbled}) {
        SCOPED_TRACE(path);
        events.clear();
        ffmpeg_movie_provider p(ufile_url(path).c_str());
        ASSERT_TRUE(p.is_open());
        attach(p);
        play_through(p);
        detach(p);
        EXPECT_EQ(events.null_frames(), 1);
        EXPECT_GT(events.pictures().size(), 10u);
        EXPECT_LE(events.pictures().size(), 90u);
        // The file ended: no read error (the consumers find out from what
        // they got that it is short).
        EXPECT_FALSE(p.read_failed());
    }
}

TEST_F(provider_test, a_read_error_ends_the_movie_as_a_failure) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3));
    {
        ffmpeg_movie_provider p(ufile_url(movie).c_str());
        attach(p);
        play_through(p);
        detach(p);
        EXPECT_FALSE(p.read_failed()); // the end of the file is the end
        EXPECT_EQ(events.pictures().size(), 90u);
    }
    // A bad stretch half-way: the pictures before it, then the end of the
    // movie, and the provider says it was no end.
    const auto size = static_cast<int64_t>(std::filesystem::file_size(movie));
    ufile_set_read_fault(movie, size / 2, 4096);
    events.clear();
    ffmpeg_movie_provider p(ufile_url(movie).c_str());
    ufile_clear_read_fault(); // taken when the file was opened
    ASSERT_TRUE(p.is_open());
    attach(p);
    play_through(p);
    EXPECT_TRUE(p.read_failed());
    EXPECT_EQ(events.null_frames(), 1);
    EXPECT_GT(events.pictures().size(), 10u);
    EXPECT_LT(events.pictures().size(), 80u);
    // A seek reads afresh (and meets the bad stretch again).
    ASSERT_TRUE(p.seek(0));
    EXPECT_TRUE(wait_until([&] { return !p.read_failed(); }));
    events.clear();
    p.play();
    ASSERT_TRUE(wait_until([&] { return events.null_frames() > 0; }));
    ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
    detach(p);
    EXPECT_TRUE(p.read_failed());
}

TEST_F(provider_test, timestamps_count_from_the_movies_start) {
    // Movies whose clock starts later: an MPEG-TS stream (1.4 s in, here
    // 2.4 s), an MP4 remuxed with an offset of 10 s. Pictures, sound, the
    // duration, seeks and the ticks count from the first picture.
    struct offset_movie {
        const char* name;
        const char* audio;
        const char* offset;
    };
    for (const offset_movie& c :
         {offset_movie{"offset.ts", "mp2", "1"}, offset_movie{"offset.mp4", "aac", "10"}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        const std::string movie = dir.file(c.name);
        ASSERT_TRUE(
            ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-f", "lavfi",
                    "-i", "sine=frequency=440:sample_rate=16000:duration=3", "-c:v", "mpeg4", "-g",
                    "10", "-c:a", c.audio, "-output_ts_offset", c.offset, movie}));
        ASSERT_GT(probe(movie).of_type(AVMEDIA_TYPE_VIDEO)->first_pts_s(), 2.3);
        ffmpeg_movie_provider p(ufile_url(movie).c_str());
        ASSERT_TRUE(p.is_open());
        EXPECT_GT(p.origin_ms(), 2300);
        EXPECT_NEAR(p.duration_ms(), 3000, 101);
        attach(p);
        play_through(p);
        const auto pictures = events.pictures();
        ASSERT_EQ(pictures.size(), 30u);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_NEAR(pictures[i], i * 100.0, 1) << i;
        const auto ticks = events.ticks();
        ASSERT_EQ(ticks.size(), 30u);
        EXPECT_NEAR(ticks[0], 0, 1e-6);
        EXPECT_NEAR(ticks[20], 2.0 * 60 / 58.8, 1e-6);
        // The sound starts with the picture (AAC a little before it).
        const auto sound = events.sound_times();
        ASSERT_FALSE(sound.empty());
        EXPECT_NEAR(sound.front(), 0, 150);
        EXPECT_NEAR(sound.back(), 3000, 200);

        events.clear();
        ASSERT_TRUE(p.seek(1500));
        ASSERT_TRUE(p.step());
        ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
        detach(p);
        ASSERT_EQ(events.pictures().size(), 1u);
        EXPECT_NEAR(events.pictures()[0], 1500, 1);
    }
}

namespace {

// The first picture a provider gives after a seek: its time and its luma.
struct first_picture_taker : video_frame_event_handler {
    void on_video_frame(const video_frame_event* e) override {
        std::lock_guard<std::mutex> g(mutex);
        if (e->frame && ms < 0) {
            ms = e->frame->timestamp();
            for (int32_t y = 0; y < e->frame->height(); ++y) {
                const uint8_t* row = e->frame->data(0) + y * e->frame->linesize(0);
                luma.insert(luma.end(), row, row + e->frame->width());
            }
        }
        delete e->frame;
    }
    std::mutex mutex;
    double ms = -1;
    std::vector<uint8_t> luma;
};

// Seeks to ms, steps one picture and returns it.
void picture_at(const std::string& movie, double ms, double* at, std::vector<uint8_t>* luma) {
    ffmpeg_movie_provider p(ufile_url(movie).c_str());
    ASSERT_TRUE(p.is_open()) << movie;
    first_picture_taker taker;
    p.video_events().add_handler(&taker);
    ASSERT_TRUE(p.seek(ms));
    ASSERT_TRUE(p.step());
    ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
    p.video_events().remove_handler(&taker);
    std::lock_guard<std::mutex> g(taker.mutex);
    *at = taker.ms;
    *luma = taker.luma;
}

} // namespace

TEST_F(provider_test, a_seek_in_an_mpeg_ts_stream_decodes_from_a_key_frame) {
    // The MPEG-TS demuxer's seek takes every picture for a key frame, so it
    // lands inside a group of pictures. The recording copied into MPEG-TS
    // must give, after a seek, the very picture the recording gives; its
    // H.264 form (reordered pictures, key frames 2 s apart) must give a
    // picture at all, and every picture from the start.
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 4, {"--no-audio"}));
    const std::string copied = dir.file("copied.ts");
    ASSERT_TRUE(ffmpeg({"-i", movie, "-c:v", "copy", "-bsf:v", "dump_extra", copied}));
    const std::string h264 = dir.file("h264.ts");
    ASSERT_TRUE(ffmpeg(
        {"-i", movie, "-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "60", h264}));
    for (const double ms : {1500.0, 2500.0}) {
        SCOPED_TRACE(ms);
        double at = -1, copied_at = -1, h264_at = -1;
        std::vector<uint8_t> luma, copied_luma, h264_luma;
        picture_at(movie, ms, &at, &luma);
        picture_at(copied, ms, &copied_at, &copied_luma);
        picture_at(h264, ms, &h264_at, &h264_luma);
        EXPECT_NEAR(at, ms, 1);
        EXPECT_NEAR(copied_at, ms, 1);
        ASSERT_EQ(copied_luma.size(), luma.size());
        EXPECT_TRUE(copied_luma == luma) << "a broken picture";
        EXPECT_NEAR(h264_at, ms, 1);
        ASSERT_EQ(h264_luma.size(), luma.size());
        // Encoded again, so close to the recording's picture, not equal.
        double difference = 0;
        for (size_t i = 0; i < luma.size(); ++i)
            difference += std::abs(int(h264_luma[i]) - int(luma[i]));
        EXPECT_LT(difference / double(luma.size()), 4.0);
    }
    ffmpeg_movie_provider p(ufile_url(h264).c_str());
    ASSERT_TRUE(p.is_open());
    attach(p);
    play_through(p);
    detach(p);
    const auto pictures = events.pictures();
    ASSERT_EQ(pictures.size(), 120u);
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_NEAR(pictures[i], i * 1000.0 / 30, 1) << i;
}

TEST_F(provider_test, a_paused_seek_shows_the_very_picture_playback_shows_there) {
    // H.264 with reordered pictures, some of which no other picture refers
    // to: a seek leaves those before its target undecoded. The picture it
    // gives must be, to the byte, the one playing from the start gives at
    // that time, whatever the decoder's threads, for targets on pictures of
    // every kind, between pictures, on either side of a key frame and at
    // and past the last picture.
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3, {"--no-audio"}));
    const std::string h264 = dir.file("h264.mov");
    ASSERT_TRUE(ffmpeg({"-i", movie, "-c:v", "libx264", "-preset", "fast", "-bf", "3", "-g", "30",
                        "-sc_threshold", "0", h264}));
    picture_keeper played;
    {
        ffmpeg_movie_provider p;
        p.set_decoder_threads(1);
        ASSERT_TRUE(p.open(ufile_url(h264).c_str()));
        p.video_events().add_handler(&played);
        ASSERT_TRUE(p.seek(0));
        p.play();
        ASSERT_TRUE(wait_until([&] { return played.ends.load() > 0; }));
        p.video_events().remove_handler(&played);
    }
    ASSERT_EQ(played.pictures.size(), 90u);
    // The picture of a target: the first at or after it, or the last one.
    auto expected = [&](double target) -> const std::pair<double, std::vector<uint8_t>>& {
        for (const auto& picture : played.pictures)
            if (picture.first + 0.5 >= target)
                return picture;
        return played.pictures.back();
    };
    const double frame = 1000.0 / 30;
    const std::vector<double> targets = {
        0,          frame,      2 * frame,    5 * frame,  14 * frame, 28 * frame,
        29 * frame, 30 * frame, 30.5 * frame, 31 * frame, 47 * frame, 59 * frame,
        60 * frame, 75 * frame, 88 * frame,   89 * frame, 1e9};
    for (const int32_t threads : {1, 4, 0}) {
        ffmpeg_movie_provider p;
        p.set_decoder_threads(threads);
        ASSERT_TRUE(p.open(ufile_url(h264).c_str()));
        picture_keeper sought;
        p.video_events().add_handler(&sought);
        for (const double target : targets) {
            SCOPED_TRACE(testing::Message() << threads << " threads, target " << target);
            {
                std::lock_guard<std::mutex> g(sought.mutex);
                sought.pictures.clear();
            }
            ASSERT_TRUE(p.seek(target));
            ASSERT_TRUE(p.step());
            ASSERT_TRUE(wait_until([&] { return !p.is_running(); }));
            std::lock_guard<std::mutex> g(sought.mutex);
            ASSERT_EQ(sought.pictures.size(), 1u);
            const auto& want = expected(target);
            EXPECT_NEAR(sought.pictures[0].first, want.first, 0.01);
            EXPECT_TRUE(sought.pictures[0].second == want.second) << "another picture's pixels";
        }
        p.video_events().remove_handler(&sought);
    }
}

TEST_F(provider_test, closing_while_running_ends_the_thread) {
    const std::string movie = dir.file("ride.trm");
    const std::string other = dir.file("other.mov");
    ASSERT_TRUE(make_recording(movie, 4));
    ASSERT_TRUE(make_recording(other, 2));
    const int32_t threads_before = zos_registry_count();
    {
        ffmpeg_movie_provider p(ufile_url(movie).c_str());
        ASSERT_TRUE(p.is_open());
        attach(p);
        p.play();
        ASSERT_TRUE(wait_until([&] { return events.pictures().size() >= 5; }));
        // Another movie while the first is playing: the first thread ends.
        ASSERT_TRUE(p.open(ufile_url(other).c_str()));
        EXPECT_EQ(zos_registry_count(), threads_before + 1);
        EXPECT_FALSE(p.is_running());
        p.play();
        ASSERT_TRUE(wait_until([&] { return events.texts().size() >= 1; }));
        // Destroyed while playing.
    }
    EXPECT_EQ(zos_registry_count(), threads_before);
}

} // namespace
