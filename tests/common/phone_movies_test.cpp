// Movies from phones and other cameras: sizes without a layout of their own
// (the closest layout scaled), pictures stored on their side with a display
// matrix (turned upright for renders and stills, the output without one),
// non-square pixels (kept in the output), and the sound of a render lasting
// as long as its picture. Movies are made with the ffmpeg program; the
// display matrix is written by remuxing them with libavformat (FFmpeg 5.1's
// program has no option for it).
#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "imported_track.h"
#include "layout_fit.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "picture_rotation.h"
#include "render_media.h"
#include "temp_dir.h"
#include "test_movies.h"
#include "ufile.h"
#include "video_probe.h"
#include "video_processing_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

using namespace render_media_test;

namespace {

// A skin with layouts for three sizes. 1920 x 1080: a 160-pixel white box
// in the top-left corner at (40, 40) and one in the bottom-right corner at
// (1720, 880). The 1280 x 720 and 848 x 480 layouts put theirs in the
// middle only, so a wrong choice shows.
std::string corner_layout() {
    return render_test::layout("<trskin>"
                               "<skin width=\"1920\" height=\"1080\">"
                               "<image_widget x=\"40\" y=\"40\" bitmap=\"box.png\"/>"
                               "<image_widget x=\"1720\" y=\"880\" bitmap=\"box.png\"/>"
                               "</skin>"
                               "<skin width=\"1280\" height=\"720\">"
                               "<image_widget x=\"560\" y=\"280\" bitmap=\"box.png\"/>"
                               "</skin>"
                               "<skin width=\"848\" height=\"480\">"
                               "<image_widget x=\"344\" y=\"160\" bitmap=\"box.png\"/>"
                               "</skin>"
                               "</trskin>");
}

// Remuxes `in` into `out` (QuickTime) with a display matrix that reads
// back (ffprobe's "rotation", av_display_rotation_get) as `ccw` degrees
// counterclockwise; a phone held upright writes -90. FFmpeg 5.1's QuickTime
// muxer stores the matrix transposed, so the turn read back is the opposite
// of the one handed to it.
bool write_display_matrix(const std::string& in, const std::string& out, double ccw) {
    AVFormatContext* src = nullptr;
    if (avformat_open_input(&src, in.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(src, nullptr) >= 0;
    AVFormatContext* dst = nullptr;
    ok = ok && avformat_alloc_output_context2(&dst, nullptr, "mov", out.c_str()) >= 0;
    // The tags go along: a phone's movie says when it was recorded.
    ok = ok && av_dict_copy(&dst->metadata, src->metadata, 0) >= 0;
    for (unsigned i = 0; ok && i < src->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(dst, nullptr);
        ok = s && avcodec_parameters_copy(s->codecpar, src->streams[i]->codecpar) >= 0;
        if (!ok)
            break;
        s->codecpar->codec_tag = 0;
        s->time_base = src->streams[i]->time_base;
        if (src->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            uint8_t* m = av_stream_new_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
            ok = m != nullptr;
            if (ok)
                av_display_rotation_set(reinterpret_cast<int32_t*>(m), -ccw);
        }
    }
    ok = ok && avio_open(&dst->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(dst, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    while (ok && av_read_frame(src, pkt) >= 0) {
        av_packet_rescale_ts(pkt, src->streams[pkt->stream_index]->time_base,
                             dst->streams[pkt->stream_index]->time_base);
        pkt->pos = -1;
        ok = av_interleaved_write_frame(dst, pkt) >= 0;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (dst && dst->pb) {
        ok = av_write_trailer(dst) >= 0 && ok;
        avio_closep(&dst->pb);
    }
    avformat_free_context(dst);
    avformat_close_input(&src);
    return ok;
}

std::string ffprobe(const std::string& what, const std::string& path) {
    return command_output("ffprobe -v error " + what + " '" + path + "'");
}

double stream_duration(const std::string& path, const char* stream) {
    const std::string out = ffprobe(std::string("-select_streams ") + stream +
                                        " -show_entries stream=duration -of csv=p=0",
                                    path);
    return out.empty() ? -1 : std::atof(out.c_str());
}

// The mean luma of the pixel box (x, y, w, h) of an RGB still.
double rgb_mean(const rgb_image& im, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t* p = &im.pixels[(size_t(y) * im.width + x) * 3];
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    return sum / (w * h);
}

class phone_movies : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::open_run_gate();
        skins_.add("corners", {{"layout.xml", corner_layout()},
                               {"box.png", solid_png(160, 160, 255, 255, 255)}});
    }

    // A black movie of the size, 1 s at 10 frames a second, mu-law sound;
    // `marker` draws a white 200-pixel square into its top-left corner.
    std::string black_movie(const std::string& name, int w, int h, bool marker,
                            const std::string& filters = "") {
        const std::string path = dir_.file(name);
        std::string vf = marker ? "drawbox=x=0:y=0:w=200:h=200:color=white:t=fill" : "";
        if (!filters.empty())
            vf += (vf.empty() ? "" : ",") + filters;
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i color=black:size=" + std::to_string(w) + "x" +
            std::to_string(h) +
            ":rate=10:duration=1 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1" +
            (vf.empty() ? "" : " -vf " + vf) + " -c:v mpeg4 -g 10 -q:v 3 -c:a pcm_mulaw -f mov '" +
            path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }

    // track: an imported track to draw instead of the movie's own.
    std::string render(const std::string& movie, const std::string& skin = "corners",
                       output_format format = output_format::camera, int64_t start = 0,
                       int64_t end = 0, const imported_track_files* track = nullptr) {
        render_request r;
        r.movie_path = movie;
        r.output_name = std::filesystem::path(movie).stem().string() + "-out";
        r.skin_name = skin;
        r.user_skin = 1;
        r.output_folder = out_.path();
        r.start_ms = start;
        r.end_ms = end;
        r.encoding.format = format;
        if (track) {
            r.imported_track = track->logged;
            r.imported_overlay_track = track->overlay;
            r.imported_overlay_lead = track->overlay_lead;
        }
        video_processing_engine engine;
        status_log log;
        engine.status_events().add_handler(&log);
        EXPECT_TRUE(engine.start(r));
        EXPECT_TRUE(log.wait_for_end());
        engine.status_events().remove_handler(&log);
        EXPECT_TRUE(engine.output_complete());
        overlay_loaded_ = engine.overlay_loaded();
        const std::string out = engine.output_path();
        engine.release();
        return out;
    }

    user_skins skins_;
    media_test::temp_dir dir_;
    media_test::temp_dir out_;
    bool overlay_loaded_ = false;
};

} // namespace

TEST(layout_fit, choice_of_layout) {
    const std::vector<layout_size> three = {{1920, 1080}, {1280, 720}, {848, 480}};
    struct {
        int w, h;
        int32_t chosen;
    } cases[] = {
        {1280, 720, 1},  // exact sizes first
        {848, 480, 2},   //
        {2560, 1440, 0}, // 16:9, the largest of the three alike
        {3840, 2160, 0}, //
        {1080, 1920, 0}, // portrait: all equally far (848 x 480 within 1 %)
        {720, 1280, 0},  //
        {1440, 1080, 0}, // 4:3
        {0, 1080, -1},   // no picture
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_layout(three, c.w, c.h), c.chosen) << c.w << "x" << c.h;
    // Closest aspect wins over size; layouts without a size never count.
    const std::vector<layout_size> mixed = {{0, 0}, {1920, 1080}, {640, 480}, {1080, 1920}};
    EXPECT_EQ(choose_layout(mixed, 1440, 1080), 2);
    EXPECT_EQ(choose_layout(mixed, 720, 1280), 3);
    EXPECT_EQ(choose_layout(mixed, 2560, 1440), 1);
    EXPECT_EQ(choose_layout({{0, 0}}, 640, 480), -1);
}

TEST(layout_fit, scale_and_places_of_the_1920x1080_layout) {
    // The box at (40, 40) and the one at (1720, 880), both 160 wide.
    struct {
        int w, h;
        double scale;
        int left_x, top_y, right_x, bottom_y, size;
    } cases[] = {
        {2560, 1440, 4.0 / 3, 53, 53, 2293, 1173, 213},
        {1280, 720, 2.0 / 3, 27, 27, 1147, 587, 107},
        {1080, 1920, 0.5625, 23, 23, 967, 1807, 90},
        {720, 1280, 0.375, 15, 15, 645, 1205, 60},
        {1440, 1080, 0.75, 30, 30, 1290, 930, 120},
        {3840, 1080, 1, 40, 40, 3640, 880, 160}, // wider: the space opens in the middle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const layout_fit fit({1920, 1080}, {c.w, c.h});
        EXPECT_NEAR(fit.scale(), c.scale, 1e-9);
        EXPECT_EQ(fit.x(40, 160), c.left_x);
        EXPECT_EQ(fit.y(40, 160), c.top_y);
        EXPECT_EQ(fit.x(1720, 160), c.right_x);
        EXPECT_EQ(fit.y(880, 160), c.bottom_y);
        EXPECT_EQ(fit.length(160), c.size);
        // Inside the frame, whatever the size.
        EXPECT_GE(fit.x(1720, 160), 0);
        EXPECT_LE(fit.x(1720, 160) + fit.length(160), c.w);
        EXPECT_LE(fit.y(880, 160) + fit.length(160), c.h);
        // A line at least a pixel wide stays one.
        EXPECT_GE(fit.length(1), 1);
        EXPECT_EQ(fit.length(0), 0);
    }
}

TEST(layout_fit, fitted_text_scales_the_lengths_and_nothing_else) {
    const std::string text = render_test::layout(
        "<trskin><skin width=\"1920\" height=\"1080\">"
        "<text_widget x=\"1640\" y=\"892\" width=\"220\" halign=\"right\" color=\"#FFFFFF00\" "
        "size=\"40\">{VELOCITY:.0}</text_widget>"
        "<bar_widget x=\"70\" y=\"998\" width=\"300\" height=\"12\" min=\"0\" max=\"100\"/>"
        "<route_widget x=\"1480\" y=\"40\" plot_x=\"20\" plot_width=\"360\" line_width=\"4\" "
        "dot_size=\"16\" color=\"#FFFFFF50\"/>"
        "</skin></trskin>");
    zxml_doc doc;
    ASSERT_EQ(zxml_open(&doc, text.c_str()), 1);
    ASSERT_EQ(zxml_child(&doc), 1);
    const layout_fit fit({1920, 1080}, {960, 1080}); // s = 0.5
    const std::string fitted = fitted_layout_text(text, doc, "/nowhere", fit, {960, 1080});
    EXPECT_NE(fitted.find("<skin width=\"960\" height=\"1080\">"), std::string::npos) << fitted;
    // Right-anchored: 960 - (1920 - 1640) / 2; bottom-anchored: 1080 - 188 / 2.
    EXPECT_NE(fitted.find("x=\"820\" y=\"986\" width=\"110\" halign=\"right\" "
                          "color=\"#FFFFFF00\" size=\"20\">{VELOCITY:.0}"),
              std::string::npos)
        << fitted;
    EXPECT_NE(fitted.find("x=\"35\" y=\"1039\" width=\"150\" height=\"6\" min=\"0\" max=\"100\""),
              std::string::npos)
        << fitted;
    EXPECT_NE(fitted.find("x=\"740\" y=\"20\" plot_x=\"10\" plot_width=\"180\" line_width=\"2\" "
                          "dot_size=\"8\" color=\"#FFFFFF50\""),
              std::string::npos)
        << fitted;
}

TEST(layout_fit, resized_pictures_keep_colour_at_transparent_edges) {
    // A red square inside transparent black: shrunk by half, the edge
    // pixels are partly transparent but still red, not darkened.
    render_test::surface_ptr s = render_test::make_rgba(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            render_test::put_pixel(s.get(), x, y, x >= 2 && x < 6 && y >= 2 && y < 6 ? 255 : 0, 0,
                                   0, x >= 2 && x < 6 && y >= 2 && y < 6 ? 255 : 0);
    SDL_Surface* half = resize_picture(s.get(), 4, 4);
    ASSERT_NE(half, nullptr);
    ASSERT_EQ(half->w, 4);
    const uint8_t* p = static_cast<const uint8_t*>(half->pixels);
    const uint8_t* edge = p + 1 * half->pitch + 0 * 4;  // (0, 1): mostly outside
    const uint8_t* inner = p + 1 * half->pitch + 1 * 4; // (1, 1): mostly inside
    EXPECT_GT(inner[3], 150);
    EXPECT_GT(edge[3], 0);
    EXPECT_LT(edge[3], inner[3]);
    EXPECT_EQ(edge[0], 255);
    EXPECT_EQ(inner[0], 255);
    SDL_FreeSurface(half);
    EXPECT_EQ(resize_picture(s.get(), 0, 4), nullptr);
}

TEST_F(phone_movies, a_2560x1440_movie_gets_the_1920x1080_layout_scaled) {
    const std::string in = black_movie("wide.mov", 2560, 1440, false);
    const std::string out = render(in);
    EXPECT_TRUE(overlay_loaded_);
    const std::vector<uint8_t> luma = media_test::picture_at(out, 500);
    const int W = 2560;
    ASSERT_EQ(luma.size(), size_t(W) * 1440);
    // The boxes where the scaled layout puts them: (53, 53) and (2293, 1173),
    // 213 pixels a side.
    EXPECT_GT(mean_luma(luma, W, 60, 60, 200, 200), 230);
    EXPECT_GT(mean_luma(luma, W, 2300, 1180, 200, 200), 230);
    // Not where the unscaled layout would (a 160 box at 1720, 880) nor the
    // 1280 x 720 one (the middle), nor past the boxes to the frame's edges.
    EXPECT_LT(mean_luma(luma, W, 1720, 880, 160, 160), 30);
    EXPECT_LT(mean_luma(luma, W, 1100, 500, 300, 300), 30);
    EXPECT_LT(mean_luma(luma, W, 2510, 1100, 50, 340), 30);
    EXPECT_LT(mean_luma(luma, W, 2200, 1390, 360, 50), 30);
}

TEST_F(phone_movies, a_portrait_movie_gets_the_layout_scaled_into_its_corners) {
    const std::string in = black_movie("portrait.mov", 1080, 1920, false);
    const std::string out = render(in);
    EXPECT_TRUE(overlay_loaded_);
    const std::vector<uint8_t> luma = media_test::picture_at(out, 500);
    const int W = 1080;
    ASSERT_EQ(luma.size(), size_t(W) * 1920);
    // s = 0.5625: 90-pixel boxes at (23, 23) and (967, 1807).
    EXPECT_GT(mean_luma(luma, W, 28, 28, 80, 80), 230);
    EXPECT_GT(mean_luma(luma, W, 972, 1812, 80, 80), 230);
    EXPECT_LT(mean_luma(luma, W, 0, 200, 1080, 1500), 30);
    EXPECT_LT(mean_luma(luma, W, 1060, 1780, 20, 140), 30);
}

TEST_F(phone_movies, the_display_matrix_is_read_as_a_quarter_turn_or_none) {
    const std::string stored = black_movie("stored.mov", 64, 48, true);
    struct {
        double ccw;
        int32_t clockwise;
    } cases[] = {{-90, 90}, {90, 270}, {180, 180}, {-180, 180}, {0, 0}, {45, 0}, {-30, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ccw);
        const std::string path = dir_.file("turned.mov");
        ASSERT_TRUE(write_display_matrix(stored, path, c.ccw));
        ffmpeg_movie_provider provider(("ufile:" + path).c_str());
        ASSERT_TRUE(provider.is_open());
        EXPECT_EQ(provider.display_rotation(), c.clockwise);
        const bool quarter = c.clockwise == 90 || c.clockwise == 270;
        EXPECT_EQ(provider.video_width(), quarter ? 48 : 64);
        EXPECT_EQ(provider.video_height(), quarter ? 64 : 48);
        video_probe probe;
        ASSERT_TRUE(probe.open(path));
        EXPECT_EQ(probe.width(), provider.video_width());
        EXPECT_EQ(probe.height(), provider.video_height());
    }
}

TEST(picture_rotator, turns_every_plane_by_quarter_turns) {
    // A 4 x 2 picture whose samples are numbered: luma y * 4 + x, chroma
    // (2 x 1) 100 + x. Clockwise 90: the stored bottom-left comes to the top.
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV422P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        AVFrame* f = av_frame_alloc();
        f->format = format;
        f->width = 4;
        f->height = 2;
        ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t(y * 4 + x);
        f->pts = 1234;
        f->sample_aspect_ratio = AVRational{4, 3};
        picture_rotator r;
        EXPECT_EQ(r.upright(f, 0), f);
        struct {
            int32_t rotation;
            int w;
            uint8_t expected[8];
        } cases[] = {
            {90, 2, {4, 0, 5, 1, 6, 2, 7, 3}},
            {180, 4, {7, 6, 5, 4, 3, 2, 1, 0}},
            {270, 2, {3, 7, 2, 6, 1, 5, 0, 4}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.rotation);
            const AVFrame* t = r.upright(f, c.rotation);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width, c.w);
            EXPECT_EQ(t->height, 8 / c.w);
            EXPECT_EQ(t->pts, 1234);
            if (c.rotation == 180)
                EXPECT_EQ(av_cmp_q(t->sample_aspect_ratio, AVRational{4, 3}), 0);
            else
                EXPECT_EQ(av_cmp_q(t->sample_aspect_ratio, AVRational{3, 4}), 0);
            // 4:2:2 turned a quarter is converted to 4:2:0 first; its luma
            // is converted too, so only the order is compared there.
            const bool converted = format == AV_PIX_FMT_YUV422P && c.rotation != 180;
            if (converted)
                EXPECT_EQ(t->format, AV_PIX_FMT_YUV420P);
            else
                EXPECT_EQ(t->format, format);
            for (int i = 0; i < 8; ++i) {
                const int x = i % c.w, y = i / c.w;
                const int v = t->data[0][y * t->linesize[0] + x];
                if (converted)
                    EXPECT_NEAR(v, c.expected[i], 2) << i;
                else
                    EXPECT_EQ(v, c.expected[i]) << i;
            }
        }
        av_frame_free(&f);
    }
}

// The luma of a picture turned a quarter clockwise, as a phone held upright
// shows its movie: (w x h) becomes (h x w).
std::vector<uint8_t> turned_clockwise(const std::vector<uint8_t>& luma, int w, int h) {
    std::vector<uint8_t> out(luma.size());
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            out[size_t(y) * h + x] = luma[size_t(h - 1 - x) * w + y];
    return out;
}

// What a rider does: a movie from a phone held upright (stored on its side
// with a display matrix, of a size no layout has) and the GPX track of a
// bike computer. The render is upright, its overlay scaled from the only
// layout, and it draws the GPX's speed of each moment of the movie, lined up
// by the movie's recording time.
TEST_F(phone_movies, a_phone_movie_with_a_bike_computers_gpx_renders_upright_in_sync) {
    skins_.add_speed_box("speed");
    const std::string stored = dir_.file("stored.mov");
    ASSERT_TRUE(media_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "10",
                                    "-c:v", "mpeg4", "-g", "10", "-q:v", "3", "-metadata",
                                    "creation_time=2024-05-18T09:30:00Z", "-f", "mov", stored}));
    const std::string phone = dir_.file("phone.mov");
    ASSERT_TRUE(write_display_matrix(stored, phone, -90));
    ASSERT_NE(ffprobe("-show_entries format_tags=creation_time", phone).find("2024-05-18T09:30:00"),
              std::string::npos);

    // The bike computer logged from 5 s before the recording: 10 km/h for its
    // first 5 s, then 60 km/h.
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:gpxtpx=\"http://"
                      "www.garmin.com/xmlschemas/TrackPointExtension/v2\"><trk><trkseg>\n";
    for (int i = -5; i < 15; ++i) {
        char point[400];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.7f\" lon=\"8.5\"><ele>400</ele><time>2024-05-18T09:%02d:%02dZ"
                      "</time><extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>%.4f"
                      "</gpxtpx:speed></gpxtpx:TrackPointExtension></extensions></trkpt>\n",
                      47.0 + i * 0.0001, i < 0 ? 29 : 30, (i + 60) % 60,
                      i < 5 ? 10 / 3.6 : 60 / 3.6);
        gpx += point;
    }
    gpx += "</trkseg></trk></gpx>\n";
    const std::string track = dir_.file("ride.gpx");
    {
        std::FILE* f = std::fopen(track.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(gpx.data(), 1, gpx.size(), f);
        std::fclose(f);
    }
    imported_track_files files;
    std::string message;
    ASSERT_TRUE(import_track_for_movie(track, phone, dir_.path(), &files, &message)) << message;

    EXPECT_EQ(files.overlay_lead, 5); // the bike computer started first
    const std::string out = render(phone, "speed", output_format::camera, 0, 0, &files);
    EXPECT_TRUE(overlay_loaded_);
    remove_imported_track(files);

    const std::string streams = ffprobe("-show_streams -select_streams v", out);
    EXPECT_NE(streams.find("width=120"), std::string::npos) << streams;
    EXPECT_NE(streams.find("height=160"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("rotation"), std::string::npos) << streams;

    // Each moment against the skin drawn with either speed on the upright
    // source picture, where the two drawings differ.
    for (const double at : {2500.0, 7500.0}) {
        SCOPED_TRACE(at);
        const std::vector<uint8_t> upright =
            turned_clockwise(media_test::picture_at(phone, at), 160, 120);
        const std::vector<uint8_t> rendered = media_test::picture_at(out, at);
        ASSERT_EQ(rendered.size(), upright.size());
        const std::string folder = skins_.folder("speed");
        auto drawn = [&](double kmh) {
            metadata_event m;
            m.slot = OVERLAY_VELOCITY;
            m.value.number = kmh;
            return drawn_luma(folder, 120, 160, upright, {m}, true);
        };
        const std::vector<uint8_t> slow = drawn(10), fast = drawn(60);
        double off_slow = 0, off_fast = 0;
        int differ = 0;
        for (size_t i = 0; i < rendered.size(); ++i)
            if (std::abs(int(slow[i]) - int(fast[i])) > 40) {
                ++differ;
                off_slow += std::abs(int(rendered[i]) - int(slow[i]));
                off_fast += std::abs(int(rendered[i]) - int(fast[i]));
            }
        ASSERT_GT(differ, 50) << "the two speeds draw alike";
        if (at < 5000)
            EXPECT_LT(off_slow * 3, off_fast);
        else
            EXPECT_LT(off_fast * 3, off_slow);
        // The picture itself is upright.
        EXPECT_LT(region_difference(rendered, upright, 120, 0, 0, 60, 40), 12);
    }
}

// A cut for the upload copies the pictures as stored: it keeps the display
// matrix they are shown upright with, whichever way the phone was held.
TEST_F(phone_movies, a_cut_keeps_the_display_matrix) {
    const std::string stored = black_movie("stored.mov", 320, 180, true);
    for (const int ccw : {-90, 90, 180}) {
        SCOPED_TRACE(ccw);
        const std::string in = dir_.file("phone" + std::to_string(ccw) + ".mov");
        ASSERT_TRUE(write_display_matrix(stored, in, ccw));
        const std::string out = dir_.file("cut" + std::to_string(ccw) + ".mov");
        ffmpeg_streamer streamer;
        ffmpeg_movie_provider provider(ufile_url(in).c_str());
        provider.packet_events().add_handler(&streamer); // a cut copies packets
        ASSERT_TRUE(streamer.start(&provider, ufile_url(out).c_str(), 0, 1000, true));
        ASSERT_TRUE(media_test::wait_until([&] { return !streamer.is_started(); }));
        provider.packet_events().remove_handler(&streamer);
        ASSERT_TRUE(streamer.last_output_complete());
        // The turn the source reads back with (a half turn reads as -180).
        const std::string rotation =
            ffprobe("-select_streams v -show_entries stream_side_data=rotation -of csv=p=0", in);
        ASSERT_FALSE(rotation.empty());
        EXPECT_EQ(std::atoi(rotation.c_str()), ccw == 180 ? -180 : ccw);
        EXPECT_EQ(
            ffprobe("-select_streams v -show_entries stream_side_data=rotation -of csv=p=0", out),
            rotation);
        EXPECT_NE(ffprobe("-show_streams -select_streams v", out).find("width=320"),
                  std::string::npos);
    }
}

TEST_F(phone_movies, a_phone_movie_on_its_side_renders_upright_without_a_display_matrix) {
    // Stored 1920 x 1080 with the marker in its top-left corner, shown
    // turned clockwise: upright 1080 x 1920, the marker top right.
    const std::string stored = black_movie("stored.mov", 1920, 1080, true);
    const std::string in = dir_.file("phone.mov");
    ASSERT_TRUE(write_display_matrix(stored, in, -90));
    ASSERT_NE(ffprobe("-show_streams -show_entries stream_side_data", in).find("rotation=-90"),
              std::string::npos)
        << "the test movie carries its display matrix";

    // Upright as the ffmpeg program shows it (it turns by the matrix too).
    const std::string shown = ffmpeg_rgb_frame(in, 0.5);
    ASSERT_EQ(shown.size(), size_t(1080) * 1920 * 3);
    EXPECT_GT(uint8_t(shown[(size_t(100) * 1080 + 980) * 3]), 230);
    EXPECT_LT(uint8_t(shown[(size_t(100) * 1080 + 100) * 3]), 30);

    // The catalogue's still.
    video_probe probe;
    ASSERT_TRUE(probe.open(in));
    EXPECT_EQ(probe.width(), 1080);
    EXPECT_EQ(probe.height(), 1920);
    std::unique_ptr<rgb_image> still = probe.still(500);
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(still->width, 1080);
    ASSERT_EQ(still->height, 1920);
    EXPECT_GT(rgb_mean(*still, 900, 20, 160, 160), 230);
    EXPECT_LT(rgb_mean(*still, 20, 20, 160, 160), 30);
    EXPECT_LT(rgb_mean(*still, 900, 1740, 160, 160), 30);

    // The render: upright, with the layout scaled for the upright size.
    const std::string out = render(in);
    EXPECT_TRUE(overlay_loaded_);
    const std::string streams = ffprobe("-show_streams -select_streams v", out);
    EXPECT_NE(streams.find("width=1080"), std::string::npos) << streams;
    EXPECT_NE(streams.find("height=1920"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("rotation"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("Display Matrix"), std::string::npos) << streams;
    const std::vector<uint8_t> luma = media_test::picture_at(out, 500);
    const int W = 1080;
    ASSERT_EQ(luma.size(), size_t(W) * 1920);
    EXPECT_GT(mean_luma(luma, W, 900, 100, 160, 80), 230);  // the marker, top right
    EXPECT_GT(mean_luma(luma, W, 28, 28, 80, 80), 230);     // the overlay, top left
    EXPECT_GT(mean_luma(luma, W, 972, 1812, 80, 80), 230);  // and bottom right
    EXPECT_LT(mean_luma(luma, W, 200, 300, 600, 1200), 30); // black between
}

TEST_F(phone_movies, non_square_pixels_stay_in_the_output) {
    const std::string in = black_movie("sar.mov", 320, 240, false, "setsar=4/3");
    ASSERT_NE(ffprobe("-show_streams", in).find("sample_aspect_ratio=4:3"), std::string::npos);
    for (output_format format : {output_format::camera, output_format::mp4}) {
        const std::string out = render(in, "corners", format);
        const std::string streams = ffprobe("-show_streams -select_streams v", out);
        EXPECT_NE(streams.find("sample_aspect_ratio=4:3"), std::string::npos)
            << output_format_name(format) << "\n"
            << streams;
    }
    // Square pixels stay square.
    const std::string square = black_movie("square.mov", 320, 240, false);
    const std::string streams = ffprobe("-show_streams -select_streams v", render(square));
    EXPECT_EQ(streams.find("sample_aspect_ratio=4:3"), std::string::npos) << streams;
}

TEST_F(phone_movies, the_sound_of_a_render_lasts_as_long_as_its_picture) {
    const std::string in = dir_.file("ride.trm");
    ASSERT_TRUE(media_test::make_recording(in, 3, {"--size", "small"}));
    // One sample of mu-law sound at 8 kHz, and the millisecond the
    // container rounds to.
    const double one_sound_frame = 1.0 / 8000 + 0.001;
    // Ranges that start on a picture (a range starting between two
    // pictures starts its picture at the next one, its sound at the start).
    const std::pair<int64_t, int64_t> ranges[] = {{0, 0}, {0, 2000}, {1000, 2960}, {1000, 2777}};
    for (const auto& [start, end] : ranges) {
        SCOPED_TRACE(std::to_string(start) + " to " + std::to_string(end));
        const std::string out = render(in, "corners", output_format::camera, start, end);
        const double picture = stream_duration(out, "v:0");
        const double sound = stream_duration(out, "a:0");
        ASSERT_GT(picture, 0);
        EXPECT_NEAR(sound, picture, one_sound_frame);
        if (end > 0) {
            // The range's pictures, the last one lasting a picture's time.
            EXPECT_GE(picture, (end - start) / 1000.0 - 0.001);
            EXPECT_LE(picture, (end - start) / 1000.0 + 0.034);
        }
    }
}
