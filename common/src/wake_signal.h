// wake_signal: lets a worker thread that waits for work with a time-out be
// woken the moment work comes, instead of finding it at its next poll. The
// worker still looks at its own flags after every wake (a wake says only
// "look now"), so a missed or extra wake costs at most one time-out and never
// correctness. Unlike a semaphore, wakes do not add up: any number of them
// before the wait end one wait.
//
// Threading: notify from any thread; wait from the one worker.
// Ownership: none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class wake_signal {
public:
    void notify() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            woken_ = true;
        }
        cond_.notify_one();
    }

    // Waits until notified (also before the call, since the last wait) or
    // until timeout_ms pass. True when notified.
    bool wait(int32_t timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool woken =
            cond_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return woken_; });
        woken_ = false;
        return woken;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool woken_ = false;
};
