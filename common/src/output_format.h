// output_format: the kinds of movie a render can write, and each one's
// encoder settings.
//
//   camera       what the camera itself records: MPEG-4 video and mu-law
//                sound in QuickTime (".mov"); the default, set up by
//                ffmpeg_streamer itself.
//   mp4          for the web: H.264 (libx264, crf 20 unless asked otherwise,
//                preset veryfast, yuv420p) and AAC sound (128 kb/s at the
//                source's rate) in an ".mp4" whose index comes first
//                (faststart), so a browser starts playing before it has all.
//   overlay      for video editors: the overlay alone over a transparent
//                picture, ProRes 4444 with alpha (yuva444p10le) in ".mov".
//   overlay-png  the same as PNG pictures (rgba) in ".mov".
//
// The overlay formats have no sound and need no picture of the movie: only
// its pictures' times (ffmpeg_movie_provider's picture times).
//
// Threading: plain functions and values; an encoder or a sound_packer belongs
// to one thread at a time. Ownership: the caller frees the encoders made here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;

enum class output_format : int32_t {
    camera = 0,
    mp4 = 1,
    overlay = 2,
    overlay_png = 3,
};

inline constexpr output_format OUTPUT_FORMATS[] = {
    output_format::camera, output_format::mp4, output_format::overlay, output_format::overlay_png};

// The H.264 constant rate factor: libx264's range, and the default.
inline constexpr int OUTPUT_MP4_CRF_MIN = 0;
inline constexpr int OUTPUT_MP4_CRF_MAX = 51;
inline constexpr int OUTPUT_MP4_CRF_DEFAULT = 20;

// What a render writes: the format and, for mp4, its crf.
struct output_encoding {
    output_format format = output_format::camera;
    int crf = OUTPUT_MP4_CRF_DEFAULT;
};

// "camera", "mp4", "overlay", "overlay-png": the word the command line and
// the configuration use.
const char* output_format_name(output_format format);
// The word back; false (and *format unchanged) for anything else.
bool parse_output_format(std::string_view text, output_format* format);
// What the studio's choice shows.
const char* output_format_label(output_format format);
// The output file's extension, without the dot: "mp4" for mp4, "mov" else.
const char* output_format_extension(output_format format);
// Whether the format is the overlay alone (no picture of the movie, no sound).
bool output_format_is_overlay(output_format format);

// A crf for --quality: a whole number from OUTPUT_MP4_CRF_MIN to _MAX.
bool parse_output_crf(std::string_view text, int* crf);

// The mp4 format's encoders, opened; null when the codec is missing or
// refuses the settings. The video encoder takes VIDEO_FRAME_PIXEL_FORMAT
// pictures in the given time base; the sound encoder planar float sound.
// frame_rate is the source's (0/1 when unknown): x264 takes it for its rate
// control, where it would otherwise read the time base as one. sample_aspect
// is the pixels' shape (0/1: square).
AVCodecContext* open_mp4_video_encoder(int width, int height, AVRational time_base,
                                       AVRational frame_rate, int crf,
                                       AVRational sample_aspect = {0, 1});
AVCodecContext* open_mp4_sound_encoder(int sample_rate, int channels);
// The mp4 muxer's options (faststart); the caller frees the dictionary.
void mp4_muxer_options(AVDictionary** options);

// An overlay format's encoder for pictures of width x height in the given
// time base, opened; its picture format is overlay_pixel_format's. Each
// picture comes out as its own packet as soon as it went in (no frame
// threads), which lets a writer repeat a packet for a picture that did not
// change.
AVCodecContext* open_overlay_encoder(output_format format, int width, int height,
                                     AVRational time_base);
// AV_PIX_FMT_YUVA444P10LE for overlay, AV_PIX_FMT_RGBA for overlay-png.
int overlay_pixel_format(output_format format);

// Cuts interleaved signed 16-bit sound into the frames an encoder with a
// fixed frame size takes (AAC: 1024 samples), in its own sample format
// (planar float), timed in samples. Sound that arrives later than the
// samples so far end (a gap in the source) is preceded by silence, sound
// that overlaps them loses the overlapping part, so the sound stays in step
// with the pictures.
class sound_packer {
public:
    // Called with each full frame (and the last, shorter one at flush);
    // the frame is valid during the call only.
    using frame_sink = std::function<void(const AVFrame* frame)>;

    sound_packer(const AVCodecContext* encoder, frame_sink sink);
    ~sound_packer();
    sound_packer(const sound_packer&) = delete;
    sound_packer& operator=(const sound_packer&) = delete;

    // count samples (of all channels each) starting at pts (in samples).
    void push(const int16_t* samples, int count, int64_t pts);
    // Sends what is left as a shorter frame.
    void flush();

    // The gap longest filled with silence; a longer one restarts the timing.
    static constexpr int64_t max_gap_seconds = 10;

private:
    void append(const int16_t* samples, int count);
    void send(int count);

    frame_sink sink_;
    AVFrame* frame_ = nullptr;
    int channels_ = 0;
    int frame_size_ = 0;
    int rate_ = 0;
    int filled_ = 0;
    bool timed_ = false;
    int64_t next_pts_ = 0; // the pts of the next sample taken
};
