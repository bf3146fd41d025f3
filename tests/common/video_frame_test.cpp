/*
 * Checks how video_frame takes over decoded pictures and how audio_frame lays out its buffer. The
 * video tests build a source in a test_picture, hand its planes and strides to a video_frame, and
 * read the result back through sample() as planar 4:2:0, whatever the source format was. A 4:2:0
 * source is expected back byte for byte, while converted ones may be off by a level or two from
 * rounding. One test repeats the conversion on several threads at once.
 */
#include "video_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace {

// A picture in any pixel format, owned by the test.
struct test_picture {
    // The default align of 1 packs rows without padding. A fatal ASSERT cannot be used in a
    // constructor, hence EXPECT.
    test_picture(int w, int h, AVPixelFormat format, int align = 1) : width(w), height(h) {
        EXPECT_GE(av_image_alloc(data, linesize, w, h, format, align), 0);
    }
    // av_image_alloc puts all planes into one block that starts at data[0], so this frees them
    // all. Pass the struct by reference: a copy would free the same block again.
    ~test_picture() { av_freep(&data[0]); }
    uint8_t* data[4] = {};
    int linesize[4] = {};
    int width, height;
};

// x and y count in the plane's own samples: in 4:2:0, luma (10, 10) belongs to chroma (5, 5).
uint8_t sample(const video_frame& f, int plane, int x, int y) {
    return f.data(plane)[y * f.linesize(plane) + x];
}

TEST(video_frame, copies_a_yuv420p_picture_of_odd_size) {
    // Odd width and height: the chroma planes have a last half row/column.
    const int w = 33, h = 17;
    test_picture pic(w, h, AV_PIX_FMT_YUV420P, 16);
    for (int p = 0; p < 3; ++p) {
        // Rounded up: 17 luma rows need 9 chroma rows, and below 33 columns need 17. Rounding down
        // would leave the last ones untested.
        const int rows = p ? (h + 1) / 2 : h;
        // The pattern fills the stride's padding too. Adding p makes the planes differ, so swapped
        // planes are noticed.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < pic.linesize[p]; ++x)
                pic.data[p][y * pic.linesize[p] + x] = static_cast<uint8_t>(x * 7 + y * 13 + p);
    }
    video_frame frame(w, h, pic.data, pic.linesize, AV_PIX_FMT_YUV420P, 1234.5, 77);
    EXPECT_EQ(frame.width(), w);
    EXPECT_EQ(frame.height(), h);
    EXPECT_DOUBLE_EQ(frame.timestamp(), 1234.5);
    EXPECT_EQ(frame.dts(), 77);
    EXPECT_EQ(frame.overlay_drawn(), 0);
    EXPECT_EQ(frame.data(3), nullptr);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(frame.linesize(p), pic.linesize[p]);
        // The frame must own its pixels, as the source is freed separately.
        EXPECT_NE(frame.data(p), pic.data[p]);
        const int rows = p ? (h + 1) / 2 : h;
        const int cols = p ? (w + 1) / 2 : w;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                ASSERT_EQ(sample(frame, p, x, y), pic.data[p][y * pic.linesize[p] + x])
                    << "plane " << p << " at " << x << "," << y;
    }
}

struct colour_case {
    uint8_t r, g, b;
    int y, u, v; // limited-range BT.601
};

TEST(video_frame, converts_rgb24_with_swscale) {
    // Limited range puts black at luma 16 and white at 235, with 128 as neutral chroma. Red, for
    // example, gives 16 + 65.5, so 81.
    const colour_case cases[] = {
        {255, 255, 255, 235, 128, 128},
        {0, 0, 0, 16, 128, 128},
        {255, 0, 0, 81, 90, 240},
        {0, 0, 255, 41, 240, 110},
    };
    for (const colour_case& cc : cases) {
        SCOPED_TRACE(testing::Message() << int(cc.r) << "," << int(cc.g) << "," << int(cc.b));
        const int w = 64, h = 48;
        test_picture pic(w, h, AV_PIX_FMT_RGB24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pic.data[0] + y * pic.linesize[0] + x * 3;
                p[0] = cc.r;
                p[1] = cc.g;
                p[2] = cc.b;
            }
        video_frame frame(w, h, pic.data, pic.linesize, AV_PIX_FMT_RGB24, 40, 1);
        // Only a lower bound, since the frame may pad its rows.
        EXPECT_GE(frame.linesize(0), w);
        EXPECT_GE(frame.linesize(1), w / 2);
        EXPECT_NEAR(sample(frame, 0, 10, 10), cc.y, 2);
        EXPECT_NEAR(sample(frame, 1, 5, 5), cc.u, 2);
        EXPECT_NEAR(sample(frame, 2, 5, 5), cc.v, 2);
        // The last luma and chroma samples catch a conversion that stops short of the edge.
        EXPECT_NEAR(sample(frame, 0, w - 1, h - 1), cc.y, 2);
        EXPECT_NEAR(sample(frame, 2, w / 2 - 1, h / 2 - 1), cc.v, 2);
    }
}

// Fills a 4:2:2 picture: luma bright left, dark right; chroma constant.
void fill_yuv422(test_picture& pic) {
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x)
            pic.data[0][y * pic.linesize[0] + x] = x < pic.width / 2 ? 200 : 30;
        // 4:2:2 halves chroma across but not down, so every row gets chroma samples.
        for (int x = 0; x < pic.width / 2; ++x) {
            pic.data[1][y * pic.linesize[1] + x] = 70;
            pic.data[2][y * pic.linesize[2] + x] = 180;
        }
    }
}

// The points lie far from the bright-dark edge in the middle, where scaling could blend 200 and
// 30.
void expect_yuv422_result(const video_frame& frame) {
    const int w = frame.width(), h = frame.height();
    EXPECT_NEAR(sample(frame, 0, 1, 1), 200, 2);
    EXPECT_NEAR(sample(frame, 0, w - 2, h - 2), 30, 2);
    EXPECT_NEAR(sample(frame, 1, 1, 1), 70, 2);
    EXPECT_NEAR(sample(frame, 2, w / 2 - 1, h / 2 - 1), 180, 2);
}

TEST(video_frame, converts_yuv422p_and_follows_size_changes) {
    // The cached converter is rebuilt when the size changes: each frame must
    // still come out right.
    for (int size : {96, 32, 96, 48}) {
        SCOPED_TRACE(size);
        test_picture pic(size, size / 2, AV_PIX_FMT_YUV422P, 16);
        fill_yuv422(pic);
        video_frame frame(size, size / 2, pic.data, pic.linesize, AV_PIX_FMT_YUV422P, 0, 0);
        ASSERT_EQ(frame.width(), size);
        expect_yuv422_result(frame);
    }
}

TEST(video_frame, bottom_up_picture_is_converted_row_by_row) {
    // A picture stored bottom-up: the first row in memory is the last one
    // shown, strides are negative.
    const int w = 16, h = 8;
    test_picture pic(w, h, AV_PIX_FMT_YUV420P, 16);
    // Memory row y holds 20 + y * 20, from 20 up to 160, so each row can be told from the others.
    for (int y = 0; y < h; ++y)
        std::fill_n(pic.data[0] + y * pic.linesize[0], w, static_cast<uint8_t>(20 + y * 20));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < h / 2; ++y)
            std::fill_n(pic.data[p] + y * pic.linesize[p], w / 2, uint8_t{128});
    // Each pointer is at the start of its plane's last row in memory; the negative stride then
    // walks back towards the first.
    const uint8_t* flipped[4] = {pic.data[0] + (h - 1) * pic.linesize[0],
                                 pic.data[1] + (h / 2 - 1) * pic.linesize[1],
                                 pic.data[2] + (h / 2 - 1) * pic.linesize[2], nullptr};
    const int flipped_size[4] = {-pic.linesize[0], -pic.linesize[1], -pic.linesize[2], 0};
    video_frame frame(w, h, flipped, flipped_size, AV_PIX_FMT_YUV420P, 0, 0);
    // The frame stores its rows top-down, not in the source's order.
    ASSERT_GT(frame.linesize(0), 0);
    // Shown row 0 is memory row 7, so 160 is expected first and 20 last.
    for (int y = 0; y < h; ++y)
        EXPECT_NEAR(sample(frame, 0, 3, y), 20 + (h - 1 - y) * 20, 1) << y;
}

TEST(video_frame, converts_on_several_threads_at_once) {
    // Each decode thread has its own converter; threads converting pictures
    // of different sizes must not disturb each other.
    auto worker = [](int size, std::atomic<int>* bad) {
        // Each thread builds its own source, so the failure counter is all that the workers share
        // here.
        test_picture pic(size, size / 2, AV_PIX_FMT_YUV422P, 16);
        fill_yuv422(pic);
        for (int i = 0; i < 40; ++i) {
            video_frame frame(size, size / 2, pic.data, pic.linesize, AV_PIX_FMT_YUV422P, i, i);
            const int w = frame.width(), h = frame.height();
            if (std::abs(sample(frame, 0, 1, 1) - 200) > 2 ||
                std::abs(sample(frame, 0, w - 2, h - 2) - 30) > 2 ||
                std::abs(sample(frame, 2, w / 2 - 1, h / 2 - 1) - 180) > 2)
                bad->fetch_add(1);
        }
    };
    std::atomic<int> bad{0};
    std::thread a(worker, 64, &bad), b(worker, 128, &bad), c(worker, 32, &bad);
    // All threads must be joined before the counter is read, and before their destructors run:
    // destroying a joinable std::thread ends the program.
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(audio_frame, starts_undecoded_with_an_aligned_inline_buffer) {
    auto* frame = new audio_frame(1500.0, 12000);
    EXPECT_DOUBLE_EQ(frame->timestamp(), 1500.0);
    EXPECT_EQ(frame->pts(), 12000);
    // -1 marks a frame without decoded data, which a size of 0 could not be told from.
    EXPECT_EQ(frame->size(), -1);
    EXPECT_EQ(frame->consumed(), 0);
    EXPECT_EQ(frame->capacity(), 288000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->samples()) % 16, 0u);
    // The buffer lies inside the frame: one allocation per frame.
    const auto* begin = reinterpret_cast<const uint8_t*>(frame);
    EXPECT_GE(frame->samples(), begin);
    EXPECT_LE(frame->samples() + frame->capacity(), begin + sizeof(audio_frame));
    // Writing the last byte shows that the full capacity is usable.
    frame->samples()[frame->capacity() - 1] = 1;
    frame->set_size(4096);
    frame->set_consumed(1024);
    EXPECT_EQ(frame->size(), 4096);
    EXPECT_EQ(frame->consumed(), 1024);
    av_frame* base = frame;
    EXPECT_DOUBLE_EQ(base->timestamp(), 1500.0);
    // Deleting through the base pointer requires av_frame to have a virtual destructor.
    delete base;
}

} // namespace
