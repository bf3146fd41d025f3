// Groups of pictures coded on several workers: a render's stream keeps the
// settings, pictures, key frames and times of a render coded one picture
// after the other, and its packets do not depend on the number of workers;
// the groups in flight stay bounded; a failed encoder or write is reported.
// Pictures travel by reference: a video frame shares its decoder's picture
// and copies it only when it draws on a picture still shared; the overlay
// changes nothing outside its widgets' boxes.
#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "gop_encoder.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "track_seconds.h"
#include "ufile.h"
#include "video_combiner.h"
#include "video_frame.h"
#include "video_processing_engine.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace media_test;

namespace {

struct run_gate_opener {
    run_gate_opener() { open_run_gate(); }
};

// Renders source (encode mode, as the render engine wires it) into out with
// that many workers; true when the output is complete.
bool render(const std::string& source, const std::string& out, int workers, double start_ms,
            double end_ms, int* workers_used = nullptr) {
    ffmpeg_streamer streamer;
    ffmpeg_movie_provider provider(ufile_url(source).c_str());
    provider.video_events().add_handler(&streamer);
    provider.audio_events().add_handler(&streamer);
    streamer.set_encode_workers(workers);
    bool ok = streamer.start(&provider, ufile_url(out).c_str(), start_ms, end_ms, false);
    ok = ok && wait_until([&] { return !streamer.is_started(); }, 120000);
    provider.video_events().remove_handler(&streamer);
    provider.audio_events().remove_handler(&streamer);
    if (workers_used)
        *workers_used = streamer.last_encode_workers();
    return ok && streamer.last_output_complete();
}

std::vector<uint8_t> video_extradata(const std::string& path) {
    std::vector<uint8_t> bytes;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
        return bytes;
    if (avformat_find_stream_info(f, nullptr) >= 0) {
        const int v = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v >= 0) {
            const AVCodecParameters* p = f->streams[v]->codecpar;
            bytes.assign(p->extradata, p->extradata + p->extradata_size);
        }
    }
    avformat_close_input(&f);
    return bytes;
}

class gop_render_test : public testing::Test {
protected:
    run_gate_opener gate;
    temp_dir dir;
};

// A range whose picture count is no multiple of ten (the last group is
// short), from a start that is no key frame of the source.
TEST_F(gop_render_test, several_workers_keep_the_stream_of_one_encoder) {
    const std::string source = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(source, 8, {"--size", "848x480"}));
    struct rendered {
        int workers;
        std::string path;
        probed_movie movie;
    };
    std::vector<rendered> renders;
    for (const int workers : {1, 3, 6}) {
        rendered r{workers, dir.file("w" + std::to_string(workers) + ".trm"), {}};
        int used = 0;
        ASSERT_TRUE(render(source, r.path, workers, 1533, 6800, &used)) << workers;
        EXPECT_EQ(used, workers);
        r.movie = probe(r.path);
        ASSERT_TRUE(r.movie.ok);
        renders.push_back(std::move(r));
    }
    const probed_stream* one = renders[0].movie.of_type(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(one, nullptr);
    ASSERT_GT(one->packets.size(), 150u);
    ASSERT_NE(one->packets.size() % 10, 0u);
    for (size_t i = 0; i < one->packets.size(); ++i)
        EXPECT_EQ(one->packets[i].key, i % 10 == 0) << i;

    for (const rendered& r : renders) {
        SCOPED_TRACE(r.workers);
        const probed_stream* v = r.movie.of_type(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG4);
        EXPECT_EQ(v->width, 848);
        EXPECT_EQ(v->time_base.num, one->time_base.num);
        EXPECT_EQ(v->time_base.den, one->time_base.den);
        ASSERT_EQ(v->packets.size(), one->packets.size());
        for (size_t i = 0; i < v->packets.size(); ++i) {
            EXPECT_EQ(v->packets[i].pts, one->packets[i].pts) << i;
            EXPECT_EQ(v->packets[i].dts, one->packets[i].dts) << i;
            EXPECT_EQ(v->packets[i].duration, one->packets[i].duration) << i;
            EXPECT_EQ(v->packets[i].key, one->packets[i].key) << i;
        }
        // One rate control for the whole stream: about the size of one
        // encoder's, not that of a stream started afresh every group.
        size_t bytes = 0, one_bytes = 0;
        for (size_t i = 0; i < v->packets.size(); ++i) {
            bytes += v->packets[i].data.size();
            one_bytes += one->packets[i].data.size();
        }
        EXPECT_NEAR(double(bytes) / double(one_bytes), 1.0, 0.05);
        // The same settings: the stream header (VOL) is the same bytes.
        EXPECT_EQ(video_extradata(r.path), video_extradata(renders[0].path));
        EXPECT_EQ(decoded_pictures(r.path), static_cast<int>(one->packets.size()));
        // The sound is the encoder's alone: the same samples at the same times.
        const probed_stream* a = r.movie.of_type(AVMEDIA_TYPE_AUDIO);
        const probed_stream* a1 = renders[0].movie.of_type(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a1, nullptr);
        std::vector<uint8_t> s, s1;
        for (const probed_packet& p : a->packets)
            s.insert(s.end(), p.data.begin(), p.data.end());
        for (const probed_packet& p : a1->packets)
            s1.insert(s1.end(), p.data.begin(), p.data.end());
        EXPECT_EQ(s, s1);
        EXPECT_EQ(a->first_pts_s(), a1->first_pts_s());
        // What the pictures show: the source's, as the single encoder codes
        // them (rate control may choose other quantisers, nothing more).
        for (const double at : {0.0, 1000.0, 3300.0, 5200.0})
            EXPECT_LT(picture_difference(picture_at(r.path, at), picture_at(renders[0].path, at)),
                      3.0)
                << at;
    }
    // Whatever the number of workers, the groups are coded alike.
    const probed_stream* three = renders[1].movie.of_type(AVMEDIA_TYPE_VIDEO);
    const probed_stream* six = renders[2].movie.of_type(AVMEDIA_TYPE_VIDEO);
    for (size_t i = 0; i < three->packets.size(); ++i)
        ASSERT_EQ(three->packets[i].data, six->packets[i].data) << i;
}

// Sound comes as soon as it is read, the track's text with the pictures,
// which a decoder of more threads, or decoders of whole groups, give out
// later: the file is the same bytes whatever the decoding (the cores of the
// machine).
TEST_F(gop_render_test, the_file_does_not_depend_on_the_decoding_threads) {
    const std::string source = dir.file("ride.trm");
    ASSERT_TRUE(make_recording(source, 6, {"--size", "848x480"}));
    std::vector<std::vector<uint8_t>> files;
    // Decoders of 1 and 9 threads, and 3 decoding groups of pictures apart.
    for (const auto& [threads, groups] : {std::pair{1, 0}, std::pair{9, 0}, std::pair{1, 3}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << groups << " groups");
        const std::string out =
            dir.file("t" + std::to_string(threads) + "-" + std::to_string(groups) + ".mov");
        ffmpeg_streamer streamer;
        ffmpeg_movie_provider provider(nullptr);
        provider.set_decoder_threads(threads);
        provider.set_group_decoders(groups);
        ASSERT_TRUE(provider.open(ufile_url(source).c_str()));
        provider.video_events().add_handler(&streamer);
        provider.audio_events().add_handler(&streamer);
        track_second_texts text;
        ASSERT_TRUE(read_track_seconds(render_track_path(source), track_second_at(0),
                                       track_second_at(6000), &text));
        streamer.set_track_text(std::move(text));
        streamer.set_encode_workers(3);
        ASSERT_TRUE(streamer.start(&provider, ufile_url(out).c_str(), 0, 0, false));
        ASSERT_TRUE(wait_until([&] { return !streamer.is_started(); }, 120000));
        provider.video_events().remove_handler(&streamer);
        provider.audio_events().remove_handler(&streamer);
        ASSERT_TRUE(streamer.last_output_complete());
        std::ifstream in(out, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(files.back().size(), 100000u);
        const probed_movie m = probe(out);
        ASSERT_TRUE(m.ok);
        ASSERT_NE(m.of_type(AVMEDIA_TYPE_SUBTITLE), nullptr);
        EXPECT_EQ(provider.decoding_by_groups(), groups > 0);
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
}

// The movie at from again, as to, with every picture before all of the
// sound in the file: a source whose sound comes long after its pictures.
bool remux_sound_last(const std::string& from, const std::string& to) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext* out = nullptr;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, "mov", to.c_str()) >= 0;
    std::vector<int> mapped(in->nb_streams, -1);
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        const AVMediaType type = in->streams[i]->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* st = avformat_new_stream(out, nullptr);
        ok = st && avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) {
            st->codecpar->codec_tag = 0;
            st->time_base = in->streams[i]->time_base;
            mapped[i] = st->index;
        }
    }
    ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, nullptr) >= 0;
    std::vector<AVPacket*> pictures, sound;
    AVPacket* p = av_packet_alloc();
    while (ok && av_read_frame(in, p) >= 0) {
        const int to_stream = mapped[size_t(p->stream_index)];
        if (to_stream >= 0) {
            AVPacket* kept = av_packet_clone(p);
            av_packet_rescale_ts(kept, in->streams[p->stream_index]->time_base,
                                 out->streams[to_stream]->time_base);
            kept->stream_index = to_stream;
            (out->streams[to_stream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? pictures : sound)
                .push_back(kept);
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    for (std::vector<AVPacket*>* list : {&pictures, &sound})
        for (AVPacket*& k : *list) {
            ok = ok && av_write_frame(out, k) >= 0;
            av_packet_free(&k);
        }
    ok = ok && av_write_trailer(out) >= 0;
    if (out) {
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return ok && !sound.empty();
}

// Where the sound goes among the pictures follows from the times alone,
// also when the source's sound comes long after its pictures: the file is
// the same bytes whatever the number of workers, so however many groups
// were coded by the time the sound came.
TEST_F(gop_render_test, sound_that_comes_late_goes_where_its_time_puts_it) {
    const std::string made = dir.file("made.trm");
    ASSERT_TRUE(make_recording(made, 6, {"--size", "848x480"}));
    const std::string source = dir.file("late.mov");
    ASSERT_TRUE(remux_sound_last(made, source));
    std::vector<std::vector<uint8_t>> files;
    for (const int workers : {2, 8}) {
        SCOPED_TRACE(workers);
        const std::string out = dir.file("w" + std::to_string(workers) + ".mov");
        ASSERT_TRUE(render(source, out, workers, 0, 0));
        std::ifstream in(out, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(files.back().size(), 100000u);
        const probed_movie m = probe(out);
        ASSERT_TRUE(m.ok);
        ASSERT_NE(m.of_type(AVMEDIA_TYPE_AUDIO), nullptr);
        ASSERT_GT(m.of_type(AVMEDIA_TYPE_AUDIO)->packets.size(), 1u);
    }
    EXPECT_TRUE(files[0] == files[1]);
}

// A movie whose sound stops long before its pictures: the pictures after it
// wait for no sound that will not come, and all of them are written.
TEST_F(gop_render_test, sound_that_stops_early_holds_back_no_picture) {
    const std::string source = dir.file("short_sound.mov");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=14", "-f",
                        "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2", "-c:v",
                        "mpeg4", "-g", "30", "-c:a", "pcm_mulaw", source}));
    std::vector<std::vector<uint8_t>> files;
    for (const int workers : {2, 6}) {
        SCOPED_TRACE(workers);
        const std::string out = dir.file("s" + std::to_string(workers) + ".mov");
        ASSERT_TRUE(render(source, out, workers, 0, 0));
        const probed_movie m = probe(out);
        ASSERT_TRUE(m.ok);
        const probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
        const probed_stream* a = m.of_type(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(v->packets.size(), 420u);
        EXPECT_EQ(decoded_pictures(out), 420);
        size_t samples = 0;
        for (const probed_packet& p : a->packets)
            samples += p.data.size(); // mu-law: a byte a sample
        EXPECT_NEAR(double(samples), 16000.0, 400.0);
        std::ifstream in(out, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(files[0] == files[1]);
}

// A 64 x 48 grey picture with a mark at n.
AVFrame* numbered_picture(int n, int64_t pts) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 48;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    for (int p = 0; p < 3; ++p)
        std::memset(f->data[p], p == 0 ? 60 : 128,
                    static_cast<size_t>(f->linesize[p]) * (p == 0 ? 48 : 24));
    // A small mark that moves: no scene change, after which the encoder
    // would start a group of its own.
    for (int y = 0; y < 4; ++y)
        std::memset(f->data[0] + (20 + y) * f->linesize[0] + n % 40, 200, 4);
    f->pts = pts;
    return f;
}

AVCodecContext* small_model(int width = 64, int height = 48) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 30};
    c->gop_size = 10;
    c->max_b_frames = 0;
    c->qmin = 1;
    c->qmax = 5;
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    return c;
}

// Writes of several workers come in stream order, and no more groups than
// the bound are ever in flight, however slowly they are coded.
TEST(gop_encoder, packets_come_in_order_with_a_bounded_number_in_flight) {
    AVCodecContext* model = small_model();
    std::vector<int64_t> written;
    std::vector<bool> keys;
    std::atomic<int> opened{0};
    {
        gop_encoder e([&](bool) { return ++opened, open_encoder_like(model); },
                      [&](AVPacket* p) {
                          written.push_back(p->pts);
                          keys.push_back((p->flags & AV_PKT_FLAG_KEY) != 0);
                          EXPECT_EQ(p->duration, 1);
                          return true;
                      },
                      10, 4);
        EXPECT_EQ(e.workers(), 4);
        for (int n = 0; n < 305; ++n) {
            AVFrame* f = numbered_picture(n, n);
            ASSERT_TRUE(e.add(f, 1));
            av_frame_free(&f);
        }
        EXPECT_TRUE(e.finish());
        EXPECT_LE(e.peak_in_flight(), e.max_in_flight());
        EXPECT_EQ(e.max_in_flight(), 4 + gop_encoder::GOPS_WAITING);
    }
    EXPECT_EQ(opened.load(), 31); // one encoder a group, the last one short
    ASSERT_EQ(written.size(), 305u);
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i], static_cast<int64_t>(i));
        EXPECT_EQ(keys[i], i % 10 == 0) << i;
    }
    avcodec_free_context(&model);
}

// An encoder that cannot be opened, or a write that fails, fails the stream
// and nothing after it is written.
TEST(gop_encoder, failures_are_reported_and_stop_the_writes) {
    AVCodecContext* model = small_model();
    struct failure_case {
        const char* name;
        int bad_group; // whose encoder cannot be opened (-1: none)
        int bad_write; // which write fails (-1: none)
    };
    for (const failure_case& c : {failure_case{"open", 2, -1}, failure_case{"write", -1, 15}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> groups{0};
        int writes = 0;
        gop_encoder e(
            [&](bool) -> AVCodecContext* {
                // Groups are opened in any order by the workers; one of them
                // fails.
                return groups++ == c.bad_group ? nullptr : open_encoder_like(model);
            },
            [&](AVPacket*) { return writes++ != c.bad_write; }, 10, 3);
        bool all_added = true;
        for (int n = 0; n < 100; ++n) {
            AVFrame* f = numbered_picture(n, n);
            all_added = e.add(f, 1) && all_added;
            av_frame_free(&f);
        }
        EXPECT_FALSE(e.finish());
        EXPECT_FALSE(all_added);
        EXPECT_TRUE(e.failed());
        EXPECT_LT(writes, 100);
        if (c.bad_write >= 0) {
            EXPECT_EQ(writes, c.bad_write + 1);
        }
    }
    avcodec_free_context(&model);
}

// The workers' encoders are opened like the model and code alone.
TEST(gop_encoder, encoders_are_opened_like_the_model) {
    AVCodecContext* model = small_model();
    AVCodecContext* like = open_encoder_like(model);
    ASSERT_NE(like, nullptr);
    EXPECT_EQ(like->width, model->width);
    EXPECT_EQ(like->gop_size, model->gop_size);
    EXPECT_EQ(like->qmax, model->qmax);
    EXPECT_EQ(like->max_b_frames, 0);
    EXPECT_EQ(like->time_base.den, model->time_base.den);
    EXPECT_EQ(like->thread_count, 1);
    avcodec_free_context(&like);
    EXPECT_EQ(open_encoder_like(nullptr), nullptr);
    avcodec_free_context(&model);
}

// A decoder's picture: shared, not copied; drawing copies it only while
// someone else (the decoder) still holds it, and never changes the
// decoder's picture.
TEST(video_frame_reference, shares_the_decoders_picture_until_it_is_drawn_on) {
    SDL_Surface* dot = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(dot, nullptr);
    SDL_FillRect(dot, nullptr, SDL_MapRGBA(dot->format, 255, 255, 255, 255));
    for (const bool decoder_keeps_it : {true, false}) {
        SCOPED_TRACE(decoder_keeps_it);
        AVFrame* decoded = numbered_picture(3, 0);
        const uint8_t before = decoded->data[0][0];
        video_frame frame(decoded, 0, 0);
        const video_frame& shared = frame;
        EXPECT_EQ(shared.data(0), decoded->data[0]); // no copy
        EXPECT_FALSE(frame.writable());
        if (!decoder_keeps_it)
            av_frame_unref(decoded);
        EXPECT_EQ(frame.writable(), !decoder_keeps_it);
        const uint8_t* plane = shared.data(0);
        ASSERT_TRUE(frame.blend_surface(dot, 0, 0));
        EXPECT_GT(shared.data(0)[0], 230); // white
        if (decoder_keeps_it) {
            EXPECT_NE(shared.data(0), plane); // copied, once
            EXPECT_EQ(decoded->data[0][0], before);
            EXPECT_EQ(shared.data(0)[20], before); // the rest of the picture came along
        } else {
            EXPECT_EQ(shared.data(0), plane); // drawn in place
        }
        EXPECT_TRUE(frame.writable());
        av_frame_free(&decoded);
    }
    SDL_FreeSurface(dot);
}

// What goes to the encoder is a reference to the frame's picture, not a
// copy, and without the decoder's properties.
TEST(video_frame_reference, the_encoder_gets_a_reference) {
    AVFrame* decoded = numbered_picture(0, 0);
    decoded->pict_type = AV_PICTURE_TYPE_P;
    decoded->quality = 7;
    video_frame frame(decoded, 0, 0);
    AVFrame* bare = av_frame_alloc();
    ASSERT_TRUE(reference_bare_picture(bare, frame.picture()));
    EXPECT_EQ(bare->data[0], decoded->data[0]);
    EXPECT_EQ(bare->linesize[1], decoded->linesize[1]);
    EXPECT_EQ(bare->width, 64);
    EXPECT_EQ(bare->pict_type, AV_PICTURE_TYPE_NONE);
    EXPECT_EQ(bare->quality, 0);
    EXPECT_EQ(av_buffer_get_ref_count(decoded->buf[0]), 3);
    av_frame_free(&bare);
    av_frame_free(&decoded);
}

// A decoder's picture copied for drawing goes into planes of the strides the
// MPEG-4 encoder keeps its own pictures in, so that the encoder codes it in
// place (it keeps a reference to it) from its second picture on, with one
// thread or slice threads; a picture of the decoder's strides it copies.
TEST(video_frame_reference, a_picture_copied_for_drawing_is_coded_in_place) {
    SDL_Surface* dot = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(dot, nullptr);
    SDL_FillRect(dot, nullptr, SDL_MapRGBA(dot->format, 255, 255, 255, 255));
    struct size_case {
        int width, height, threads;
    };
    for (const size_case& c : {size_case{64, 48, 1}, size_case{848, 480, 1},
                               size_case{1280, 720, 1}, size_case{1280, 720, 4}}) {
        for (const bool drawn : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " threads "
                                            << c.threads << (drawn ? " drawn" : " not drawn"));
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
            AVCodecContext* e = avcodec_alloc_context3(codec);
            e->width = c.width;
            e->height = c.height;
            e->pix_fmt = AV_PIX_FMT_YUV420P;
            e->time_base = AVRational{1, 30};
            e->gop_size = 10;
            e->max_b_frames = 0;
            e->qmin = 1;
            e->qmax = 5;
            e->thread_count = c.threads;
            e->thread_type = FF_THREAD_SLICE;
            ASSERT_EQ(avcodec_open2(e, codec, nullptr), 0);
            AVPacket* packet = av_packet_alloc();
            int in_place = 0;
            for (int n = 0; n < 4; ++n) {
                AVFrame* decoded = av_frame_alloc();
                decoded->format = AV_PIX_FMT_YUV420P;
                decoded->width = c.width;
                decoded->height = c.height;
                ASSERT_GE(av_frame_get_buffer(decoded, 0), 0);
                ASSERT_GE(av_frame_make_writable(decoded), 0);
                for (int p = 0; p < 3; ++p)
                    std::memset(decoded->data[p], 90 + 10 * p,
                                static_cast<size_t>(decoded->linesize[p]) *
                                    (p == 0 ? c.height : (c.height + 1) / 2));
                const int decoder_stride = decoded->linesize[0];
                {
                    video_frame frame(decoded, 0, n);
                    if (drawn) {
                        ASSERT_TRUE(frame.blend_surface(dot, 8 * n, 0));
                        int32_t luma = 0, chroma = 0;
                        video_frame::encoder_strides(c.width, &luma, &chroma);
                        EXPECT_EQ(frame.linesize(0), luma);
                        EXPECT_EQ(frame.linesize(1), chroma);
                        EXPECT_NE(frame.linesize(0), decoder_stride);
                        EXPECT_EQ(frame.picture()->linesize[2], chroma);
                        // The rest of the picture came along.
                        const video_frame& f = frame;
                        EXPECT_EQ(f.data(0)[(c.height - 1) * luma + c.width - 1], 90);
                        EXPECT_EQ(f.data(2)[((c.height + 1) / 2 - 1) * chroma], 110);
                    }
                    AVFrame* bare = av_frame_alloc();
                    ASSERT_TRUE(reference_bare_picture(bare, frame.picture()));
                    bare->pts = n;
                    av_frame_unref(decoded); // as the decoder lets go of it
                    const int before = av_buffer_get_ref_count(bare->buf[0]);
                    ASSERT_EQ(avcodec_send_frame(e, bare), 0);
                    while (avcodec_receive_packet(e, packet) == 0)
                        av_packet_unref(packet);
                    if (av_buffer_get_ref_count(bare->buf[0]) > before)
                        ++in_place;
                    av_frame_free(&bare);
                }
                av_frame_free(&decoded);
            }
            // The encoder learns its strides from its first picture, which
            // it always copies.
            EXPECT_EQ(in_place, drawn ? 3 : 0);
            av_packet_free(&packet);
            avcodec_free_context(&e);
        }
    }
    SDL_FreeSurface(dot);
}

// The overlay changes the picture only inside its widgets' boxes: every
// sample that differs after drawing lies under a pixel the widgets cover
// when composed onto a clear canvas.
TEST(overlay_boxes, drawing_changes_only_the_widgets_boxes) {
    video_combiner c;
    ASSERT_TRUE(c.load_skin(std::string(TREVALON_PROGRAM_DIR) + "/skins/ITA", 1280, 720));
    metadata_event m;
    m.slot = OVERLAY_VELOCITY;
    m.value.number = 47;
    c.on_metadata(&m);
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(canvas, nullptr);
    SDL_FillRect(canvas, nullptr, 0);
    c.compose(canvas);
    auto covered = [&](int x, int y) {
        return static_cast<const uint8_t*>(canvas->pixels)[y * canvas->pitch + x * 4 + 3] != 0;
    };
    auto* frame = new video_frame(1280, 720, 0, 0);
    std::vector<uint8_t> before(frame->data(0), frame->data(0) + frame->linesize(0) * 720);
    struct keeper : video_frame_event_handler {
        void on_video_frame(const video_frame_event*) override {}
    } k;
    c.video_events().add_handler(&k);
    video_frame_event e;
    e.frame = frame;
    c.on_video_frame(&e);
    c.video_events().remove_handler(&k);
    int changed = 0, outside = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            if (frame->data(0)[y * frame->linesize(0) + x] != before[y * frame->linesize(0) + x]) {
                ++changed;
                outside += !covered(x, y);
            }
    EXPECT_GT(changed, 1000);
    EXPECT_EQ(outside, 0);
    delete frame;
    SDL_FreeSurface(canvas);
}

} // namespace
