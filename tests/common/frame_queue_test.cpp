/*
 * Drives a frame_queue through pushing, popping, flushing, closing and destruction, from one
 * thread and from several. The queue owns a frame from the push on, even one it refuses, and pop
 * hands ownership to the caller. A global count of living frames, compared by the fixture before
 * and after the test, exposes leaks. To catch a thread in the act of waiting, tests hold a flush
 * inside a frame's destructor or sleep briefly and then look at a flag.
 */
#include "frame_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Atomic because frames are created and deleted on different threads.
std::atomic<int> g_alive{0};

// A frame that counts its instances; optionally its destructor waits until
// released, which keeps a flush running for as long as a test needs.
class test_frame : public av_frame {
public:
    // Both flags belong to the test and must outlive the frame, whose destructor still reads them.
    explicit test_frame(double ts, std::atomic<bool>* hold = nullptr,
                        std::atomic<bool>* in_dtor = nullptr)
        : ts_(ts), hold_(hold), in_dtor_(in_dtor) {
        g_alive.fetch_add(1);
    }
    ~test_frame() override {
        // Set before the wait, so the test knows that the flush has reached this frame and is
        // being held there.
        if (in_dtor_)
            in_dtor_->store(true);
        while (hold_ && hold_->load())
            std::this_thread::yield();
        g_alive.fetch_sub(1);
    }
    double timestamp() const override { return ts_; }

private:
    double ts_;
    std::atomic<bool>* hold_;
    std::atomic<bool>* in_dtor_;
};

// Takes the frame over and deletes it. Null gives -100, which differs from the timestamps used
// here and from the -1 of an empty queue.
double ts_of(av_frame* f) {
    double ts = f ? f->timestamp() : -100;
    delete f;
    return ts;
}

using clock_type = std::chrono::steady_clock;

class frame_queue_test : public testing::Test {
protected:
    void SetUp() override { alive_before_ = g_alive.load(); }
    // Runs after the test body has ended and its local queue is destroyed, so frames left in the
    // queue count as leaks only if its destructor missed them.
    void TearDown() override { EXPECT_EQ(g_alive.load(), alive_before_) << "frames leaked"; }
    int alive_before_ = 0;
};

TEST_F(frame_queue_test, push_pop_in_order_with_size_and_peek) {
    frame_queue q(4);
    EXPECT_EQ(q.size(), 0);
    // An empty queue peeks as -1, while a null marker at the front peeks as infinity, so the two
    // can be told apart without popping.
    EXPECT_EQ(q.peek_timestamp(), -1);
    EXPECT_TRUE(q.push(new test_frame(10)));
    EXPECT_TRUE(q.push(new test_frame(20)));
    EXPECT_TRUE(q.push(nullptr)); // the end-of-movie marker is queued too
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.peek_timestamp(), 10);
    EXPECT_EQ(ts_of(q.pop()), 10);
    EXPECT_EQ(q.peek_timestamp(), 20);
    EXPECT_EQ(ts_of(q.pop()), 20);
    EXPECT_TRUE(std::isinf(q.peek_timestamp()));
    EXPECT_EQ(q.pop(), nullptr);
    // pop returned null, but the size fell from 1 to 0: the marker was really taken out.
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.peek_timestamp(), -1);
}

TEST_F(frame_queue_test, full_queue_blocks_push_until_a_place_frees) {
    frame_queue q(2);
    ASSERT_TRUE(q.push(new test_frame(1)));
    ASSERT_TRUE(q.push(new test_frame(2)));
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(q.push(new test_frame(3)));
        pushed.store(true);
    });
    // Longer than the roughly 100 ms after which pop gives up during a flush, so a push with a
    // similar limit would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(q.size(), 2);
    EXPECT_EQ(ts_of(q.pop()), 1);
    producer.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(ts_of(q.pop()), 2);
    EXPECT_EQ(ts_of(q.pop()), 3);
}

TEST_F(frame_queue_test, pop_returns_null_while_a_flush_runs) {
    frame_queue q(4);
    std::atomic<bool> hold{true}, deleting{false};
    ASSERT_TRUE(q.push(new test_frame(1, &hold, &deleting)));
    std::thread flusher([&] { q.flush(); });
    while (!deleting.load())
        std::this_thread::yield();
    // The flush is now inside the frame's destructor and the queue is empty.
    const auto t0 = clock_type::now();
    EXPECT_EQ(q.pop(), nullptr);
    // pop does not return at once but waits about 100 ms for the flush to end; 95 leaves room for
    // timer rounding.
    EXPECT_GE(clock_type::now() - t0, std::chrono::milliseconds(95));
    // The flusher can finish only after this, so it must precede the join.
    hold.store(false);
    flusher.join();
    EXPECT_EQ(q.size(), 0);
}

TEST_F(frame_queue_test, push_waits_for_a_running_flush) {
    frame_queue q(4);
    std::atomic<bool> hold{true}, deleting{false};
    ASSERT_TRUE(q.push(new test_frame(1, &hold, &deleting)));
    // Waits behind the held frame and must be deleted by the same flush.
    ASSERT_TRUE(q.push(new test_frame(2)));
    std::thread flusher([&] { q.flush(); });
    while (!deleting.load())
        std::this_thread::yield();
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(q.push(new test_frame(5)));
        pushed.store(true);
    });
    // Of the four places at most two were taken, so what holds the producer back is the flush and
    // not a full queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(pushed.load());
    hold.store(false);
    flusher.join();
    producer.join();
    // The flush removed what was queued before it, not the frame pushed
    // during it.
    EXPECT_EQ(q.size(), 1);
    EXPECT_EQ(ts_of(q.pop()), 5);
}

TEST_F(frame_queue_test, flush_deletes_everything_queued) {
    frame_queue q(8);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(q.push(new test_frame(i)));
    // Must give back all eight places: the pushes below run on the only thread, and a lost place
    // would leave them blocked for good.
    q.flush();
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(g_alive.load(), alive_before_);
    // All places are free again.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(q.push(new test_frame(i)));
    EXPECT_EQ(q.size(), 8);
}

TEST_F(frame_queue_test, closing_queue_refuses_frames_and_releases_waiters) {
    // With one place the second push has to wait. The pointer allows the queue to be destroyed
    // inside the test.
    auto q = std::make_unique<frame_queue>(1);
    ASSERT_TRUE(q->push(new test_frame(1)));
    std::atomic<int> results{0};
    std::thread blocked_producer([&] {
        EXPECT_FALSE(q->push(new test_frame(2)));
        results.fetch_add(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Wakes the blocked push, which returns false, and deletes what is queued.
    q->close();
    blocked_producer.join();
    EXPECT_EQ(results.load(), 1);
    // The queued frame and the refused one are gone.
    EXPECT_EQ(g_alive.load(), alive_before_);
    // The queue deletes a refused frame itself, so the caller must not delete it too.
    EXPECT_FALSE(q->push(new test_frame(3)));
    EXPECT_EQ(q->pop(), nullptr);
    EXPECT_EQ(g_alive.load(), alive_before_);
    q.reset(); // close again from the destructor
}

TEST_F(frame_queue_test, close_releases_a_blocked_consumer) {
    frame_queue q(2);
    std::atomic<bool> got_null{false};
    std::thread consumer([&] {
        av_frame* f = q.pop();
        got_null.store(f == nullptr);
        // Does nothing for the expected null, but avoids a leak if a frame does arrive.
        delete f;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.close();
    consumer.join();
    EXPECT_TRUE(got_null.load());
}

TEST_F(frame_queue_test, destructor_deletes_queued_frames) {
    {
        frame_queue q(3);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(q.push(new test_frame(i)));
        EXPECT_EQ(g_alive.load(), alive_before_ + 3);
    }
    EXPECT_EQ(g_alive.load(), alive_before_);
}

TEST_F(frame_queue_test, producer_and_consumer_on_two_threads) {
    constexpr int k_frames = 3000;
    // Five places for 3000 frames, so the producer depends on the consumer to free places as it
    // goes.
    frame_queue q(5);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < k_frames; ++i)
            ASSERT_TRUE(q.push(new test_frame(i)));
        // Pushed last, so the consumer's loop ends only after all frames before it have come out.
        ASSERT_TRUE(q.push(nullptr));
    });
    // A third thread watches the queue the way a display loop does.
    std::thread watcher([&] {
        while (!done.load()) {
            const int n = q.size();
            EXPECT_GE(n, 0);
            EXPECT_LE(n, 5);
            const double ts = q.peek_timestamp();
            // Size and peek are separate calls and the queue may change between them, so they are
            // not checked against each other. The marker's infinity passes as ts >= 0.
            EXPECT_TRUE(ts == -1 || ts >= 0);
            std::this_thread::yield();
        }
    });
    int expected = 0;
    for (;;) {
        av_frame* f = q.pop();
        if (!f)
            break;
        // Timestamps count up from 0, so a lost, doubled or swapped frame shows at once.
        EXPECT_EQ(f->timestamp(), expected);
        ++expected;
        delete f;
    }
    // The watcher loops until it sees this, so it must be set before the join.
    done.store(true);
    producer.join();
    watcher.join();
    EXPECT_EQ(expected, k_frames);
}

} // namespace
