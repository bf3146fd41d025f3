#include "rgb_scaler.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

rgb_scaler::~rgb_scaler() {
    av_frame_free(&picture_);
    sws_freeContext(context_);
}

bool rgb_scaler::ensure_picture(int32_t width, int32_t height) {
    if (picture_ && picture_->width == width && picture_->height == height)
        return true;
    av_frame_free(&picture_);
    picture_ = av_frame_alloc();
    if (!picture_)
        return false;
    picture_->format = AV_PIX_FMT_RGB24;
    picture_->width = width;
    picture_->height = height;
    // Alignment 0: the library picks what its vector code needs on this
    // processor, and pads the rows and the height for it.
    if (av_frame_get_buffer(picture_, 0) < 0) {
        av_frame_free(&picture_);
        return false;
    }
    return true;
}

bool rgb_scaler::scale(const uint8_t* const* data, const int* linesize, int32_t width,
                       int32_t height, AVPixelFormat format, int32_t out_width, int32_t out_height,
                       std::vector<uint8_t>* out) {
    if (!data || !linesize || !out || width <= 0 || height <= 0 || out_width <= 0 ||
        out_height <= 0)
        return false;
    const int filter = quality_ == quality::preview ? SWS_BILINEAR : SWS_BICUBIC;
    // The cached context is kept as long as sizes, formats and filter stay.
    context_ = sws_getCachedContext(context_, width, height, format, out_width, out_height,
                                    AV_PIX_FMT_RGB24, filter, nullptr, nullptr, nullptr);
    if (!context_ || !ensure_picture(out_width, out_height))
        return false;
    if (sws_scale(context_, data, linesize, 0, height, picture_->data, picture_->linesize) <= 0)
        return false;
    const size_t row = size_t(out_width) * 3;
    out->resize(row * size_t(out_height));
    const uint8_t* src = picture_->data[0];
    for (int32_t y = 0; y < out_height; ++y)
        std::memcpy(out->data() + row * size_t(y), src + ptrdiff_t(y) * picture_->linesize[0], row);
    return true;
}
