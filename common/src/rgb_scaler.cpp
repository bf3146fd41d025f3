/*
 * Scales a picture of a given pixel format to tightly packed RGB24 rows in a vector. The contexts
 * and the intermediate frames are kept between calls and rebuilt when a size or format changes.
 * Preview quality resizes in a planar format first and converts the colours afterwards; otherwise
 * a single bicubic pass does both.
 */
#include "rgb_scaler.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

rgb_scaler::~rgb_scaler() {
    av_frame_free(&picture_);
    av_frame_free(&planar_picture_);
    sws_freeContext(context_);
    sws_freeContext(planar_);
}

bool rgb_scaler::ensure_picture(AVFrame** picture, AVPixelFormat format, int32_t width,
                                int32_t height) {
    AVFrame* p = *picture;
    if (p && p->width == width && p->height == height && p->format == format)
        return true;
    // Freeing also sets the caller's pointer to null, so a failure below leaves no stale frame and
    // the next call starts afresh.
    av_frame_free(picture);
    p = av_frame_alloc();
    if (!p)
        return false;
    p->format = format;
    p->width = width;
    p->height = height;
    // Alignment 0: the library picks what its vector code needs on this
    // processor, and pads the rows and the height for it.
    if (av_frame_get_buffer(p, 0) < 0) {
        av_frame_free(&p);
        return false;
    }
    *picture = p;
    return true;
}

bool rgb_scaler::scale(const uint8_t* const* data, const int* linesize, int32_t width,
                       int32_t height, AVPixelFormat format, int32_t out_width, int32_t out_height,
                       std::vector<uint8_t>* out) {
    if (!data || !linesize || !out || width <= 0 || height <= 0 || out_width <= 0 ||
        out_height <= 0)
        return false;
    // The cached contexts are kept as long as sizes and formats stay.
    const bool two_steps =
        quality_ == quality::preview && (width != out_width || height != out_height);
    // For 1920x1080 to 640x360, the first pass makes a 640x360 YUV 4:2:0 picture and the second
    // only converts its colours.
    if (two_steps) {
        // The call may free the context passed in and return another, so the result has to replace
        // the stored pointer.
        planar_ = sws_getCachedContext(planar_, width, height, format, out_width, out_height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!planar_ ||
            !ensure_picture(&planar_picture_, AV_PIX_FMT_YUV420P, out_width, out_height))
            return false;
        if (sws_scale(planar_, data, linesize, 0, height, planar_picture_->data,
                      planar_picture_->linesize) <= 0)
            return false;
        // From here the planar picture stands in for the source, and the code below serves both
        // paths.
        data = planar_picture_->data;
        linesize = planar_picture_->linesize;
        format = AV_PIX_FMT_YUV420P;
        width = out_width;
        height = out_height;
    }
    const int filter = quality_ == quality::preview ? SWS_BILINEAR : SWS_BICUBIC;
    context_ = sws_getCachedContext(context_, width, height, format, out_width, out_height,
                                    AV_PIX_FMT_RGB24, filter, nullptr, nullptr, nullptr);
    if (!context_ || !ensure_picture(&picture_, AV_PIX_FMT_RGB24, out_width, out_height))
        return false;
    if (sws_scale(context_, data, linesize, 0, height, picture_->data, picture_->linesize) <= 0)
        return false;
    // Rows are copied one at a time because the frame's may be padded: a width of 101 needs 303
    // bytes, while linesize can be larger. The output holds no padding.
    const size_t row = size_t(out_width) * 3;
    out->resize(row * size_t(out_height));
    const uint8_t* src = picture_->data[0];
    for (int32_t y = 0; y < out_height; ++y)
        std::memcpy(out->data() + row * size_t(y), src + ptrdiff_t(y) * picture_->linesize[0], row);
    return true;
}
