// Reads a movie back with libavformat (without our own I/O layer), for checks
// on what the streamer and the tools wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media_test {

// Reads movie files through FFmpeg's libraries and returns plain values that tests can compare.
// probe demuxes the whole file without decoding and files each packet under its stream, while
// decoded_pictures and picture_at run a video decoder, and picture_difference compares two luma
// planes that picture_at can supply. Each function that takes a path opens and closes its own
// contexts, so calls share no state. Failure to open shows in the result: ok is false, the count
// is -1 or the picture is empty.
struct probed_packet {
    int64_t pts = 0, dts = 0, duration = 0;
    bool key = false;
    std::vector<uint8_t> data;
};

struct probed_stream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    // Unit in seconds of this stream's duration and of its packets' pts, dts and duration; streams
    // of one movie may differ in it.
    AVRational time_base{0, 1};
    int64_t duration = 0;
    int width = 0, height = 0, sample_rate = 0, channels = 0;
    std::vector<probed_packet> packets;

    // Seconds from the first packet's start to the last packet's end.
    double span_s() const {
        if (packets.empty())
            return 0;
        // Packets come in decoding order, where reordered pictures make pts jump back, so the
        // smallest start and largest end are searched for. With a time base of 1/1000 and pts 0,
        // 80, 40, each lasting 40, the span is 120 units, or 0.12 s.
        int64_t first = packets.front().pts, last = packets.front().pts + packets.front().duration;
        for (const probed_packet& p : packets) {
            first = std::min(first, p.pts);
            last = std::max(last, p.pts + p.duration);
        }
        return static_cast<double>(last - first) * av_q2d(time_base);
    }
    // Takes the first packet in reading order, which need not have the smallest pts. Without
    // packets it gives -1.
    double first_pts_s() const {
        return packets.empty() ? -1 : static_cast<double>(packets.front().pts) * av_q2d(time_base);
    }
};

struct probed_movie {
    // Set only after the packet loop has finished and everything is closed.
    bool ok = false;
    std::string format;
    std::vector<probed_stream> streams;

    // The result points into streams, so it is valid only while this movie lives and the vector is
    // unchanged. It is null when no stream has the type.
    const probed_stream* of_type(AVMediaType type) const {
        for (const probed_stream& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

inline probed_movie probe(const std::string& path) {
    probed_movie m;
    // Must start as null so that avformat_open_input allocates the context. That call frees it on
    // failure, which is why the first return needs no close, unlike the second.
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return m;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return m;
    }
    m.format = fmt->iformat->name;
    // Adds one entry for each of the file's streams in the same order, so that a packet's
    // stream_index can index m.streams directly below.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        probed_stream ps;
        ps.type = st->codecpar->codec_type;
        ps.codec = st->codecpar->codec_id;
        ps.time_base = st->time_base;
        ps.duration = st->duration;
        ps.width = st->codecpar->width;
        ps.height = st->codecpar->height;
        ps.sample_rate = st->codecpar->sample_rate;
        ps.channels = st->codecpar->ch_layout.nb_channels;
        m.streams.push_back(ps);
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        probed_packet pp;
        pp.pts = pkt->pts;
        pp.dts = pkt->dts;
        pp.duration = pkt->duration;
        pp.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        // The bytes are copied because av_packet_unref lets go of the packet's buffer before the
        // next read.
        pp.data.assign(pkt->data, pkt->data + pkt->size);
        m.streams[pkt->stream_index].packets.push_back(std::move(pp));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    m.ok = true;
    return m;
}

// Decodes the first video stream completely; the number of pictures, or -1
// when the stream cannot be decoded.
inline int decoded_pictures(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    // Stays -1 until a decoder is open, which tells an undecodable stream from one that decodes to
    // 0 pictures.
    int count = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        // Takes the video stream libavformat rates best, which need not be the first if the file
        // has several. A negative index leaves codec and dec null, and the decoding block is
        // skipped.
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
        AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) >= 0 &&
            avcodec_open2(dec, codec, nullptr) >= 0) {
            count = 0;
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            bool failed = false;
            // Takes out all the frames that are ready, since one packet may yield none or several.
            // Emptying the decoder after each send also leaves it able to accept the next packet.
            auto drain = [&] {
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    // A damaged picture may still be delivered with error flags set. It is counted
                    // here, but the failed flag turns the final result into -1.
                    if (frame->decode_error_flags)
                        failed = true;
                    ++count;
                }
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index) {
                    if (avcodec_send_packet(dec, pkt) < 0)
                        failed = true;
                    drain();
                }
                av_packet_unref(pkt);
            }
            // A null packet marks the end of input, so the decoder releases the pictures it held
            // back for reordering; without it the count could fall short.
            avcodec_send_packet(dec, nullptr);
            drain();
            if (failed)
                count = -1;
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return count;
}

// The luma plane (width x height bytes) of the first picture of the first
// video stream whose timestamp is at or after at_ms; empty when none.
inline std::vector<uint8_t> picture_at(const std::string& path, double at_ms) {
    std::vector<uint8_t> luma;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return luma;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
        AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) >= 0 &&
            avcodec_open2(dec, codec, nullptr) >= 0) {
            // Converts the stream's timestamps to milliseconds: with a time base of 1/12800,
            // timestamp 512 is 512 / 12800 * 1000 = 40 ms.
            const AVRational tb = fmt->streams[index]->time_base;
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto take = [&]() {
                // Frames come out in display order, so the first one that passes the test is the
                // earliest match. A filled luma ends this loop and the reading loop.
                while (luma.empty() && avcodec_receive_frame(dec, frame) >= 0) {
                    const double ms = frame->best_effort_timestamp * av_q2d(tb) * 1000;
                    // Half a millisecond of tolerance absorbs rounding: a picture at 33.33 ms
                    // matches a request for 33.8 but not for 34.
                    if (ms + 0.5 >= at_ms)
                        for (int y = 0; y < frame->height; ++y)
                            luma.insert(luma.end(), frame->data[0] + y * frame->linesize[0],
                                        frame->data[0] + y * frame->linesize[0] + frame->width);
                    av_frame_unref(frame);
                }
            };
            while (luma.empty() && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index) {
                    avcodec_send_packet(dec, pkt);
                    take();
                }
                av_packet_unref(pkt);
            }
            // The wanted picture may still be inside the decoder when the file ends, so it is
            // flushed, but only if nothing has matched yet.
            if (luma.empty()) {
                avcodec_send_packet(dec, nullptr);
                take();
            }
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return luma;
}

// Mean absolute difference of two pictures of the same size (255 when the
// sizes differ).
inline double picture_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Two empty pictures also give 255, so two failed picture_at calls don't pass as equal.
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    // Subtracts as int so that negative differences survive until abs. For {10, 20} and {13, 16}
    // the sum is 3 + 4 = 7 and the mean 3.5.
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

} // namespace media_test
