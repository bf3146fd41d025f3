/*
 * Exercises the zos threads, lock, semaphore, sleep and core count against real threads and the
 * real clock. The thread tests share one registry whose count they check for exact values, so each
 * test joins what it started before it ends. A looping routine marks itself running, polls for a
 * stop request and marks itself stopped, while the test body starts, stops and joins it in that
 * order. The death tests run their fatal calls in a child process and match its error output.
 */
#include "zos/zos.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// The cast truncates, so 30.9 ms reads as 30 and a lower bound is not met by rounding up.
long elapsed_ms(clock_type::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

// The gate tests live in their own binary; here it is open from the start.
class Zos : public testing::Test {
protected:
    static void SetUpTestSuite() {
        zuro_init();
        zuro_run();
    }
};

// The routine works on this through a pointer, so the thread must be joined before the state goes
// out of scope.
struct loop_state {
    zos_thread thread;
    std::atomic<int> iterations{0};
};

void cooperative_loop(void* arg) {
    auto* s = static_cast<loop_state*>(arg);
    zos_thread_mark_running(&s->thread);
    while (!zos_thread_stop_requested(&s->thread)) {
        s->iterations.fetch_add(1);
        zos_sleep(1);
    }
    zos_thread_mark_stopped(&s->thread);
}

void returns_at_once(void*) {}

} // namespace

TEST_F(Zos, StopMakesACooperatingRoutineLeaveAndJoinUnregisters) {
    loop_state s;
    zos_thread_start(&s.thread, cooperative_loop, &s, 15, "decode");
    EXPECT_EQ(s.thread.started, 1);
    EXPECT_EQ(zos_registry_count(), 1);
    // The counter moves only after the routine has marked itself running, so the stop below meets
    // a live loop.
    while (s.iterations.load() < 3)
        zos_sleep(1);
    zos_thread_stop(&s.thread);
    EXPECT_EQ(s.thread.running.load(), 0);
    EXPECT_EQ(zos_thread_stop_requested(&s.thread), 1);
    zos_thread_join(&s.thread);
    EXPECT_EQ(zos_registry_count(), 0);
}

TEST_F(Zos, StopWithoutMarkRunningReturnsAtOnce) {
    zos_thread t;
    zos_thread_start(&t, returns_at_once, nullptr, 15, "progress");
    auto t0 = clock_type::now();
    zos_thread_stop(&t);
    EXPECT_LT(elapsed_ms(t0), 50);
    zos_thread_join(&t);
}

TEST_F(Zos, JoinOfANeverStartedThreadDoesNothing) {
    zos_thread t;
    zos_thread_join(&t);
    EXPECT_EQ(zos_registry_count(), 0);
}

TEST_F(Zos, JoinAllThenOwnerJoinIsSafe) {
    zos_thread a, b;
    zos_thread_start(&a, returns_at_once, nullptr, 15, "a");
    // Linux keeps 15 characters of a thread name plus the terminator; this one has 26 and must
    // still start and register.
    zos_thread_start(&b, returns_at_once, nullptr, 1, "a-name-longer-than-fifteen");
    // Both routines may have returned by now: a thread counts until it is joined, not until its
    // routine ends.
    EXPECT_EQ(zos_registry_count(), 2);
    zos_thread_join_all();
    EXPECT_EQ(zos_registry_count(), 0);
    // The owner still joins its own thread afterwards, as shutdown order allows.
    zos_thread_join(&a);
    zos_thread_join(&b);
    EXPECT_EQ(zos_registry_count(), 0);
}

TEST_F(Zos, RegistryRemovesTheRightThreadWhenJoinedOutOfOrder) {
    loop_state s1, s2, s3;
    zos_thread_start(&s1.thread, cooperative_loop, &s1, 15, "t1");
    zos_thread_start(&s2.thread, cooperative_loop, &s2, 15, "t2");
    zos_thread_start(&s3.thread, cooperative_loop, &s3, 15, "t3");
    EXPECT_EQ(zos_registry_count(), 3);
    // The middle entry goes first, then the first, then the last.
    for (loop_state* s : {&s2, &s1, &s3}) {
        // Stopping before the routine marks itself running would test another case. The wait can't
        // miss the mark, as the loop runs until told to stop.
        while (s->thread.running.load() == 0)
            zos_sleep(1);
        zos_thread_stop(&s->thread);
        zos_thread_join(&s->thread);
    }
    EXPECT_EQ(zos_registry_count(), 0);
}

TEST_F(Zos, LockIsReentrantAndTryLockNeverWaits) {
    zos_lock l;
    zos_lock_init(&l);
    zos_lock_lock(&l);
    EXPECT_EQ(zos_lock_try_lock(&l), 1); // same thread: re-entrant
    std::atomic<int> other{-1};
    // The attempt needs a second thread, because the owner would simply re-enter. It unlocks only
    // what it took.
    std::thread t([&] {
        other = zos_lock_try_lock(&l);
        if (other == 1)
            zos_lock_unlock(&l);
    });
    t.join();
    EXPECT_EQ(other.load(), 0);
    // Two unlocks pair with the lock and the successful try above.
    EXPECT_EQ(zos_lock_unlock(&l), 0);
    EXPECT_EQ(zos_lock_unlock(&l), 0);
    std::thread t2([&] {
        other = zos_lock_try_lock(&l);
        if (other == 1)
            zos_lock_unlock(&l);
    });
    t2.join();
    EXPECT_EQ(other.load(), 1); // released as often as taken: free again
    zos_lock_destroy(&l);
}

TEST_F(Zos, SemaphoreCountsAndTimesOut) {
    zos_semaphore s;
    zos_semaphore_init(&s, 2);
    EXPECT_EQ(zos_semaphore_wait(&s, 100), 1);
    EXPECT_EQ(zos_semaphore_wait(&s, 100), 1);
    auto t0 = clock_type::now();
    EXPECT_EQ(zos_semaphore_wait(&s, 100), 0);
    long waited = elapsed_ms(t0);
    // Allows the 100 ms wait to end up to 5 ms early; the upper bound leaves room for a busy
    // machine.
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 2000);
    zos_semaphore_destroy(&s);
}

TEST_F(Zos, SemaphoreWaitZeroBlocksUntilPosted) {
    zos_semaphore s;
    zos_semaphore_init(&s, 0);
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        zos_sleep(150);
        // Set before the post, so a wait that returns with this still false was not woken by it.
        posted = true;
        zos_semaphore_post(&s);
    });
    // A timeout of 0 means no limit here, not a poll.
    EXPECT_EQ(zos_semaphore_wait(&s, 0), 1);
    EXPECT_TRUE(posted.load());
    poster.join();
    zos_semaphore_destroy(&s);
}

TEST_F(Zos, SleepLastsAtLeastItsTime) {
    auto t0 = clock_type::now();
    zos_sleep(30);
    EXPECT_GE(elapsed_ms(t0), 30);
}

// The cores the process may run on, as taskset narrows them: one core of
// the set, then the whole set again.
TEST_F(Zos, UsableCoresFollowTheAffinity) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(zos_usable_cores(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zos_usable_cores(), 1);
    // The narrowed mask would otherwise outlast this test and be inherited by threads started
    // later.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(zos_usable_cores(), CPU_COUNT(&all));
}

// Creation at exactly the maximum is accepted and one post goes past it. The number 291, against
// 276 for a refused creation, shows which call died.
TEST(ZosDeathTest, SemaphorePostPastCeilingIsFatal) {
    EXPECT_DEATH(
        {
            zos_semaphore s;
            zos_semaphore_init(&s, ZOS_SEMAPHORE_MAX);
            zos_semaphore_post(&s);
        },
        "^Exception 1 occurred at zuro/src/zos/win32/zos_win32:291\n$");
}

TEST(ZosDeathTest, SemaphoreCreationOutOfRangeIsFatal) {
    EXPECT_DEATH(
        {
            zos_semaphore s;
            zos_semaphore_init(&s, ZOS_SEMAPHORE_MAX + 1);
        },
        "^Exception 1 occurred at zuro/src/zos/win32/zos_win32:276\n$");
}
