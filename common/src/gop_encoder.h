// gop_encoder: encodes a video stream whose groups of pictures stand on their
// own (a key frame every gop_size pictures, no B-frames: nothing refers
// across a key frame) a whole group at a time on worker threads.
//
// Every group gets an encoder of its own, opened by the open function with
// the stream's settings, fed the group's pictures and flushed; so a group's
// packets depend on its pictures alone, never on which worker took it or on
// what that worker coded before, and the output is the same for any number
// of workers. The packets go to the write function in the stream's order
// (group after group, each group's in coding order), within the calls of
// add and finish: the muxer is only ever touched by their caller.
//
// With a rate control (group_rate_control), the first group is coded by its
// encoder's own rate control and every later one with the Lagrange factors
// the rate control plans for its pictures (AVFrame.quality, the encoder
// opened to take them); a group is planned once the groups its plan needs
// are written, and every written group is reported to it.
//
// Memory stays flat with the movie's length: at most
// workers + GOPS_WAITING groups are queued or being coded; add waits for the
// oldest one when that many are.
//
// Threading: add, finish and the destructor are called by one thread at a
// time (the producer; the streamer calls them under its lock). The workers share the queue and the
// groups' done marks under one mutex; the failure flag is an atomic. Ownership: pictures are taken
// by reference (their buffers are shared, not copied); the encoder keeps those references until the
// group is coded and owns the packets until they are written.
#pragma once

#include "group_rate_control.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class picture_patches;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// References src's buffers in dst (unreferenced first) with only the
// picture's format, size, planes and strides: none of the decoder's
// properties (picture type, quality, side data), which an encoder would
// take as instructions. False when src has no buffers to reference.
bool reference_bare_picture(AVFrame* dst, const AVFrame* src);

// Opens an encoder of model's codec with model's settings (size, pixel
// format, time base, rate, GOP, quantisers, flags), coding on one thread;
// with explicit_quality, one that codes every picture with the Lagrange
// factor of its AVFrame.quality instead of its own rate control. Null when
// it cannot be opened.
AVCodecContext* open_encoder_like(const AVCodecContext* model, bool explicit_quality = false);

class gop_encoder {
public:
    // The most workers an encoder starts, whatever the cores.
    static constexpr int MAX_WORKERS = 8;
    // Groups queued beside those being coded, so that a worker that is done
    // finds the next one waiting. (One waiting for every worker held twice
    // the pictures for no speed: the workers finish one after the other.)
    static constexpr int GOPS_WAITING = 2;
    // Workers for this process: one a core it may run on, at most MAX_WORKERS.
    static int default_workers();

    // Opens a group's encoder; explicit_quality as for open_encoder_like.
    using open_function = std::function<AVCodecContext*(bool explicit_quality)>;
    // Takes a packet (timestamps in the encoder's time base); false when it
    // could not be written.
    using write_function = std::function<bool(AVPacket*)>;

    // rate: the rate control of the stream (none: every group's encoder
    // controls its own rate).
    gop_encoder(open_function open, write_function write, int gop_size, int workers,
                std::unique_ptr<group_rate_control> rate = nullptr);
    // Stops the workers; groups not yet written are dropped.
    ~gop_encoder();
    gop_encoder(const gop_encoder&) = delete;
    gop_encoder& operator=(const gop_encoder&) = delete;

    // Adds a picture (pts in the encoder's time base) by reference; duration
    // is what its packet lasts when the encoder leaves that open. Writes the
    // groups that are done. False once an encoder failed or a write did.
    // patches: what was drawn on the picture while it was shared (see
    // video_frame::take_patches), pasted into a copy of it on the worker
    // that codes it.
    bool add(const AVFrame* picture, int64_t duration,
             std::unique_ptr<picture_patches> patches = nullptr);
    // Codes the last group (it may be short), waits for every group and
    // writes what is left. True when every picture was coded and written.
    bool finish();

    int workers() const { return static_cast<int>(threads_.size()); }
    int max_in_flight() const { return max_in_flight_; }
    // The most groups that were in flight at once (for the tests).
    int peak_in_flight() const { return peak_in_flight_; }
    bool failed() const { return failed_.load(std::memory_order_acquire); }

private:
    struct group;
    void worker_loop();
    void encode(group* g);
    void submit();
    // Writes the finished groups at the head, first waiting for the oldest
    // while limit or more are in flight (limit 1: until none is).
    void write_done(size_t limit);
    // Waits for and writes the oldest group in flight.
    void write_head();

    open_function open_;
    write_function write_;
    int gop_size_;
    int max_in_flight_;
    int peak_in_flight_ = 0;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable group_done_;
    std::deque<std::shared_ptr<group>> queue_; // waiting for a worker (mutex_)
    bool stopping_ = false;                    // (mutex_)
    std::atomic<bool> failed_{false};

    // Producer only.
    std::shared_ptr<group> filling_;
    std::deque<std::shared_ptr<group>> in_flight_; // in stream order
    std::unique_ptr<group_rate_control> rate_;
    int64_t submitted_ = 0; // groups
    int64_t written_ = 0;   // groups

    std::vector<std::thread> threads_;
};
