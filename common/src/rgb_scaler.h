// rgb_scaler: scales decoded pictures (any pixel format, any size) to packed
// 24-bit RGB of a chosen size: the pixels a still, a thumbnail or the
// preview window shows.
//
// Stills and screenshots (quality::still) are scaled bicubic in one step,
// once each. The preview player scales every picture of a playing movie
// (quality::preview), so it takes the cheaper way that looks the same at a
// preview's size: bilinear, and in two steps, the planar 4:2:0 picture
// scaled to the window's size first and then turned into RGB without
// scaling. swscale scales planar pictures and converts them unscaled with
// vector code, but writes scaled packed RGB with plain code: on 1080p
// pictures to 1280 x 720 the two steps take about 2 ms against 5 to 6 ms for
// bilinear in one step, 3.5 to 4.5 ms for fast bilinear and 7 to 8.5 ms for
// bicubic, and differ less from bicubic (PSNR 43 dB) than fast bilinear
// does (41 dB) (player_bench, BM_PreviewFilters).
//
// swscale's vector code stores whole blocks, so it writes past the end of a
// row whose length is not a multiple of its block (a picture 1080 or 568
// pixels wide ends 8 to 16 bytes past a buffer of exactly width x height x 3).
// The scaler therefore never lets swscale write into the caller's buffer: it
// scales into a picture of its own from av_frame_get_buffer (aligned rows,
// padded rows and height) and copies the rows out without their padding.
//
// Threading: one thread at a time. Ownership: the scaler owns its conversion
// contexts and its pictures, all kept while the sizes and formats stay.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

class rgb_scaler {
public:
    enum class quality {
        still,   // bicubic: pictures scaled once and kept
        preview, // bilinear: every picture of a playing movie
    };

    explicit rgb_scaler(quality q = quality::still) : quality_(q) {}
    ~rgb_scaler();
    rgb_scaler(const rgb_scaler&) = delete;
    rgb_scaler& operator=(const rgb_scaler&) = delete;

    // Scales the picture (planes and strides as in AVFrame, at least four
    // entries each) to out_width x out_height and stores it in *out as rows
    // of out_width * 3 bytes, top to bottom, nothing between them (out is
    // resized to exactly that). False, with *out unchanged, when a size is
    // not positive or the conversion cannot be set up.
    bool scale(const uint8_t* const* data, const int* linesize, int32_t width, int32_t height,
               AVPixelFormat format, int32_t out_width, int32_t out_height,
               std::vector<uint8_t>* out);

private:
    static bool ensure_picture(AVFrame** picture, AVPixelFormat format, int32_t width,
                               int32_t height);

    quality quality_;
    SwsContext* context_ = nullptr;     // to RGB (unscaled after a planar step)
    SwsContext* planar_ = nullptr;      // preview: the scaling step, 4:2:0 to 4:2:0
    AVFrame* picture_ = nullptr;        // RGB
    AVFrame* planar_picture_ = nullptr; // preview: the scaled 4:2:0 picture
};
