/*
 * Passes frames from producers to consumers in order, with two semaphores counting the filled and
 * the free places. A push takes a free place, appends under the lock and posts queued_; a pop does
 * the reverse, so the deque never outgrows the capacity. Closing raises a flag, waits until the
 * counted callers have left and then deletes what remains.
 */
#include "frame_queue.h"

#include <algorithm>
#include <limits>

namespace {
// Every wait is a poll of this length, so a closing or flushing queue is
// noticed quickly by blocked callers.
constexpr int32_t k_poll_ms = 100;
} // namespace

class frame_queue::caller_scope {
public:
    explicit caller_scope(frame_queue* q) : q_(q) { q_->callers_.fetch_add(1); }
    ~caller_scope() { q_->callers_.fetch_sub(1); }
    caller_scope(const caller_scope&) = delete;
    caller_scope& operator=(const caller_scope&) = delete;

private:
    frame_queue* q_;
};

frame_queue::frame_queue(int32_t capacity)
    : capacity_(std::clamp<int32_t>(capacity, 1, ZOS_SEMAPHORE_MAX)) {
    zos_lock_init(&lock_);
    zos_semaphore_init(&queued_, 0);
    zos_semaphore_init(&free_, capacity_);
}

frame_queue::~frame_queue() {
    close();
    zos_semaphore_destroy(&free_);
    zos_semaphore_destroy(&queued_);
    zos_lock_destroy(&lock_);
}

bool frame_queue::push(av_frame* frame) {
    caller_scope scope(this);
    for (;;) {
        if (closing_.load()) {
            delete frame;
            return false;
        }
        if (zos_semaphore_wait(&free_, k_poll_ms))
            break;
    }
    // The free place is already taken here, so waiting for the flush to end only holds the new
    // frame back from being deleted with the old ones.
    while (flushing_.load()) {
        if (closing_.load()) {
            delete frame;
            return false;
        }
        zos_sleep(1);
    }
    {
        zos_lock_guard guard(&lock_);
        frames_.push_back(frame);
    }
    // Posted only after the append: pop calls front() without checking for an empty deque.
    zos_semaphore_post(&queued_);
    return true;
}

av_frame* frame_queue::pop() {
    caller_scope scope(this);
    while (!closing_.load()) {
        if (zos_semaphore_wait(&queued_, k_poll_ms)) {
            av_frame* frame;
            {
                zos_lock_guard guard(&lock_);
                frame = frames_.front();
                frames_.pop_front();
            }
            zos_semaphore_post(&free_);
            return frame;
        }
        if (flushing_.load())
            return nullptr;
    }
    return nullptr;
}

void frame_queue::flush() {
    caller_scope scope(this);
    flushing_.store(true);
    // Goes through pop so that both semaphores stay in step with the deque. If another consumer
    // takes the last frame first, pop gives up after one poll and returns null, which delete
    // accepts.
    while (size() > 0 && !closing_.load())
        delete pop();
    flushing_.store(false);
}

double frame_queue::peek_timestamp() {
    zos_lock_guard guard(&lock_);
    if (frames_.empty())
        return -1;
    const av_frame* front = frames_.front();
    return front ? front->timestamp() : std::numeric_limits<double>::infinity();
}

int32_t frame_queue::size() {
    zos_lock_guard guard(&lock_);
    return static_cast<int32_t>(frames_.size());
}

void frame_queue::close() {
    if (closed_)
        return;
    closed_ = true;
    // Set before callers_ is read, while callers raise the count before they read the flag. So
    // either close sees the caller and waits, or the caller sees the flag and leaves the deque
    // alone.
    closing_.store(true);
    // Blocked callers see the flag at their next poll and leave.
    while (callers_.load() > 0)
        zos_sleep(1);
    zos_lock_guard guard(&lock_);
    for (av_frame* frame : frames_)
        delete frame;
    frames_.clear();
}
