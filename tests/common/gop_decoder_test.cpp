// Groups of pictures decoded side by side: the pictures, their order and
// their times are those of one decoder going through the stream, for the
// camera's MPEG-4 and for H.264, with groups of every length, damaged
// packets, a seek and any number of workers; a stream that reorders its
// pictures stays correct; what is in flight stays bounded; stopping in the
// middle neither hangs nor leaks.
#include "ffmpeg_movie_provider.h"
#include "gop_decoder.h"
#include "media_fixtures.h"
#include "ufile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace media_test;

namespace {

// A picture as compared: its time and its luma rows.
using picture = std::pair<int64_t, std::vector<uint8_t>>;

std::vector<uint8_t> luma_of(const AVFrame* f) {
    std::vector<uint8_t> luma;
    for (int y = 0; y < f->height; ++y) {
        const uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        luma.insert(luma.end(), row, row + f->width);
    }
    return luma;
}

// The video packets of a movie in decoding order, with its stream's
// parameters and time base.
struct demuxed {
    AVFormatContext* format = nullptr;
    int index = -1;
    std::vector<AVPacket*> packets;

    explicit demuxed(const std::string& path) {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
            return;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return;
        index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* p = av_packet_alloc();
        while (index >= 0 && av_read_frame(format, p) >= 0) {
            if (p->stream_index == index)
                packets.push_back(av_packet_clone(p));
            av_packet_unref(p);
        }
        av_packet_free(&p);
    }
    ~demuxed() {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
        avformat_close_input(&format);
    }
    const AVStream* stream() const { return format->streams[index]; }
};

// What one decoder on one thread gives.
std::vector<picture> one_decoder(const demuxed& d) {
    std::vector<picture> out;
    const AVCodec* codec = avcodec_find_decoder(d.stream()->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, d.stream()->codecpar);
    c->pkt_timebase = d.stream()->time_base;
    c->thread_count = 1;
    EXPECT_GE(avcodec_open2(c, codec, nullptr), 0);
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(c, f) >= 0) {
            out.emplace_back(f->best_effort_timestamp, luma_of(f));
            av_frame_unref(f);
        }
    };
    for (const AVPacket* p : d.packets) {
        avcodec_send_packet(c, p);
        take();
    }
    avcodec_send_packet(c, nullptr);
    take();
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

// What the group decoders give, received as the movie provider does: a
// picture whenever one is ready, waiting only when a send is refused.
// receive_every: packets sent between two looks for pictures (a slow
// receiver lets the workers run ahead).
std::vector<picture> by_groups(const demuxed& d, int workers, int receive_every = 1) {
    std::vector<picture> out;
    gop_decoder g(d.stream()->codecpar, d.stream()->time_base, workers);
    EXPECT_TRUE(g.ok());
    AVFrame* f = av_frame_alloc();
    auto take = [&](bool wait) {
        int ret;
        while ((ret = g.receive(f, wait)) == 0) {
            out.emplace_back(f->best_effort_timestamp, luma_of(f));
            av_frame_unref(f);
        }
        return ret;
    };
    int sent = 0;
    for (const AVPacket* p : d.packets) {
        int ret;
        while ((ret = g.send(p)) == AVERROR(EAGAIN))
            take(true);
        EXPECT_EQ(ret, 0);
        if (++sent % receive_every == 0)
            take(false);
    }
    EXPECT_EQ(g.send(nullptr), 0);
    while (take(true) != AVERROR_EOF) {
    }
    EXPECT_TRUE(g.drained());
    EXPECT_LE(g.peak_in_flight(), g.workers() * gop_decoder::MAX_GROUPS_IN_FLIGHT_PER_WORKER);
    EXPECT_EQ(g.send(nullptr), AVERROR_EOF);
    av_frame_free(&f);
    return out;
}

void expect_same(const std::vector<picture>& got, const std::vector<picture>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << "picture " << i;
        EXPECT_TRUE(got[i].second == want[i].second) << "picture " << i << "'s pixels";
    }
}

class gop_decoder_test : public testing::Test {
protected:
    void SetUp() override { open_run_gate(); }
    temp_dir dir;
};

} // namespace

// Groups of the camera's length, of 7 and of 1 picture, of lengths that
// change (key frames forced at odd places), in MPEG-4 and H.264.
TEST_F(gop_decoder_test, gives_the_pictures_of_one_decoder) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3, {"--no-audio"}));
    struct source {
        const char* name;
        std::vector<std::string> codec;
    };
    const std::vector<source> sources = {
        {"camera.trm", {}},
        {"mpeg4-g7.mov",
         {"-c:v", "mpeg4", "-q:v", "5", "-g", "7", "-bf", "0", "-flags", "+global_header"}},
        {"mpeg4-intra.mov", {"-c:v", "mpeg4", "-q:v", "5", "-g", "1", "-flags", "+global_header"}},
        {"h264-odd.mov",
         {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "40", "-sc_threshold", "0",
          "-force_key_frames", "0.3,0.4,1.7,1.73,2.5"}},
    };
    for (const source& s : sources) {
        SCOPED_TRACE(s.name);
        std::string path = movie;
        if (!s.codec.empty()) {
            path = dir.file(s.name);
            std::vector<std::string> args = {"-i", movie};
            args.insert(args.end(), s.codec.begin(), s.codec.end());
            args.push_back(path);
            ASSERT_TRUE(ffmpeg(args));
        }
        const demuxed d(path);
        ASSERT_GE(d.index, 0);
        ASSERT_TRUE(gop_decoder::suits(d.stream()->codecpar));
        const std::vector<picture> want = one_decoder(d);
        ASSERT_EQ(want.size(), 90u);
        for (const int workers : {1, 3, gop_decoder::MAX_WORKERS}) {
            SCOPED_TRACE(workers);
            expect_same(by_groups(d, workers), want);
        }
        // A receiver that looks only now and then: the workers run ahead as
        // far as they may and wait.
        expect_same(by_groups(d, 2, 25), want);
    }
}

// A damaged packet is dropped or concealed as one decoder does it: the
// decoders stand at the same picture there.
TEST_F(gop_decoder_test, a_damaged_packet_gives_what_one_decoder_gives) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3, {"--no-audio"}));
    demuxed d(movie);
    ASSERT_GE(d.index, 0);
    ASSERT_GT(d.packets.size(), 70u);
    // Garbage in a picture of the second group, one of the third cut short
    // and an empty one in the first.
    for (int i = 10; i < d.packets[40]->size; i += 7)
        d.packets[40]->data[i] = static_cast<uint8_t>(i * 31);
    d.packets[65]->size /= 3;
    d.packets[5]->size = 0;
    const std::vector<picture> want = one_decoder(d);
    ASSERT_GT(want.size(), 80u);
    expect_same(by_groups(d, 3), want);
}

// Pictures shown before a key frame may refer to the group before it: the
// stream is then decoded as one group, in order, and still gives the
// pictures of one decoder.
TEST_F(gop_decoder_test, a_stream_that_reorders_its_pictures_is_decoded_in_order) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3, {"--no-audio"}));
    const std::string h264 = dir.file("bframes.mov");
    ASSERT_TRUE(ffmpeg({"-i", movie, "-c:v", "libx264", "-preset", "fast", "-bf", "3", "-g", "20",
                        "-sc_threshold", "0", "-x264-params", "open-gop=1", h264}));
    const demuxed d(h264);
    ASSERT_GE(d.index, 0);
    // The stream information tells: the provider keeps to its one decoder.
    EXPECT_FALSE(gop_decoder::suits(d.stream()->codecpar));
    const std::vector<picture> want = one_decoder(d);
    ASSERT_EQ(want.size(), 90u);

    gop_decoder g(d.stream()->codecpar, d.stream()->time_base, 3);
    ASSERT_TRUE(g.ok());
    std::vector<picture> got;
    AVFrame* f = av_frame_alloc();
    for (const AVPacket* p : d.packets)
        while (g.send(p) == AVERROR(EAGAIN))
            while (g.receive(f, true) == 0) {
                got.emplace_back(f->best_effort_timestamp, luma_of(f));
                av_frame_unref(f);
            }
    g.send(nullptr);
    for (int ret = 0; ret != AVERROR_EOF;)
        if ((ret = g.receive(f, true)) == 0) {
            got.emplace_back(f->best_effort_timestamp, luma_of(f));
            av_frame_unref(f);
        }
    av_frame_free(&f);
    EXPECT_TRUE(g.single_group());
    expect_same(got, want);
}

// A codec without its configuration beside the stream, or none at all, is
// left to the one decoder.
TEST(gop_decoder, refuses_what_it_cannot_decode_apart) {
    EXPECT_FALSE(gop_decoder::suits(nullptr));
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG4;
    par->width = 160;
    par->height = 120;
    EXPECT_FALSE(gop_decoder::suits(par)) << "no extradata";
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    EXPECT_FALSE(gop_decoder::suits(par));
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_NONE;
    gop_decoder g(par, AVRational{1, 30}, 2);
    EXPECT_FALSE(g.ok());
    AVPacket* p = av_packet_alloc();
    EXPECT_EQ(g.send(p), AVERROR(EINVAL));
    av_packet_free(&p);
    avcodec_parameters_free(&par);
}

// Destroyed with groups in work, with workers waiting for room and with
// pictures not taken: it returns, and frees what it held (the sanitizer
// builds see leaks).
TEST_F(gop_decoder_test, stops_in_the_middle) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 3, {"--no-audio", "--size", "848x480"}));
    const demuxed d(movie);
    ASSERT_GE(d.index, 0);
    for (const size_t sent : {size_t{1}, size_t{31}, d.packets.size()}) {
        SCOPED_TRACE(sent);
        gop_decoder g(d.stream()->codecpar, d.stream()->time_base, 2);
        ASSERT_TRUE(g.ok());
        for (size_t i = 0; i < sent; ++i)
            if (g.send(d.packets[i]) == AVERROR(EAGAIN))
                break;
        AVFrame* f = av_frame_alloc();
        EXPECT_EQ(g.receive(f, true), 0);
        av_frame_free(&f);
    }
}

namespace {

// The provider's pictures from a time on, with that many group decoders
// (0: its one decoder on one thread).
std::vector<picture> provided(const std::string& path, int groups, double from_ms,
                              bool* by_groups_seen, std::vector<int32_t>* strides = nullptr) {
    ffmpeg_movie_provider p;
    p.set_decoder_threads(1);
    p.set_group_decoders(groups);
    EXPECT_TRUE(p.open(ufile_url(path).c_str()));
    picture_keeper kept;
    p.video_events().add_handler(&kept);
    EXPECT_TRUE(p.seek(from_ms));
    p.play();
    EXPECT_TRUE(wait_until([&] { return kept.ends.load() > 0; }));
    *by_groups_seen = p.decoding_by_groups();
    p.video_events().remove_handler(&kept);
    if (strides)
        *strides = kept.strides;
    std::vector<picture> out;
    for (size_t i = 0; i < kept.pictures.size(); ++i)
        out.emplace_back(kept.dts[i], std::move(kept.pictures[i].second));
    return out;
}

} // namespace

// The provider decodes a reading by groups from its first key frame: from
// the start and from a seek's target between two key frames, the pictures
// delivered are those of its one decoder, and the end comes after the last.
// They lie in planes of the encoder's strides, which it codes in place.
TEST_F(gop_decoder_test, the_provider_delivers_what_its_one_decoder_delivers) {
    const std::string movie = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(movie, 4));
    for (const double from : {0.0, 1234.0, 3990.0}) {
        SCOPED_TRACE(from);
        bool seen = true;
        const std::vector<picture> want = provided(movie, 0, from, &seen);
        EXPECT_FALSE(seen);
        ASSERT_FALSE(want.empty());
        std::vector<int32_t> strides;
        const std::vector<picture> got = provided(movie, 3, from, &seen, &strides);
        EXPECT_TRUE(seen);
        expect_same(got, want);
        int32_t luma = 0, chroma = 0;
        video_frame::encoder_strides(160, &luma, &chroma);
        EXPECT_EQ(std::count(strides.begin(), strides.end(), luma),
                  static_cast<std::ptrdiff_t>(strides.size()));
    }
}
