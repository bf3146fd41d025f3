// Movies whose pictures are not a multiple of the vector width of the
// decoders and converters (portrait phone video, 568 x 320, odd sides)
// through every place that converts their pictures: the catalogue's still
// (kept small and at full size for the upload) and the movie provider's
// frames. The pictures are checked against ffmpeg's own decoding and against
// the colours the movie was drawn with.
//
// swscale writes past buffers of exactly a picture's size, which only the
// heap checks of the ctest entry odd_picture_sizes_heap_check see
// (tests/common/CMakeLists.txt): FFmpeg's code is not instrumented by the
// sanitizers. The planes of the frames are read here to their last sample,
// which AddressSanitizer does check.
#include "ffmpeg_movie_provider.h"
#include "media_fixtures.h"
#include "rgb_scaler.h"
#include "test_movies.h"
#include "ufile.h"
#include "video_entry.h"
#include "video_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

using namespace media_test;

namespace {

struct rgb {
    int r, g, b;
};
// The movies: the picture in colour A, its bottom-right quarter in colour B.
constexpr rgb k_colour_a = {32, 80, 192};
constexpr rgb k_colour_b = {224, 192, 32};

struct movie_kind {
    int width;
    int height;
    const char* codec; // ffmpeg encoder
    const char* pixel_format;
};

std::string name_of(const movie_kind& k) {
    return std::to_string(k.width) + "x" + std::to_string(k.height) + "-" + k.codec;
}

// A 1 s movie with sound, one key frame at its start.
bool make_quarter_movie(const std::string& path, const movie_kind& k) {
    // A box of colour B padded with colour A, in RGB: ffmpeg's filters on
    // 4:2:0 pictures leave the last row and column of odd sides alone.
    const int left = k.width / 2, top = k.height / 2;
    char picture[256];
    std::snprintf(picture, sizeof picture,
                  "color=c=0x%02X%02X%02X:s=%dx%d:r=10:d=1,format=rgb24,"
                  "pad=%d:%d:%d:%d:color=0x%02X%02X%02X",
                  k_colour_b.r, k_colour_b.g, k_colour_b.b, k.width - left, k.height - top, k.width,
                  k.height, left, top, k_colour_a.r, k_colour_a.g, k_colour_a.b);
    return ffmpeg(
        {"-f",   "lavfi",     "-i",       picture,
         "-f",   "lavfi",     "-i",       "sine=frequency=440:sample_rate=8000:duration=1",
         "-c:v", k.codec,     "-pix_fmt", k.pixel_format,
         "-q:v", "2",         "-g",       "10",
         "-c:a", "pcm_mulaw", "-f",       "mov",
         path});
}

// What ffmpeg itself decodes for the first picture, converted to `format`
// (bicubic) at `width` x `height`; empty when it cannot.
std::string ffmpeg_first_picture(const std::string& path, const char* format, int width,
                                 int height) {
    return command_output("ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -vf scale=" +
                          std::to_string(width) + ":" + std::to_string(height) +
                          ":flags=bicubic -pix_fmt " + format + " -f rawvideo -");
}

double mean_difference(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return n ? sum / double(n) : 0;
}

int luma(int r, int g, int b) {
    return (299 * r + 587 * g + 114 * b) / 1000;
}

// The colour of an RGB picture at (x, y) is near the expected one; only its
// brightness, when `brightness_only` (ffmpeg's own conversion to 4:2:0 gives
// the last chroma sample of an odd side a colour of its own, but keeps the
// luma: A and B differ by 105 in it).
::testing::AssertionResult colour_at(const rgb_image& p, int x, int y, rgb expected,
                                     bool brightness_only = false) {
    const uint8_t* px = p.pixels.data() + (size_t(y) * p.width + x) * 3;
    const int tolerance = 24;
    const bool near = brightness_only
                          ? std::abs(luma(px[0], px[1], px[2]) -
                                     luma(expected.r, expected.g, expected.b)) <= tolerance
                          : std::abs(px[0] - expected.r) <= tolerance &&
                                std::abs(px[1] - expected.g) <= tolerance &&
                                std::abs(px[2] - expected.b) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at " << x << "," << y << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2])
           << ", expected " << expected.r << " " << expected.g << " " << expected.b;
}

// The corners tell a picture that is whole from one whose rows are shifted
// or cut: only the bottom-right one lies in colour B.
void expect_quarters(const rgb_image& p) {
    ASSERT_EQ(p.pixels.size(), size_t(p.width) * p.height * 3);
    EXPECT_TRUE(colour_at(p, 0, 0, k_colour_a));
    EXPECT_TRUE(colour_at(p, p.width - 1, 0, k_colour_a, true));
    EXPECT_TRUE(colour_at(p, 0, p.height - 1, k_colour_a, true));
    EXPECT_TRUE(colour_at(p, p.width - 1, p.height - 1, k_colour_b, true));
    EXPECT_TRUE(colour_at(p, p.width / 4, p.height / 4, k_colour_a));
    EXPECT_TRUE(colour_at(p, p.width * 7 / 8, p.height * 7 / 8, k_colour_b));
}

// Keeps the planes of the first picture the provider delivers, copied up to
// the last sample of each (the reads reach the frame's last chroma row).
class first_picture : public video_frame_event_handler {
public:
    void on_video_frame(const video_frame_event* e) override {
        if (!e->frame) {
            ended.store(true);
            return;
        }
        std::lock_guard<std::mutex> g(mutex_);
        if (!taken_) {
            taken_ = true;
            const video_frame& f = *e->frame;
            width = f.width();
            height = f.height();
            const int cw = (width + 1) / 2, ch = (height + 1) / 2;
            for (int i = 0; i < 3; ++i)
                linesize[i] = f.linesize(i);
            planes.clear();
            for (int i = 0; i < 3; ++i) {
                const int w = i ? cw : width, h = i ? ch : height;
                for (int y = 0; y < h; ++y)
                    planes.append(reinterpret_cast<const char*>(f.data(i)) +
                                      ptrdiff_t(y) * f.linesize(i),
                                  size_t(w));
            }
        }
        delete e->frame;
    }
    std::string yuv() {
        std::lock_guard<std::mutex> g(mutex_);
        return planes;
    }

    std::atomic<bool> ended{false};
    int width = 0, height = 0;
    int linesize[3] = {};

private:
    std::mutex mutex_;
    bool taken_ = false;
    std::string planes;
};

class odd_picture_sizes : public testing::TestWithParam<movie_kind> {
protected:
    void SetUp() override {
        open_run_gate();
        movie_ = dir_.file(name_of(GetParam()) + ".mov");
        ASSERT_TRUE(make_quarter_movie(movie_, GetParam())) << movie_;
    }

    // The picture is ffmpeg's first picture of the movie converted to RGB at
    // the picture's size, within a mean difference of `tolerance`.
    void expect_as_ffmpeg_converts(const rgb_image& p, double tolerance) {
        const std::string reference = ffmpeg_first_picture(movie_, "rgb24", p.width, p.height);
        ASSERT_EQ(reference.size(), p.pixels.size());
        EXPECT_LT(mean_difference(reinterpret_cast<const uint8_t*>(reference.data()),
                                  p.pixels.data(), reference.size()),
                  tolerance);
    }

    temp_dir dir_;
    std::string movie_;
};

TEST_P(odd_picture_sizes, catalogue_keeps_a_small_still_of_the_whole_picture) {
    const movie_kind& k = GetParam();
    // The entry knows the movie's real size; its still is at most the size
    // the tile draws it at on a screen of that density.
    for (const int density : {1, 2}) {
        SCOPED_TRACE(density);
        set_thumbnail_density(density);
        std::unique_ptr<video_entry> e = video_entry::create(movie_);
        set_thumbnail_density(1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->picture_width(), k.width);
        EXPECT_EQ(e->picture_height(), k.height);
        const rgb_image* still = e->thumbnail();
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(still->width, std::min(k.width, density * THUMBNAIL_DRAWN_WIDTH));
        EXPECT_EQ(still->height, std::min(k.height, density * THUMBNAIL_DRAWN_HEIGHT));
        expect_quarters(*still);
        // Scaled in one step from the decoder's picture, as ffmpeg scales it.
        expect_as_ffmpeg_converts(*still, 2.0);
    }
}

TEST_P(odd_picture_sizes, upload_screenshot_is_at_full_size) {
    const movie_kind& k = GetParam();
    std::unique_ptr<video_entry> e = video_entry::create(movie_);
    ASSERT_NE(e, nullptr);
    const rgb_image* shot = e->screenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->width, k.width);
    EXPECT_EQ(shot->height, k.height);
    expect_quarters(*shot);
    expect_as_ffmpeg_converts(*shot, 1.0);
}

TEST_P(odd_picture_sizes, provider_frames_hold_the_whole_picture) {
    const movie_kind& k = GetParam();
    ffmpeg_movie_provider p(ufile_url(movie_).c_str());
    ASSERT_TRUE(p.is_open());
    first_picture picture;
    p.video_events().add_handler(&picture);
    ASSERT_TRUE(p.seek(0));
    p.play();
    ASSERT_TRUE(wait_until([&] { return picture.ended.load(); }));
    p.open(nullptr);
    p.video_events().remove_handler(&picture);

    EXPECT_EQ(picture.width, k.width);
    EXPECT_EQ(picture.height, k.height);
    EXPECT_GE(picture.linesize[0], k.width);
    EXPECT_GE(picture.linesize[1], (k.width + 1) / 2);
    EXPECT_GE(picture.linesize[2], (k.width + 1) / 2);
    // Planar 4:2:0 with the last chroma row and column of odd sides, as
    // ffmpeg converts the decoder's picture.
    const std::string reference = ffmpeg_first_picture(movie_, "yuv420p", k.width, k.height);
    const std::string planes = picture.yuv();
    ASSERT_EQ(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, k.width, k.height, 1)),
              reference.size());
    ASSERT_EQ(planes.size(), reference.size());
    EXPECT_LT(mean_difference(reinterpret_cast<const uint8_t*>(reference.data()),
                              reinterpret_cast<const uint8_t*>(planes.data()), reference.size()),
              1.0);
}

INSTANTIATE_TEST_SUITE_P(
    movies, odd_picture_sizes,
    testing::Values(
        movie_kind{190, 142, "mpeg4", "yuv420p"}, movie_kind{568, 320, "mpeg4", "yuv420p"},
        movie_kind{854, 480, "mpeg4", "yuv420p"}, movie_kind{1080, 720, "mpeg4", "yuv420p"},
        // A portrait phone video.
        movie_kind{1080, 1440, "libx264", "yuv420p"},
        // Odd sides: a last chroma row and column of their own.
        movie_kind{191, 143, "mpeg4", "yuv420p"},
        // Another pixel format: the frames are converted, not copied.
        movie_kind{191, 143, "mjpeg", "yuvj422p"}, movie_kind{1080, 1440, "mjpeg", "yuvj422p"}),
    [](const testing::TestParamInfo<movie_kind>& info) {
        std::string name = name_of(info.param);
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The scaler on its own, for sizes in and out that no movie here has:
// every row is the source's, nothing of the padding comes out; the same for
// the stills' scaler and the preview's (which scales in two steps).
class rgb_scaler_quality : public testing::TestWithParam<rgb_scaler::quality> {};

TEST_P(rgb_scaler_quality, packs_rows_of_any_width) {
    struct row {
        int in_w, in_h, out_w, out_h;
    };
    rgb_scaler scaler(GetParam()); // one scaler for all: sizes change from call to call
    for (const row& r : {row{33, 7, 33, 7}, row{33, 7, 1, 1}, row{1080, 3, 567, 5},
                         row{190, 142, 268, 158}, row{2, 2, 191, 143}}) {
        SCOPED_TRACE(std::to_string(r.in_w) + "x" + std::to_string(r.in_h) + " to " +
                     std::to_string(r.out_w) + "x" + std::to_string(r.out_h));
        // A grey picture: every sample of the result must be that grey.
        uint8_t* data[4] = {};
        int linesize[4] = {};
        ASSERT_GE(av_image_alloc(data, linesize, r.in_w, r.in_h, AV_PIX_FMT_YUV420P, 1), 0);
        const int ch = (r.in_h + 1) / 2;
        std::memset(data[0], 180, size_t(linesize[0]) * r.in_h);
        std::memset(data[1], 128, size_t(linesize[1]) * ch);
        std::memset(data[2], 128, size_t(linesize[2]) * ch);
        std::vector<uint8_t> out(3, 7);
        ASSERT_TRUE(scaler.scale(data, linesize, r.in_w, r.in_h, AV_PIX_FMT_YUV420P, r.out_w,
                                 r.out_h, &out));
        av_freep(&data[0]);
        ASSERT_EQ(out.size(), size_t(r.out_w) * r.out_h * 3);
        // Limited-range 180 is full-range (180 - 16) * 255 / 219 = 191.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], 191, 2) << "byte " << i;
    }
    std::vector<uint8_t> untouched(5, 1);
    const uint8_t* none[4] = {};
    const int strides[4] = {};
    EXPECT_FALSE(scaler.scale(none, strides, 0, 10, AV_PIX_FMT_YUV420P, 10, 10, &untouched));
    EXPECT_EQ(untouched.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(rgb_scaler, rgb_scaler_quality,
                         testing::Values(rgb_scaler::quality::still, rgb_scaler::quality::preview),
                         [](const testing::TestParamInfo<rgb_scaler::quality>& info) {
                             return std::string(
                                 info.param == rgb_scaler::quality::still ? "still" : "preview");
                         });

} // namespace
