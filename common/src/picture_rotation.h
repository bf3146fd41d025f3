// picture_rotation: movies filmed with a phone held upright are stored on
// their side, with a display matrix (the stream's AV_PKT_DATA_DISPLAYMATRIX
// side data) saying how to turn them for showing. Every consumer of decoded
// pictures (the movie provider, and so renders, the preview and trplay; the
// catalogue's stills) turns them upright right after decoding, here, so that
// the whole program sees one upright picture of the upright size and the
// layout of a render is chosen for that size. A render's output is written
// upright and carries no display matrix.
//
// Quarter turns (90, 180, 270 degrees) are turned; any other angle, and a
// matrix that also mirrors the picture, is left as it is (the picture is
// shown as stored).
//
// Threading: a picture_rotator belongs to one thread at a time.
// Ownership: the rotator owns its converter and the picture it returns,
// which is valid until its next call.
#pragma once

#include <cstdint>

struct AVFrame;
struct AVStream;
struct SwsContext;

// How far clockwise the stream's pictures are turned for showing: 0, 90,
// 180 or 270; 0 without a display matrix or for an angle that is not a
// quarter turn.
int32_t stream_display_rotation(const AVStream* stream);

// The upright size of a stored width x height picture turned by rotation.
inline void upright_size(int32_t rotation, int32_t* width, int32_t* height) {
    if (rotation == 90 || rotation == 270) {
        const int32_t w = *width;
        *width = *height;
        *height = w;
    }
}

class picture_rotator {
public:
    picture_rotator();
    ~picture_rotator();
    picture_rotator(const picture_rotator&) = delete;
    picture_rotator& operator=(const picture_rotator&) = delete;

    // The decoded picture turned clockwise by rotation (90, 180 or 270), in
    // the decoder's own pixel format when its planes can be turned sample by
    // sample (chroma subsampled alike both ways), else converted to planar
    // YUV 4:2:0 first. Timestamps and properties are copied. The picture
    // itself for rotation 0, null when the turn cannot be made.
    const AVFrame* upright(const AVFrame* picture, int32_t rotation);

private:
    AVFrame* turned_ = nullptr;
    AVFrame* converted_ = nullptr;
    SwsContext* converter_ = nullptr;
};
