// rgb_scaler: scales decoded pictures (any pixel format, any size) to packed
// 24-bit RGB of a chosen size: the pixels a still, a thumbnail or the
// preview window shows. Stills and screenshots are scaled bicubic, once
// each; the preview player scales every picture of a playing movie and
// takes bilinear filtering (quality::preview), which costs a third of
// bicubic on a 1080p movie and looks the same at a preview's size.
//
// swscale's vector code stores whole blocks, so it writes past the end of a
// row whose length is not a multiple of its block (a picture 1080 or 568
// pixels wide ends 8 to 16 bytes past a buffer of exactly width x height x 3).
// The scaler therefore never lets swscale write into the caller's buffer: it
// scales into a picture of its own from av_frame_get_buffer (aligned rows,
// padded rows and height) and copies the rows out without their padding.
//
// Threading: one thread at a time. Ownership: the scaler owns its conversion
// context and its picture, both kept while the sizes and formats stay.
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
    bool ensure_picture(int32_t width, int32_t height);

    quality quality_;
    SwsContext* context_ = nullptr;
    AVFrame* picture_ = nullptr;
};
