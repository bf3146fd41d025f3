// gop_decoder: decodes a video stream a group of pictures at a time on
// worker threads, each worker with a decoder of its own on one thread, and
// gives the pictures back in the stream's order.
//
// A group starts at a key frame and runs to the next one. Groups that stand
// on their own (nothing refers back across a key frame, pictures are not
// reordered: the camera's MPEG-4, most phones' H.264 without B-frames) come
// out exactly as one decoder gives them from the group's key frame on. A
// frame-threaded decoder beside a row of busy encoders spends most of its
// time handing pictures between its threads; decoders that each have a
// whole group to themselves hand nothing over and keep up (measured on the
// render of a 60 s 720p recording beside eight encoders: four decoders of
// one quarter each took half the time of one frame-threaded decoder).
//
// The calls follow libavcodec's: packets are sent in decoding order (null
// at the end), pictures received in showing order. A group goes to a
// worker when its key frame is sent and takes its packets as they come,
// so decoding starts at once. When a stream turns out to reorder its
// pictures (a picture shown before the key frame decoded ahead of it may
// refer to the group before), no new group is started from then on: the
// rest of the stream is one group, decoded in order by one worker.
//
// Memory: at most MAX_GROUPS_IN_FLIGHT_PER_WORKER groups a worker are sent
// and not yet received (send answers EAGAIN on the key frame of one more),
// and a group that is not the oldest holds at most BYTES_AHEAD_PER_GROUP of
// decoded pictures before its worker waits for the receiver.
//
// Threading: send, receive and the destructor are called by one thread (the
// owner; the movie provider's decode thread). The workers and the owner
// share the groups under one mutex. Ownership: packets are taken by
// reference; a received picture is moved into the caller's frame and is
// the caller's. The destructor stops the workers and drops what they hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVRational;

class gop_decoder {
public:
    // The most workers a decoder starts, whatever the cores.
    static constexpr int MAX_WORKERS = 4;
    // Groups sent and not yet received, a worker: the one it decodes and
    // the next, so that it never waits for the sender while there is work.
    static constexpr int MAX_GROUPS_IN_FLIGHT_PER_WORKER = 2;
    // Decoded pictures a group that is not the oldest may hold (23 pictures
    // of 1280 x 720), so that memory stays bounded whatever the length of
    // the groups and the size of the pictures. Less keeps the encoders
    // waiting for the next group's first pictures.
    static constexpr size_t BYTES_AHEAD_PER_GROUP = size_t{32} << 20;

    // Workers for this process: one for every three cores it may run on
    // (the rest encode), at least 1, at most MAX_WORKERS; none on one core.
    static int default_workers();

    // Whether a stream's groups can be decoded apart: a video codec that
    // reorders no pictures (by the stream information) and whose decoder's
    // configuration comes with the stream rather than in its first packet.
    static bool suits(const AVCodecParameters* par);

    // par and time_base: the stream's (copied). workers: at least 1, at
    // most MAX_WORKERS. Check ok() afterwards.
    gop_decoder(const AVCodecParameters* par, AVRational time_base, int workers);
    ~gop_decoder();
    gop_decoder(const gop_decoder&) = delete;
    gop_decoder& operator=(const gop_decoder&) = delete;

    // False when no decoder of the stream's codec could be opened.
    bool ok() const { return ok_; }
    int workers() const { return static_cast<int>(threads_.size()); }

    // 0 when the packet was taken (by reference); AVERROR(EAGAIN) when it
    // starts a group and enough are in flight: receive first, then send it
    // again; AVERROR_EOF after the end was sent. Null ends the stream.
    int send(const AVPacket* pkt);
    // 0 with the next picture moved into out; AVERROR(EAGAIN) when it is
    // not decoded yet (without wait) or nothing was sent; AVERROR_EOF once
    // the end was sent and every picture received. With wait, waits for the
    // next picture; it returns EAGAIN without one when the oldest group was
    // done (a send may go in now).
    int receive(AVFrame* out, bool wait);

    // Whether the end was sent and every picture received.
    bool drained();
    // Whether a reordering stream put the rest into one group (for tests).
    bool single_group() const { return single_; }
    // The most groups that were in flight at once (for tests).
    int peak_in_flight() const { return peak_in_flight_; }

private:
    struct group;
    void worker_loop(AVCodecContext* decoder);
    void decode(group& g, AVCodecContext* decoder);
    bool push_picture(group& g, AVFrame* picture);
    void start_group();
    void close_filling();

    AVCodecParameters* par_ = nullptr;
    bool ok_ = true;
    int max_in_flight_ = 0;
    int peak_in_flight_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;                 // a group or packets for the workers
    std::condition_variable pictures_;             // a picture or a done group for the owner
    std::condition_variable room_;                 // the oldest group changed
    std::deque<std::shared_ptr<group>> queue_;     // not yet taken by a worker (mutex_)
    std::deque<std::shared_ptr<group>> in_flight_; // sent, not yet received, in order (mutex_)
    bool stopping_ = false;                        // (mutex_)

    // Owner only.
    std::shared_ptr<group> filling_; // the group packets go to
    bool ended_ = false;
    bool single_ = false;
    int64_t last_pts_ = INT64_MIN;

    std::vector<std::thread> threads_;
};
