// video_probe: opens a movie just far enough to learn its length and picture
// size and to take still pictures from it, for the video catalogue's
// thumbnails and the upload's screenshot.
//
// The movie is read through "ufile:" like every movie of the program. The
// decoders of its first video stream and, when it has one, its first audio
// stream must open: a movie whose sound cannot be decoded cannot be edited
// or rendered either, so it is not offered.
//
// Threading: one probe belongs to one thread at a time. Ownership: the probe
// owns its demuxer, decoders and converter; stills are the caller's.
#pragma once

#include "picture_rotation.h"
#include "rgb_scaler.h"
#include "video_entry.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

class video_probe {
public:
    video_probe() = default;
    ~video_probe();
    video_probe(const video_probe&) = delete;
    video_probe& operator=(const video_probe&) = delete;

    // Opens the movie at `path` (a plain path; "ufile:" is added here).
    // False when the container, its stream information, a video stream or
    // one of the decoders cannot be had. A probe opens one movie once.
    bool open(const std::string& path);

    // Length in milliseconds (0 when unknown).
    double duration_ms() const { return duration_ms_; }
    int32_t width() const;
    int32_t height() const;
    // When the movie says it was recorded: its "creation_time" tag, in
    // seconds since the epoch; 0 when it carries none that can be read.
    int64_t creation_time() const;

    // The first key frame at or after the key frame preceding `time_ms`
    // (clamped to 0..duration), as 24-bit RGB at full size; none when the
    // movie runs out of packets first. *frame_ms (optional) receives the
    // picture's time in milliseconds.
    std::unique_ptr<rgb_image> still(double time_ms, double* frame_ms = nullptr) {
        return still(time_ms, 0, 0, frame_ms);
    }
    // The same picture scaled straight from the decoder's to at most
    // max_width x max_height (each side on its own: a side already within its
    // bound keeps the movie's size, a longer one is shrunk to the bound). A
    // bound of 0 leaves that side at full size.
    std::unique_ptr<rgb_image> still(double time_ms, int32_t max_width, int32_t max_height,
                                     double* frame_ms = nullptr);

    // Where the catalogue takes a movie's thumbnail: 5 s in, or 1 s before
    // the end of a shorter movie (clamped by still()).
    static double thumbnail_time_ms(double duration_ms);

private:
    double find_duration_ms();
    double end_time_ms();
    bool decode_key_frame(AVFrame* frame);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    rgb_scaler scaler_; // kept while the picture size stays
    // Stills are upright (picture_rotation.h), and so is the size.
    picture_rotator rotator_;
    int32_t rotation_ = 0;
    int video_index_ = -1;
    double duration_ms_ = 0;
};
