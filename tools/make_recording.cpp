// make-recording: writes a test recording laid out like the camera's.
//
//   make-recording OUT --seconds N [--size WxH] [--no-track] [--no-audio]
//                  [--video-timescale N] [--gop N] [--track FILE]
//
// --size takes WxH (even numbers), "small" (160x120, for tests) or "hd"
// (1280x720); the default is the camera's 848x480.
// QuickTime container, MPEG-4 Part 2 video at 30 frames a second with a key
// frame every second, PCM mu-law sound (8000 Hz, mono): a moving picture and a
// 440 Hz tone. The GPS track is a ride through a town, one RMC, GGA and GSA
// sentence a second: OUT ending in ".mov" carries it in a timed-text data
// track (one sample a second: two zero bytes, the NMEA text, a NUL), any other
// OUT (".trm") gets it as a ".gps" file beside it. --no-track leaves it out.
// --video-timescale sets the video track's time base to 1/N (default 1000,
// the camera's milliseconds). --gop N puts a key frame every N pictures
// instead of every second (phones and other cameras space them further).
// --track FILE takes the track's seconds from an NMEA file instead of the
// ride (a second from each RMC up to the next; a .mov gets one sample each),
// for tests of tracks with fix losses.
#include "subtitle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int k_fps = 30;
constexpr int k_audio_rate = 8000;
constexpr int k_audio_frame = 800; // 0.1 s of sound per encoder call

struct options {
    std::string out;
    int seconds = 0;
    int width = 848;
    int height = 480;
    bool track = true;
    bool audio = true;
    int video_timescale = 1000;
    int gop = k_fps;
    std::string track_file;
};

void usage() {
    std::fprintf(stderr, "usage: make-recording OUT --seconds N [--size WxH|small|hd] [--no-track] "
                         "[--no-audio] [--video-timescale N] [--gop N] [--track FILE]\n");
}

bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            o->seconds = std::atoi(argv[++i]);
        else if (a == "--size" && i + 1 < argc) {
            const std::string size = argv[++i];
            // "small" is the size tests use: quick to make and to decode.
            if (size == "small") {
                o->width = 160;
                o->height = 120;
            } else if (size == "hd") {
                o->width = 1280;
                o->height = 720;
            } else if (std::sscanf(size.c_str(), "%dx%d", &o->width, &o->height) != 2)
                return false;
        } else if (a == "--track" && i + 1 < argc) {
            o->track_file = argv[++i];
        } else if (a == "--no-track")
            o->track = false;
        else if (a == "--no-audio")
            o->audio = false;
        else if (a == "--video-timescale" && i + 1 < argc)
            o->video_timescale = std::atoi(argv[++i]);
        else if (a == "--gop" && i + 1 < argc)
            o->gop = std::atoi(argv[++i]);
        else if (!a.empty() && a[0] != '-' && o->out.empty())
            o->out = a;
        else
            return false;
    }
    return !o->out.empty() && o->seconds > 0 && o->width >= 16 && o->height >= 16 &&
           o->width % 2 == 0 && o->height % 2 == 0 && o->video_timescale > 0 &&
           o->video_timescale <= 65535 && o->gop > 0 && o->gop <= 600;
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// --- the ride -------------------------------------------------------------

std::string with_checksum(const std::string& body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

void degrees_minutes(double value, int degree_digits, char* out, size_t size) {
    const double a = std::fabs(value);
    const int d = static_cast<int>(a);
    const double m = (a - d) * 60.0;
    std::snprintf(out, size, "%0*d%07.4f", degree_digits, d % 1000, std::fmin(m, 59.9999));
}

// The ride, second by second: the three sentences of each.
struct ride {
    double lat = 47.376900, lon = 8.541700, heading = 80.0;
    std::string second(int s);
};

std::string ride::second(int s) {
    // Speed in km/h: away from a stop, a town ride between 20 and 45, a stop
    // at a crossing every 40 s.
    const int phase = (s + 12) % 40; // the recording starts under way
    double kmh =
        phase < 3 ? 0.0 : std::min(45.0, (phase - 3) * 6.0) * (0.8 + 0.2 * std::sin(s / 7.0));
    if (phase >= 36)
        kmh *= (40 - phase) / 4.0;
    heading = std::fmod(heading + 4.0 * std::sin(s / 11.0) + 360.0, 360.0);
    const double ms = kmh / 3.6;
    const double rad = heading * M_PI / 180.0;
    lat += ms * std::cos(rad) / 111320.0;
    lon += ms * std::sin(rad) / (111320.0 * std::cos(lat * M_PI / 180.0));
    const double altitude = 410.0 + 12.0 * std::sin(s / 50.0) + 0.1 * (s % 7);

    const int t = 9 * 3600 + 30 * 60 + s;
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.000", t / 3600 % 24, t / 60 % 60, t % 60);
    char la[48], lo[48];
    degrees_minutes(lat, 2, la, sizeof la);
    degrees_minutes(lon, 3, lo, sizeof lo);
    char body[160];
    std::string text;
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,N,%s,E,%.2f,%.2f,180524,,,A", time, la, lo,
                  kmh / 1.852, heading);
    text += with_checksum(body);
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,N,%s,E,1,%02d,0.9,%.1f,M,48.0,M,,", time, la, lo,
                  8 + s % 3, altitude);
    text += with_checksum(body);
    text += with_checksum("GPGSA,A,3,04,05,09,12,17,20,24,28,,,,,1.6,0.9,1.3");
    return text;
}

// --- the movie ------------------------------------------------------------

struct writer {
    AVFormatContext* oc = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    AVStream* tst = nullptr;
    AVPacket* pkt = nullptr;

    ~writer() {
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        av_packet_free(&pkt);
        if (oc && oc->pb)
            avio_closep(&oc->pb);
        avformat_free_context(oc);
    }

    // Sends a frame (null: the end) and writes what the encoder gives back.
    bool encode(AVCodecContext* enc, AVStream* st, const AVFrame* frame) {
        if (avcodec_send_frame(enc, frame) < 0)
            return false;
        for (;;) {
            const int ret = avcodec_receive_packet(enc, pkt);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return false;
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(oc, pkt) < 0)
                return false;
        }
    }
};

void draw_picture(AVFrame* f, int i) {
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < w; ++x)
            row[x] =
                static_cast<uint8_t>(16 + ((x + y + 4 * i) & 0x7F) + ((x / 32 + y / 32) & 1) * 40);
    }
    // A white box crossing the picture, one lap every few seconds.
    const int box = h / 6;
    const int bx = (i * 8) % (w - box),
              by = h / 2 - box / 2 + static_cast<int>((h / 4) * std::sin(i / 15.0));
    for (int y = by; y < by + box; ++y)
        std::memset(f->data[0] + y * f->linesize[0] + bx, 235, box);
    const uint8_t u = static_cast<uint8_t>(128 + 50 * std::sin(i / 30.0));
    const uint8_t v = static_cast<uint8_t>(128 + 50 * std::cos(i / 30.0));
    for (int y = 0; y < h / 2; ++y) {
        std::memset(f->data[1] + y * f->linesize[1], u, w / 2);
        std::memset(f->data[2] + y * f->linesize[2], v, w / 2);
    }
}

bool write_movie(const options& o, const std::vector<std::string>& track, bool text_track) {
    writer wr;
    const bool trm = ends_with(o.out, ".trm");
    if (avformat_alloc_output_context2(&wr.oc, nullptr, trm ? "mov" : nullptr, o.out.c_str()) < 0 ||
        !wr.oc) {
        std::fprintf(stderr, "make-recording: no container for %s\n", o.out.c_str());
        return false;
    }
    wr.pkt = av_packet_alloc();

    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    wr.venc = avcodec_alloc_context3(vcodec);
    wr.venc->width = o.width;
    wr.venc->height = o.height;
    wr.venc->pix_fmt = AV_PIX_FMT_YUV420P;
    wr.venc->time_base = AVRational{1, k_fps};
    wr.venc->framerate = AVRational{k_fps, 1};
    wr.venc->gop_size = o.gop; // a key frame every second unless told otherwise
    wr.venc->max_b_frames = 0;
    wr.venc->bit_rate = static_cast<int64_t>(o.width) * o.height * 6;
    wr.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(wr.venc, vcodec, nullptr) < 0)
        return false;
    wr.vst = avformat_new_stream(wr.oc, nullptr);
    wr.vst->time_base = AVRational{1, o.video_timescale};
    wr.vst->avg_frame_rate = AVRational{k_fps, 1};
    avcodec_parameters_from_context(wr.vst->codecpar, wr.venc);

    if (o.audio) {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW);
        wr.aenc = avcodec_alloc_context3(acodec);
        wr.aenc->sample_fmt = AV_SAMPLE_FMT_S16;
        wr.aenc->sample_rate = k_audio_rate;
        av_channel_layout_default(&wr.aenc->ch_layout, 1);
        wr.aenc->time_base = AVRational{1, k_audio_rate};
        if (avcodec_open2(wr.aenc, acodec, nullptr) < 0)
            return false;
        wr.ast = avformat_new_stream(wr.oc, nullptr);
        wr.ast->time_base = wr.aenc->time_base;
        avcodec_parameters_from_context(wr.ast->codecpar, wr.aenc);
    }
    if (text_track && !(wr.tst = subtitle_stream_create(wr.oc)))
        return false;

    if (avio_open(&wr.oc->pb, o.out.c_str(), AVIO_FLAG_WRITE) < 0) {
        std::fprintf(stderr, "make-recording: cannot write %s\n", o.out.c_str());
        return false;
    }
    AVDictionary* mux = nullptr;
    av_dict_set_int(&mux, "video_track_timescale", o.video_timescale, 0);
    const int header = avformat_write_header(wr.oc, &mux);
    av_dict_free(&mux);
    if (header < 0)
        return false;

    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    bool ok = picture && sound;
    if (ok) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = o.width;
        picture->height = o.height;
        ok = av_frame_get_buffer(picture, 0) >= 0;
    }
    if (ok && o.audio) {
        sound->format = AV_SAMPLE_FMT_S16;
        sound->sample_rate = k_audio_rate;
        av_channel_layout_default(&sound->ch_layout, 1);
        sound->nb_samples = k_audio_frame;
        ok = av_frame_get_buffer(sound, 0) >= 0;
    }

    // Interleave by time: each step writes whichever stream is behind.
    const int frames = o.seconds * k_fps;
    const int sound_frames = o.seconds * k_audio_rate / k_audio_frame;
    int vi = 0, ai = 0, ti = 0;
    while (ok && (vi < frames || (o.audio && ai < sound_frames) ||
                  (wr.tst && ti < static_cast<int>(track.size())))) {
        const double vt = vi < frames ? vi / static_cast<double>(k_fps) : 1e18;
        const double at = o.audio && ai < sound_frames
                              ? ai * k_audio_frame / static_cast<double>(k_audio_rate)
                              : 1e18;
        const double tt = wr.tst && ti < static_cast<int>(track.size()) ? ti : 1e18;
        if (tt <= vt && tt <= at) {
            const std::string& text = track[ti];
            std::vector<uint8_t> sample(text.size() + 3, 0);
            std::memcpy(sample.data() + 2, text.data(), text.size());
            av_packet_unref(wr.pkt);
            av_new_packet(wr.pkt, static_cast<int>(sample.size()));
            std::memcpy(wr.pkt->data, sample.data(), sample.size());
            wr.pkt->pts = wr.pkt->dts = static_cast<int64_t>(ti) * 1000;
            wr.pkt->duration = 1000;
            wr.pkt->flags |= AV_PKT_FLAG_KEY;
            wr.pkt->stream_index = wr.tst->index;
            av_packet_rescale_ts(wr.pkt, AVRational{1, 1000}, wr.tst->time_base);
            ok = av_interleaved_write_frame(wr.oc, wr.pkt) >= 0;
            ++ti;
        } else if (vt <= at) {
            ok = av_frame_make_writable(picture) >= 0;
            if (!ok)
                break;
            draw_picture(picture, vi);
            picture->pts = vi;
            ok = wr.encode(wr.venc, wr.vst, picture);
            ++vi;
        } else {
            ok = av_frame_make_writable(sound) >= 0;
            if (!ok)
                break;
            int16_t* s = reinterpret_cast<int16_t*>(sound->data[0]);
            for (int k = 0; k < k_audio_frame; ++k) {
                const double t = (ai * k_audio_frame + k) / static_cast<double>(k_audio_rate);
                s[k] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
            }
            sound->pts = static_cast<int64_t>(ai) * k_audio_frame;
            ok = wr.encode(wr.aenc, wr.ast, sound);
            ++ai;
        }
    }
    av_frame_free(&picture);
    av_frame_free(&sound);
    ok = ok && wr.encode(wr.venc, wr.vst, nullptr) &&
         (!o.audio || wr.encode(wr.aenc, wr.ast, nullptr));
    ok = ok && av_write_trailer(wr.oc) >= 0;
    return ok;
}

// The seconds of an NMEA file: from each line with an RMC up to the next.
bool read_seconds(const std::string& path, std::vector<std::string>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string text;
    char block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, n);
    std::fclose(f);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.size() > 6 && line.compare(3, 3, "RMC") == 0)
            out->emplace_back();
        if (!out->empty())
            out->back() += line;
        at = end;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) {
        usage();
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const bool mov = ends_with(o.out, ".mov");
    std::vector<std::string> track;
    if (o.track && !o.track_file.empty()) {
        if (!read_seconds(o.track_file, &track)) {
            std::fprintf(stderr, "make-recording: cannot read %s\n", o.track_file.c_str());
            return 1;
        }
    } else if (o.track) {
        ride r;
        for (int s = 0; s < o.seconds; ++s)
            track.push_back(r.second(s));
    }

    if (!write_movie(o, track, o.track && mov)) {
        std::fprintf(stderr, "make-recording: writing %s failed\n", o.out.c_str());
        std::remove(o.out.c_str());
        return 1;
    }
    if (o.track && !mov) {
        std::string gps = o.out;
        const size_t dot = gps.find_last_of('.');
        const size_t slash = gps.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            gps.resize(dot);
        gps += ".gps";
        FILE* f = std::fopen(gps.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "make-recording: cannot write %s\n", gps.c_str());
            return 1;
        }
        for (const std::string& second : track)
            std::fwrite(second.data(), 1, second.size(), f);
        if (std::fclose(f) != 0)
            return 1;
    }
    return 0;
}
