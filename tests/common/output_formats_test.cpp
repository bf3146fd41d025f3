// The render's output formats on recordings made by make-recording and the
// ffmpeg program, read back with libavformat: each format's codec, picture
// format (with alpha for the overlays), a picture for every picture of the
// trimmed range, sound where there should be (AAC at the source's rate for
// mp4) and none for the overlays; the overlay where the layout puts it,
// transparent everywhere else; the picture times of a movie with reordered
// pictures; the names of the outputs; the words and the sound packer.
#include "movie_probe.h"
#include "output_format.h"
#include "render_media.h"
#include "ufile.h"
#include "video_combiner.h"
#include "video_processing_engine.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <filesystem>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace render_media_test;

namespace {

constexpr int W = 160, H = 120;
// The layout's white box and the text box of the speed.
constexpr int BOX_X = 16, BOX_Y = 16, BOX = 40;
constexpr int TEXT_X = 80, TEXT_Y = 60, TEXT_W = 72, TEXT_H = 44;

std::string box_layout() {
    return render_test::layout(
        "<trskin><skin width=\"160\" height=\"120\"><image_widget x=\"16\" y=\"16\" "
        "bitmap=\"box.png\"/><text_widget x=\"80\" y=\"60\" width=\"72\" height=\"44\" "
        "halign=\"center\" valign=\"center\" size=\"30\" font=\"sans.ttf\">{VELOCITY:.0}"
        "</text_widget></skin></trskin>");
}

// An RGBA picture (width x height x 4 bytes) of the first picture at or
// after at_ms of a movie's first video stream; empty when none.
struct rgba_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* at(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
};

rgba_picture rgba_at(const std::string& path, double at_ms) {
    rgba_picture out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
        AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) >= 0 &&
            avcodec_open2(dec, codec, nullptr) >= 0) {
            const AVRational tb = fmt->streams[index]->time_base;
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto take = [&]() {
                while (out.bytes.empty() && avcodec_receive_frame(dec, frame) >= 0) {
                    const double ms = frame->best_effort_timestamp * av_q2d(tb) * 1000;
                    if (ms + 0.5 >= at_ms) {
                        out.width = frame->width;
                        out.height = frame->height;
                        out.bytes.resize(size_t(out.width) * out.height * 4);
                        SwsContext* s = sws_getContext(
                            frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                            frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
                        uint8_t* dst[4] = {out.bytes.data(), nullptr, nullptr, nullptr};
                        const int pitch[4] = {out.width * 4, 0, 0, 0};
                        if (frame->format != AV_PIX_FMT_RGBA) {
                            // As the writer coded it: BT.709, limited range.
                            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                            sws_setColorspaceDetails(s, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
                        }
                        sws_scale(s, frame->data, frame->linesize, 0, frame->height, dst, pitch);
                        sws_freeContext(s);
                    }
                    av_frame_unref(frame);
                }
            };
            while (out.bytes.empty() && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index) {
                    avcodec_send_packet(dec, pkt);
                    take();
                }
                av_packet_unref(pkt);
            }
            if (out.bytes.empty()) {
                avcodec_send_packet(dec, nullptr);
                take();
            }
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return out;
}

// The alpha the skin's widgets leave at each pixel over a transparent
// picture at this speed, as a skin's screenshot is made.
std::vector<uint8_t> reference_alpha(const std::string& skin, double kmh) {
    video_combiner c;
    EXPECT_TRUE(c.load_skin(skin, W, H));
    metadata_event m;
    m.slot = OVERLAY_VELOCITY;
    m.value.number = kmh;
    c.on_metadata(&m);
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(canvas, nullptr, 0);
    c.compose(canvas);
    std::vector<uint8_t> alpha(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            alpha[size_t(y) * W + x] =
                static_cast<const uint8_t*>(canvas->pixels)[y * canvas->pitch + x * 4 + 3];
    SDL_FreeSurface(canvas);
    return alpha;
}

// Mean difference of a picture's alpha from a reference over the text box.
double text_alpha_difference(const rgba_picture& p, const std::vector<uint8_t>& reference) {
    double sum = 0;
    for (int y = TEXT_Y; y < TEXT_Y + TEXT_H; ++y)
        for (int x = TEXT_X; x < TEXT_X + TEXT_W; ++x)
            sum += std::abs(int(p.at(x, y)[3]) - int(reference[size_t(y) * W + x]));
    return sum / (TEXT_W * TEXT_H);
}

// The velocity the overlay shows for the track's n-th fix (km/h).
double fix_kmh(const std::string& track, int n) {
    const std::string text = media_test::read_text(track);
    zgps_parser p;
    zgps_init(&p);
    int rmc = 0;
    for (char c : text)
        if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC && ++rmc == n)
            return p.rmc.speed * 1.852;
    return -1;
}

// The times (ms from the movie's first picture) of the movie's pictures, in
// the order they are shown.
std::vector<double> picture_times(const std::string& path) {
    const media_test::probed_movie m = media_test::probe(path);
    std::vector<double> times;
    const media_test::probed_stream* v = m.of_type(AVMEDIA_TYPE_VIDEO);
    if (!v)
        return times;
    for (const auto& p : v->packets)
        times.push_back(p.pts * av_q2d(v->time_base) * 1000);
    std::sort(times.begin(), times.end());
    const double origin = times.empty() ? 0 : times.front();
    for (double& t : times)
        t -= origin;
    return times;
}

size_t pictures_in(const std::vector<double>& times, double from_ms, double to_ms) {
    return size_t(std::count_if(times.begin(), times.end(),
                                [&](double t) { return t + 0.5 >= from_ms && t <= to_ms + 0.5; }));
}

class output_formats : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::open_run_gate();
        skins_.add("box", {{"layout.xml", box_layout()},
                           {"box.png", solid_png(BOX, BOX, 255, 255, 255)},
                           {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
    }

    std::string recording(const std::string& name, int seconds,
                          const std::vector<std::string>& more = {}) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(media_test::make_recording(path, seconds, more));
        return path;
    }

    // Renders and waits for the end; the output's path, empty when the
    // render did not complete.
    std::string render(const std::string& movie, output_format format, int64_t start_ms = 0,
                       int64_t end_ms = 0, const std::string& name = {}) {
        render_request r;
        r.movie_path = movie;
        r.output_name = name.empty() ? std::filesystem::path(movie).filename().string() : name;
        r.skin_name = "box";
        r.user_skin = 1;
        r.output_folder = out_.path();
        r.start_ms = start_ms;
        r.end_ms = end_ms;
        r.encoding.format = format;
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        const bool started = engine.start(r);
        EXPECT_TRUE(started) << output_format_name(format);
        if (started) {
            EXPECT_TRUE(log.wait_for_end());
        }
        engine.status_events().remove_handler(&log);
        if (!started || !engine.output_complete())
            return {};
        EXPECT_TRUE(engine.overlay_loaded());
        return engine.output_path();
    }

    user_skins skins_;
    media_test::temp_dir dir_;
    media_test::temp_dir out_;
};

} // namespace

TEST(output_format_words, names_extensions_and_crf) {
    struct {
        output_format format;
        const char *name, *extension;
        bool overlay;
    } cases[] = {
        {output_format::camera, "camera", "mov", false},
        {output_format::mp4, "mp4", "mp4", false},
        {output_format::overlay, "overlay", "mov", true},
        {output_format::overlay_png, "overlay-png", "mov", true},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(output_format_name(c.format), c.name);
        EXPECT_STREQ(output_format_extension(c.format), c.extension);
        EXPECT_EQ(output_format_is_overlay(c.format), c.overlay);
        output_format parsed = output_format::camera;
        EXPECT_TRUE(parse_output_format(c.name, &parsed));
        EXPECT_EQ(parsed, c.format);
    }
    for (const char* bad : {"", "MP4", "overlay_png", "mov", "prores", "camera "}) {
        output_format parsed = output_format::mp4;
        EXPECT_FALSE(parse_output_format(bad, &parsed)) << bad;
        EXPECT_EQ(parsed, output_format::mp4);
    }
    for (const auto& [text, value] :
         std::vector<std::pair<const char*, int>>{{"0", 0}, {"20", 20}, {"51", 51}}) {
        int crf = -1;
        EXPECT_TRUE(parse_output_crf(text, &crf));
        EXPECT_EQ(crf, value);
    }
    for (const char* bad : {"-1", "52", "", "20.5", "2e1", " 20", "20x", "abc"}) {
        int crf = 7;
        EXPECT_FALSE(parse_output_crf(bad, &crf)) << bad;
        EXPECT_EQ(crf, 7);
    }
}

TEST(render_naming, the_extension_follows_the_format) {
    struct {
        const char *name, *extension, *expected;
    } cases[] = {
        {"clip.trm", "mp4", "/f/clip.mp4"},
        {"clip.mov", "mp4", "/f/clip.mp4"},
        {"clip.mp4", "mov", "/f/clip.mov"},
        {"Ride 2.5 km", "mp4", "/f/Ride 2.5 km.mp4"},
        {"Alps day 1/3", "mp4", "/f/Alps day 1-3.mp4"},
        {"", "mp4", "/f/x.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_output_path("/f", c.name, "/m/x.TRM", c.extension), c.expected) << c.name;
}

// Each format on a trimmed range: codec, picture format, one picture for
// each of the source's pictures in the range, sound or none.
TEST_F(output_formats, each_format_writes_the_trimmed_range) {
    const std::string movie = recording("ride.trm", 5);
    const std::vector<double> source_times = picture_times(movie);
    constexpr int64_t k_start = 1000, k_end = 3500;
    const size_t in_range = pictures_in(source_times, k_start, k_end);
    const size_t first_in_range =
        size_t(std::lower_bound(source_times.begin(), source_times.end(), k_start - 0.5) -
               source_times.begin());
    ASSERT_GT(in_range, 50u);
    const media_test::probed_movie source = media_test::probe(movie);
    ASSERT_NE(source.of_type(AVMEDIA_TYPE_AUDIO), nullptr);
    const int source_rate = source.of_type(AVMEDIA_TYPE_AUDIO)->sample_rate;

    struct {
        output_format format;
        const char* file;
        AVCodecID codec;
        const char* pixel_format; // as the decoder gives it
        AVCodecID sound;          // AV_CODEC_ID_NONE: no sound
    } cases[] = {
        {output_format::camera, "ride.mov", AV_CODEC_ID_MPEG4, "yuv420p", AV_CODEC_ID_PCM_MULAW},
        {output_format::mp4, "ride.mp4", AV_CODEC_ID_H264, "yuv420p", AV_CODEC_ID_AAC},
        // ProRes 4444 decodes into 12 bits with alpha whatever it was coded from.
        {output_format::overlay, "ride.mov", AV_CODEC_ID_PRORES, "yuva444p12le", AV_CODEC_ID_NONE},
        {output_format::overlay_png, "ride.mov", AV_CODEC_ID_PNG, "rgba", AV_CODEC_ID_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(output_format_name(c.format));
        const std::string out = render(movie, c.format, k_start, k_end);
        ASSERT_EQ(out, out_.file(c.file));
        AVFormatContext* fmt = nullptr;
        ASSERT_GE(avformat_open_input(&fmt, out.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
        const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        const AVCodecParameters* vp = fmt->streams[v]->codecpar;
        EXPECT_EQ(vp->codec_id, c.codec);
        EXPECT_EQ(vp->width, W);
        EXPECT_EQ(vp->height, H);
        EXPECT_STREQ(av_get_pix_fmt_name(AVPixelFormat(vp->format)), c.pixel_format);
        if (c.format == output_format::overlay) {
            EXPECT_EQ(vp->profile, FF_PROFILE_PRORES_4444);
        }
        if (output_format_is_overlay(c.format)) {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(vp->format));
            EXPECT_TRUE(d->flags & AV_PIX_FMT_FLAG_ALPHA);
            // The overlay alone: no sound, no text track, nothing else.
            EXPECT_EQ(fmt->nb_streams, 1u);
        }
        const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (c.sound == AV_CODEC_ID_NONE) {
            EXPECT_LT(a, 0);
        } else {
            ASSERT_GE(a, 0);
            EXPECT_EQ(fmt->streams[a]->codecpar->codec_id, c.sound);
            EXPECT_EQ(fmt->streams[a]->codecpar->sample_rate, source_rate);
        }
        if (c.format == output_format::mp4) {
            // Browsers start playing at once: the index comes before the
            // pictures (faststart).
            const std::string head = media_test::read_text(out).substr(0, 64);
            EXPECT_NE(head.find("moov"), std::string::npos);
            EXPECT_EQ(fmt->streams[v]->codecpar->format, AV_PIX_FMT_YUV420P);
        }
        avformat_close_input(&fmt);

        const std::vector<double> times = picture_times(out);
        EXPECT_EQ(times.size(), in_range);
        // At the source's pictures' times, from 0 at the range's first.
        for (size_t i = 0; i < std::min(times.size(), in_range); ++i)
            EXPECT_NEAR(times[i], source_times[first_in_range + i] - source_times[first_in_range],
                        0.5)
                << i;
        if (c.sound != AV_CODEC_ID_NONE) {
            const media_test::probed_movie m = media_test::probe(out);
            EXPECT_NEAR(m.of_type(AVMEDIA_TYPE_AUDIO)->span_s(), (k_end - k_start) / 1000.0, 0.2);
        }
    }
}

// The mp4's pictures are the camera format's: the same overlay over the same
// picture, coded by another codec.
TEST_F(output_formats, mp4_shows_what_the_camera_format_shows) {
    const std::string movie = recording("ride.trm", 3);
    const std::string camera = render(movie, output_format::camera, 0, 0, "camera");
    const std::string mp4 = render(movie, output_format::mp4, 0, 0, "web");
    ASSERT_FALSE(camera.empty());
    ASSERT_FALSE(mp4.empty());
    for (double at : {200.0, 1500.0, 2600.0}) {
        const std::vector<uint8_t> a = media_test::picture_at(camera, at);
        const std::vector<uint8_t> b = media_test::picture_at(mp4, at);
        ASSERT_EQ(a.size(), size_t(W) * H);
        EXPECT_LT(media_test::picture_difference(a, b), 4) << at;
        // The overlay's white box is there in both.
        EXPECT_GT(mean_luma(b, W, BOX_X + 4, BOX_Y + 4, BOX - 8, BOX - 8), 220) << at;
    }
}

// The overlay formats: the widgets where the layout puts them with the
// values of each moment, fully transparent everywhere else.
TEST_F(output_formats, overlays_are_transparent_outside_the_widgets) {
    const std::string movie = recording("ride.trm", 5);
    const std::string track = dir_.file("ride.gps");
    // Track second 3 (fix 4) is drawn; the speed two seconds earlier is
    // clearly another text (the ride speeds up about a km/h a second).
    const int second = 3;
    const double shown = fix_kmh(track, second + 1), other = fix_kmh(track, second - 1);
    ASSERT_GE(std::abs(std::lround(shown) - std::lround(other)), 2);
    const std::vector<uint8_t> right = reference_alpha(skins_.folder("box"), shown);
    const std::vector<uint8_t> wrong = reference_alpha(skins_.folder("box"), other);

    // The same ride as a QuickTime recording, its telemetry in its data
    // track: the texts wait for their pictures' times as they do when the
    // pictures are decoded.
    const std::string quicktime = recording("ride.mov", 5);
    for (const auto& [source, format] : std::vector<std::pair<std::string, output_format>>{
             {movie, output_format::overlay},
             {movie, output_format::overlay_png},
             {quicktime, output_format::overlay},
             {quicktime, output_format::overlay_png}}) {
        SCOPED_TRACE(source + " " + output_format_name(format));
        const std::string out =
            render(source, format, 1000, 0,
                   std::filesystem::path(source).extension().string().substr(1) + "-" +
                       output_format_name(format));
        ASSERT_FALSE(out.empty());
        // The range starts at 1 s: the middle of that track second.
        const rgba_picture p = rgba_at(out, second * 1000.0 + 500 - 1000);
        ASSERT_EQ(p.width, W);
        ASSERT_EQ(p.height, H);
        size_t outside = 0, outside_clear = 0, text_opaque = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in_box = x >= BOX_X && x < BOX_X + BOX && y >= BOX_Y && y < BOX_Y + BOX;
                const bool in_text =
                    x >= TEXT_X && x < TEXT_X + TEXT_W && y >= TEXT_Y && y < TEXT_Y + TEXT_H;
                if (in_text && p.at(x, y)[3] == 255)
                    ++text_opaque;
                if (in_box || in_text)
                    continue;
                ++outside;
                outside_clear += p.at(x, y)[3] == 0 ? 1 : 0;
            }
        EXPECT_EQ(outside_clear, outside);
        EXPECT_GT(text_opaque, 40u);
        // The box: opaque white.
        for (int y = BOX_Y + 2; y < BOX_Y + BOX - 2; y += 5)
            for (int x = BOX_X + 2; x < BOX_X + BOX - 2; x += 5) {
                const uint8_t* px = p.at(x, y);
                EXPECT_EQ(px[3], 255) << x << "," << y;
                EXPECT_GT(px[0], 245);
                EXPECT_GT(px[1], 245);
                EXPECT_GT(px[2], 245);
            }
        // The text is the speed of that moment.
        const double right_difference = text_alpha_difference(p, right);
        EXPECT_LT(right_difference, 3);
        EXPECT_GT(text_alpha_difference(p, wrong), right_difference + 4);
    }
}

// The picture times come from the packets in the order pictures are shown:
// H.264 with B-frames (a picture decoded after the ones it comes before)
// gives one overlay picture for each picture, at its own time.
TEST_F(output_formats, overlay_timing_of_reordered_pictures) {
    const std::string movie = dir_.file("bframes.mp4");
    ASSERT_TRUE(
        media_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "3", "-c:v",
                            "libx264", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p", movie}));
    const media_test::probed_movie m = media_test::probe(movie);
    ASSERT_NE(m.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
    bool reordered = false;
    for (const auto& p : m.of_type(AVMEDIA_TYPE_VIDEO)->packets)
        reordered = reordered || p.pts != p.dts;
    ASSERT_TRUE(reordered);
    const std::vector<double> source = picture_times(movie);
    for (const auto& [start, end] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {520, 2000}}) {
        SCOPED_TRACE(start);
        const std::string out =
            render(movie, output_format::overlay_png, start, end, "timing" + std::to_string(start));
        ASSERT_FALSE(out.empty());
        const std::vector<double> times = picture_times(out);
        const size_t first =
            size_t(std::lower_bound(source.begin(), source.end(), start - 0.5) - source.begin());
        const size_t expected = pictures_in(source, double(start), end == 0 ? 1e9 : double(end));
        ASSERT_EQ(times.size(), expected);
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], source[first + i] - source[first], 0.5) << i;
    }
}

// AAC takes 1024 samples a frame: the packer cuts the sound into them, fills
// a gap in the source with silence and drops what overlaps, so the sound's
// timing holds.
TEST(sound_packer, frames_gaps_and_overlaps) {
    AVCodecContext* enc = avcodec_alloc_context3(nullptr);
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = 8000;
    enc->frame_size = 1024;
    av_channel_layout_default(&enc->ch_layout, 2);
    struct frame_seen {
        int64_t pts;
        int samples;
        float first_left, first_right;
    };
    std::vector<frame_seen> seen;
    std::vector<float> left;
    {
        sound_packer packer(enc, [&](const AVFrame* f) {
            const float* l = reinterpret_cast<const float*>(f->extended_data[0]);
            const float* r = reinterpret_cast<const float*>(f->extended_data[1]);
            seen.push_back({f->pts, f->nb_samples, l[0], r[0]});
            left.insert(left.end(), l, l + f->nb_samples);
        });
        auto chunk = [](int n, int16_t l, int16_t r) {
            std::vector<int16_t> s;
            for (int i = 0; i < n; ++i) {
                s.push_back(l);
                s.push_back(r);
            }
            return s;
        };
        const auto a = chunk(1500, 16384, -16384);
        packer.push(a.data(), 1500, 100); // starts at 100
        const auto b = chunk(300, 8192, 0);
        packer.push(b.data(), 300, 1700); // 100 samples missing before it
        const auto c = chunk(500, -8192, 0);
        packer.push(c.data(), 500, 1900); // its first 100 overlap b
        packer.flush();
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].pts, 100);
    EXPECT_EQ(seen[0].samples, 1024);
    EXPECT_FLOAT_EQ(seen[0].first_left, 0.5f);
    EXPECT_FLOAT_EQ(seen[0].first_right, -0.5f);
    EXPECT_EQ(seen[1].pts, 1124);
    EXPECT_EQ(seen[1].samples, 1024);
    EXPECT_EQ(seen[2].pts, 2148);
    // 1500 + 100 silent + 300 + 400 samples in all, from 100 to 2400.
    EXPECT_EQ(seen[2].samples, 2300 - 2048);
    ASSERT_EQ(left.size(), 2300u);
    EXPECT_FLOAT_EQ(left[1499], 0.5f);
    EXPECT_FLOAT_EQ(left[1500], 0.0f); // the gap
    EXPECT_FLOAT_EQ(left[1599], 0.0f);
    EXPECT_FLOAT_EQ(left[1600], 0.25f); // b, at 1700
    EXPECT_FLOAT_EQ(left[1899], 0.25f);
    EXPECT_FLOAT_EQ(left[1900], -0.25f); // c after the overlap, at 2000
    avcodec_free_context(&enc);
}

// An overlay render whose recording cannot be read to the end of the range
// (a bad stretch half-way) is no finished render: nothing is left of it,
// and a cancelled one leaves no partial file either.
TEST_F(output_formats, overlay_read_errors_and_cancel_leave_nothing) {
    const std::string movie = recording("ride.trm", 5);
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out_.path()))
            names.push_back(e.path().filename().string());
        return names;
    };
    const auto size = static_cast<int64_t>(std::filesystem::file_size(movie));
    ufile_set_read_fault(movie, size / 2, 4096);
    for (output_format format : {output_format::overlay, output_format::overlay_png}) {
        SCOPED_TRACE(output_format_name(format));
        render_request r;
        r.movie_path = movie;
        r.output_name = "ride";
        r.skin_name = "box";
        r.user_skin = 1;
        r.output_folder = out_.path();
        r.encoding.format = format;
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        ASSERT_TRUE(engine.start(r));
        ASSERT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        EXPECT_EQ(engine.last_result(), OUTPUT_READ_FAILED);
        EXPECT_GT(engine.covered_ms(), 500);
        EXPECT_LT(engine.covered_ms(), 4000);
        engine.release();
        EXPECT_TRUE(files().empty());
    }
    ufile_clear_read_fault();

    render_request r;
    r.movie_path = recording("long.trm", 60);
    r.output_name = "long";
    r.skin_name = "box";
    r.user_skin = 1;
    r.output_folder = out_.path();
    r.encoding.format = output_format::overlay;
    video_processing_engine engine;
    ASSERT_TRUE(engine.start(r));
    EXPECT_TRUE(engine.cancel());
    // A render that finished before the cancel stays whole; anything else
    // is gone, with no hidden file beside it.
    const std::vector<std::string> left = files();
    if (!left.empty()) {
        EXPECT_EQ(left, std::vector<std::string>{"long.mov"});
        EXPECT_TRUE(engine.output_complete());
    }
}
