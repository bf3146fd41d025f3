/*
 * Turns a stream's display matrix into a clockwise angle, and turns decoded pictures by such an
 * angle. The caller gets the angle from stream_display_rotation and passes it to upright with each
 * picture. There plane_steps decides whether the planes can be turned as they are or the picture
 * must first be converted, and turn_plane then moves the samples of one plane at a time. The
 * rotator keeps its two frames and the converter between calls, so a returned picture lasts only
 * until the next call that turns one.
 */
#include "picture_rotation.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Rows and columns are turned in tiles of this many samples a side, so that
// both the rows read and the rows written stay in the cache.
constexpr int32_t k_tile = 32;

// Bytes of one sample of each plane; false when the format's planes are not
// whole-byte samples (palettes, bit streams, hardware pictures).
bool plane_steps(const AVPixFmtDescriptor* d, int steps[4], int* planes) {
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    *planes = 0;
    // A step of 0 marks a plane in which no component has been seen yet.
    std::memset(steps, 0, 4 * sizeof(int));
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.step <= 0 || comp.plane < 0 || comp.plane > 3)
            return false;
        // Components that share a plane must agree on the step, because the plane is moved in
        // units of it. In NV12 both chroma components have step 2 and move as a pair; in packed
        // YUYV luma has step 2 and chroma 4, so the format is refused.
        if (steps[comp.plane] != 0 && steps[comp.plane] != comp.step)
            return false;
        steps[comp.plane] = comp.step;
        *planes = std::max(*planes, comp.plane + 1);
    }
    return *planes > 0;
}

// dst (dw x dh samples of `step` bytes) from src (sw x sh) turned clockwise.
void turn_plane(const uint8_t* src, int src_pitch, int sw, int sh, uint8_t* dst, int dst_pitch,
                int step, int32_t rotation) {
    const int dw = rotation == 180 ? sw : sh;
    const int dh = rotation == 180 ? sh : sw;
    for (int ty = 0; ty < dh; ty += k_tile)
        for (int tx = 0; tx < dw; tx += k_tile)
            for (int y = ty; y < std::min(dh, ty + k_tile); ++y) {
                // Offsets are formed in pointer width, so a large plane does not overflow int and
                // a negative pitch walks backwards through memory.
                uint8_t* out = dst + ptrdiff_t(y) * dst_pitch;
                for (int x = tx; x < std::min(dw, tx + k_tile); ++x) {
                    int ix, iy;
                    // Goes from each target sample back to its source. For a 4 x 2 source, target
                    // (0, 0) reads source (0, 1), the bottom left, at 90 degrees; (3, 0), the top
                    // right, at 270; and (3, 1), the bottom right, at 180.
                    if (rotation == 90) {
                        ix = y;
                        iy = sh - 1 - x;
                    } else if (rotation == 270) {
                        ix = sw - 1 - y;
                        iy = x;
                    } else {
                        ix = sw - 1 - x;
                        iy = sh - 1 - y;
                    }
                    const uint8_t* in = src + ptrdiff_t(iy) * src_pitch + ptrdiff_t(ix) * step;
                    if (step == 1)
                        out[x] = *in;
                    else
                        std::memcpy(out + ptrdiff_t(x) * step, in, size_t(step));
                }
            }
}

} // namespace

int32_t stream_display_rotation(const AVStream* stream) {
    if (!stream)
        return 0;
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return 0;
    int32_t m[9];
    // The side data is plain bytes, so it is copied rather than read through an int32_t pointer.
    // The products in the mirror test below are 64-bit because two fixed-point entries can
    // overflow 32 bits.
    std::memcpy(m, data, sizeof m);
    // A mirrored picture is no rotation.
    if (int64_t(m[0]) * m[4] - int64_t(m[1]) * m[3] < 0)
        return 0;
    const double ccw = av_display_rotation_get(m);
    // FFmpeg gives NaN for a matrix whose scale is zero, which has no angle.
    if (std::isnan(ccw))
        return 0;
    // The matrix gives the turn counterclockwise; pictures are turned
    // clockwise by its opposite.
    const double cw = -ccw;
    // The nearest quarter turn is taken if the angle is within half a degree of it: 90.4 counts as
    // 90, while 91 gives 0.
    const long quarters = std::lround(cw / 90.0);
    if (std::abs(cw - 90.0 * quarters) > 0.5)
        return 0;
    // The remainder of a negative number is negative in C++, hence the added 4: a turn of 90
    // counterclockwise has quarters = -1, then 3, which gives 270.
    return static_cast<int32_t>(((quarters % 4) + 4) % 4 * 90);
}

picture_rotator::picture_rotator() = default;

picture_rotator::~picture_rotator() {
    // Both free functions accept null, so a rotator that turned nothing needs no special case.
    av_frame_free(&turned_);
    av_frame_free(&converted_);
    sws_freeContext(converter_);
}

const AVFrame* picture_rotator::upright(const AVFrame* picture, int32_t rotation) {
    if (!picture)
        return nullptr;
    if (rotation != 90 && rotation != 180 && rotation != 270)
        return picture;
    const AVFrame* source = picture;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    int steps[4];
    int planes = 0;
    const bool quarter = rotation != 180;
    // A half turn keeps the sides, so unequal chroma subsampling matters only for quarter turns.
    // An unknown format has a null d, which plane_steps refuses before d is read here.
    if (!plane_steps(d, steps, &planes) || (quarter && d->log2_chroma_w != d->log2_chroma_h)) {
        // Turned, 4:2:2 chroma would be 4:4:0: the picture is converted to
        // the pipeline's 4:2:0 first.
        converter_ =
            sws_getCachedContext(converter_, picture->width, picture->height,
                                 AVPixelFormat(picture->format), picture->width, picture->height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!converter_)
            return nullptr;
        if (!converted_)
            converted_ = av_frame_alloc();
        av_frame_unref(converted_);
        converted_->format = AV_PIX_FMT_YUV420P;
        converted_->width = picture->width;
        converted_->height = picture->height;
        if (!converted_ || av_frame_get_buffer(converted_, 0) < 0)
            return nullptr;
        sws_scale(converter_, picture->data, picture->linesize, 0, picture->height,
                  converted_->data, converted_->linesize);
        av_frame_copy_props(converted_, picture);
        source = converted_;
        // From here on the descriptor, steps and plane count must describe the converted picture,
        // not the one passed in.
        d = av_pix_fmt_desc_get(AV_PIX_FMT_YUV420P);
        plane_steps(d, steps, &planes);
    }
    if (!turned_)
        turned_ = av_frame_alloc();
    if (!turned_)
        return nullptr;
    // Drops the previous result's buffers, which is what ends the life of the picture returned
    // before. av_frame_get_buffer expects a frame without buffers whose format and sides are
    // already set.
    av_frame_unref(turned_);
    turned_->format = source->format;
    turned_->width = quarter ? source->height : source->width;
    turned_->height = quarter ? source->width : source->height;
    if (av_frame_get_buffer(turned_, 0) < 0)
        return nullptr;
    for (int p = 0; p < planes; ++p) {
        // The chroma planes are subsampled, the luma and alpha planes not.
        const bool chroma = p == 1 || p == 2;
        // Rounded up, so that an odd side keeps its last chroma sample: a height of 1081 has 541
        // chroma rows in 4:2:0. For formats such as planar RGB the shifts are 0 and the planes
        // keep their full size.
        const int sw = chroma ? AV_CEIL_RSHIFT(source->width, d->log2_chroma_w) : source->width;
        const int sh = chroma ? AV_CEIL_RSHIFT(source->height, d->log2_chroma_h) : source->height;
        turn_plane(source->data[p], source->linesize[p], sw, sh, turned_->data[p],
                   turned_->linesize[p], steps[p], rotation);
    }
    av_frame_copy_props(turned_, source);
    // A quarter turn also lays the pixels on their side, so 4:3 becomes 3:4. This has to follow
    // the copying of the properties, which would overwrite it; an unknown ratio, with 0 on top,
    // stays as it is.
    if (quarter && turned_->sample_aspect_ratio.num > 0)
        turned_->sample_aspect_ratio =
            AVRational{source->sample_aspect_ratio.den, source->sample_aspect_ratio.num};
    return turned_;
}
