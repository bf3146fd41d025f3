// Decoded frames that travel through the media pipeline.
//
// Threading: a frame is used by one thread at a time; it changes hands with a
// frame event or through a frame_queue. The swscale context a conversion needs
// is kept per thread, so frames may be built on several decode threads at once.
//
// Ownership: a video frame holds its planes as a reference-counted picture
// (an AVFrame): its own planes, or a reference to a decoder's picture, which
// it shares until it is drawn on (see make_writable). An audio frame owns its
// inline sample buffer. Whoever receives a frame in a frame event owns it and
// deletes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVBufferRef;
struct AVFrame;
struct SDL_Surface;
struct SDL_Rect;

// Abstract base of decoded frames.
class av_frame {
public:
    virtual ~av_frame() = default;
    // Milliseconds since the start of the movie.
    virtual double timestamp() const = 0;
};

// The pipeline's picture format: planar YUV 4:2:0, 8 bits per sample.
constexpr AVPixelFormat VIDEO_FRAME_PIXEL_FORMAT = AV_PIX_FMT_YUV420P;

// What was drawn onto a picture that a decoder still refers to, kept beside
// it: the rectangles drawn in (whole 2x2 blocks, not overlapping), each with
// its planes as drawn. The picture itself is copied once, when it is read,
// and the patches pasted into the copy; so the thread that draws copies only
// what it draws in, and the whole copy may be made on another thread.
class picture_patches {
public:
    bool empty() const { return list_.empty(); }
    // A new picture of planes of its own (the strides of
    // video_frame::encoder_strides) holding shared (a 4:2:0 picture of the
    // pipeline's format, which is not changed) with the patches pasted in,
    // and shared's properties. Null when there is no memory or shared is not
    // such a picture.
    AVFrame* apply(const AVFrame* shared) const;

private:
    friend class video_frame;
    struct patch {
        int32_t x = 0, y = 0, w = 0, h = 0; // luma rectangle, x and y even
        int32_t cw = 0, ch = 0;             // chroma columns and rows
        std::vector<uint8_t> luma, cb, cr;  // rows of w and cw bytes
        // Copies the patch into planes whose first sample lies at (ox, oy)
        // of the picture (ox and oy even).
        void paste(uint8_t* const* planes, const int32_t* strides, int32_t ox, int32_t oy) const;
    };
    // Into a whole picture's planes.
    void paste(uint8_t* const* planes, const int32_t* strides) const;
    std::vector<patch> list_;
};

class video_frame : public av_frame {
public:
    // Copies a decoded picture in the pipeline's format, or converts any other
    // format with swscale (bicubic, same size). data and linesize are a
    // decoder's picture (arrays of at least four entries, as in AVFrame). source is the
    // decoder's picture, kept only for the event that delivers this frame.
    // A conversion that cannot be set up is fatal (video_frame, 212, code 3).
    video_frame(int32_t width, int32_t height, const uint8_t* const* data, const int* linesize,
                AVPixelFormat pixel_format, double timestamp_ms, int64_t dts,
                const AVFrame* source = nullptr);
    // A decoder's picture by reference, without copying it: its buffers are
    // shared with the decoder (and later with an encoder) until the first
    // write (make_writable). A picture in another format, or stored
    // bottom-up, is converted (copied) as above.
    video_frame(const AVFrame* picture, double timestamp_ms, int64_t dts);
    // A black picture of the given size (generated pictures, tests).
    video_frame(int32_t width, int32_t height, double timestamp_ms, int64_t dts);
    ~video_frame() override;
    video_frame(const video_frame&) = delete;
    video_frame& operator=(const video_frame&) = delete;

    double timestamp() const override { return timestamp_ms_; }

    // A plane to write into: the picture is made writable first.
    uint8_t* data(int i) {
        make_writable();
        return i >= 0 && i < 4 ? data_[i] : nullptr;
    }
    const uint8_t* data(int i) const {
        settle();
        return i >= 0 && i < 4 ? data_[i] : nullptr;
    }
    int32_t linesize(int i) const {
        settle();
        return i >= 0 && i < 4 ? linesize_[i] : 0;
    }
    // The four plane pointers / strides (the fourth is always null / 0), in
    // the form converters take.
    const uint8_t* const* planes() const {
        settle();
        return data_;
    }
    const int32_t* linesizes() const {
        settle();
        return linesize_;
    }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int64_t dts() const { return dts_; }
    const AVFrame* source() const { return source_; }
    uint8_t overlay_drawn() const { return overlay_drawn_; }
    // The picture as FFmpeg takes it (format, size, planes, reference-counted
    // buffers), for an encoder to reference rather than copy.
    const AVFrame* picture() const {
        settle();
        return picture_;
    }
    // For a group encoder, which makes the copy on its worker: the picture
    // as it is (a decoder's, when drawing left it shared) and what was drawn
    // on it (null when nothing is pending; picture_patches::apply puts the
    // two together). The frame is left with its picture undrawn.
    const AVFrame* unsettled_picture() const { return picture_; }
    std::unique_ptr<picture_patches> take_patches();
    // Before writing into the planes: a picture shared with a decoder (which
    // predicts the next pictures from it) is copied into buffers of this
    // frame's own, once; an unshared one is written in place. False when
    // the copy could not be made (the planes stay shared and unchanged).
    bool make_writable();
    // Whether the planes are this frame's alone (writes touch nothing else)
    // and hold everything drawn.
    bool writable() const;
    // The strides of the planes a frame allocates for a picture of that
    // width (its own, a copy for drawing, a conversion): those of the MPEG-4
    // encoder's own pictures, so that it codes the planes in place instead
    // of copying them (it does so for pictures whose size is a multiple of
    // 16, from its second picture on).
    static void encoder_strides(int32_t width, int32_t* luma, int32_t* chroma);
    // A plane of that many bytes from the pools the frames' own planes come
    // from (padded behind its end like theirs), for a decoder that decodes
    // into planes of the encoder's strides. Null when out of memory.
    static AVBufferRef* pooled_plane(size_t bytes);

    // Draws the rectangle (sx, sy, w, h) of a 32-bit picture whose bytes are
    // R, G, B, A at (x, y); convert first turns the picture into that layout
    // (a picture that is not 32 bits per pixel is always converted). Nothing is
    // drawn when the rectangle would pass the right edge or the position lies
    // outside the frame; rows past the bottom edge are clipped. Returns whether
    // the picture was drawn (overlay_drawn is then 1).
    bool blend_surface(SDL_Surface* picture, int32_t x, int32_t y, const SDL_Rect* source_rect,
                       bool convert);
    // The whole picture, without conversion.
    bool blend_surface(SDL_Surface* picture, int32_t x, int32_t y);

private:
    void allocate_planes();
    // Copies a shared picture into planes of this frame's own (patches
    // pending stay pending). False when there is no memory.
    bool copy_planes();
    // Pastes pending patches into a copy of the picture; no memory is fatal.
    void settle() const;
    // The part of the rows drawn at (x, y), w wide, that lands in planes
    // whose first sample lies at (ox, oy) (even) of the picture.
    static void blend_rows(uint8_t* const* planes, const int32_t* strides, int32_t ox, int32_t oy,
                           const uint8_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t w,
                           int32_t rows);
    // The patch to draw rows of w at (x, y) into (rows > 0, w > 0): one
    // holding them already, or a new one covering them and the patches they
    // overlap, made from the picture and those patches.
    picture_patches::patch* patch_for(int32_t x, int32_t y, int32_t w, int32_t rows);
    // Makes picture_ with planes of ours (of plane_bytes_) as its buffers:
    // the three given (taken over), else fresh ones from the pools.
    void wrap_planes(AVBufferRef** buffers = nullptr);
    // data_ and linesize_ from picture_.
    void take_planes();
    // Converts (or copies) a picture into planes of this frame's own.
    void convert(const uint8_t* const* data, const int* linesize, AVPixelFormat pixel_format);

    AVFrame* picture_ = nullptr;
    uint8_t* data_[4] = {};
    int32_t linesize_[4] = {};
    size_t plane_bytes_[3] = {}; // rows x stride, without the padding behind
    int32_t width_ = 0;
    int32_t height_ = 0;
    double timestamp_ms_ = 0;
    int64_t dts_ = 0;
    const AVFrame* source_ = nullptr;
    uint8_t overlay_drawn_ = 0;
    std::unique_ptr<picture_patches> patches_;
};

class audio_frame : public av_frame {
public:
    static constexpr int32_t CAPACITY = 288000;

    audio_frame(double timestamp_ms, int64_t pts) : timestamp_ms_(timestamp_ms), pts_(pts) {}

    double timestamp() const override { return timestamp_ms_; }
    int64_t pts() const { return pts_; }
    int32_t capacity() const { return CAPACITY; }
    // Bytes of valid samples; -1 until decoded.
    int32_t size() const { return size_; }
    void set_size(int32_t size) { size_ = size; }
    // Bytes already played.
    int32_t consumed() const { return consumed_; }
    void set_consumed(int32_t consumed) { consumed_ = consumed; }
    // Interleaved signed 16-bit samples in the movie's channel count and rate.
    uint8_t* samples() { return samples_; }
    const uint8_t* samples() const { return samples_; }

private:
    double timestamp_ms_;
    int64_t pts_;
    alignas(16) uint8_t samples_[CAPACITY];
    int32_t size_ = -1;
    int32_t consumed_ = 0;
};
