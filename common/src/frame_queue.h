// Bounded queue of frames between a decode thread and a player's output
// threads.
//
// Threading: push, pop, flush, peek_timestamp and size may be called from any
// thread. The lock is held only for the queue operation itself, never while
// waiting: waits are 100 ms polls on the two semaphores, so callers notice a
// closing queue within one poll. close (also run by the destructor) returns
// once every caller has left push, pop and flush.
//
// Ownership: the queue owns the frames it holds; push hands a frame over (a
// frame that cannot be queued because the queue is closing is deleted) and
// pop hands it back. flush and close delete what is queued. A null frame (the
// end-of-movie marker) is queued like a frame.
#pragma once

#include "video_frame.h"
#include "zos/zos.h"

#include <atomic>
#include <cstdint>
#include <deque>

class frame_queue {
public:
    // capacity: 1 to 9999 frames (the semaphores' ceiling).
    explicit frame_queue(int32_t capacity);
    ~frame_queue();
    frame_queue(const frame_queue&) = delete;
    frame_queue& operator=(const frame_queue&) = delete;

    // Waits for a free place (and for a running flush to end), then appends.
    // Returns false, having deleted the frame, when the queue is closing.
    bool push(av_frame* frame);
    // The front frame, waiting for one. Returns null when the queue is closing
    // or, after a 100 ms wait without a frame, while a flush runs (and for a
    // queued end-of-movie marker).
    av_frame* pop();
    // Deletes every queued frame.
    void flush();
    // Timestamp of the front frame; -1 when the queue is empty. A queued
    // end-of-movie marker lies after every frame: +infinity.
    double peek_timestamp();
    int32_t size();
    // Refuses further frames, lets blocked callers leave and deletes what is
    // queued. Safe to call more than once.
    void close();

    int32_t capacity() const { return capacity_; }

private:
    // Counts the callers inside push, pop and flush, so close knows when
    // they have all left.
    class caller_scope;

    const int32_t capacity_;
    std::deque<av_frame*> frames_;
    zos_lock lock_;
    zos_semaphore queued_; // frames in the queue
    zos_semaphore free_;   // free places
    std::atomic<bool> closing_{false};
    std::atomic<bool> flushing_{false};
    std::atomic<int32_t> callers_{0};
    bool closed_ = false;
};
