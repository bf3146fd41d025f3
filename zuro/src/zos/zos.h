// zos: the foundation library's OS layer: worker threads behind the run gate,
// re-entrant locks, counting semaphores with timed waits, millisecond sleep.
//
// Threading and ownership:
// - Threads are started and joined from the GUI thread. The component that
//   starts a zos_thread owns the record and deletes it after zos_thread_join.
// - `running` is written by the thread's own routine, `stop_requested` by the
//   owner; both are atomics polled by the other side.
// - A zos_lock may be taken again by the thread that holds it; it must be
//   released as often as it was taken.
// - A zos_semaphore may be posted and waited on from any thread.
// Fatal reports keep the error identifiers users quote: thread creation
// (line 148), semaphore creation (276) and semaphore post (291), code 1, all
// under the library's historical module path "zuro/src/zos/win32/zos_win32".
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

typedef void (*zos_thread_entry)(void* argument);

struct zos_thread {
    zos_thread* next = nullptr;       // next thread in the registry
    pthread_t handle{};               // the OS thread
    zos_thread_entry entry = nullptr; // routine to run
    void* argument = nullptr;         // passed to the routine
    uint8_t started = 0;              // 1 from a successful start on
    std::atomic<uint8_t> running{0};  // set by the routine itself
    std::atomic<uint8_t> stop_requested{0};
    // POSIX reclaims a thread's handle when it is joined, so a second join
    // (join_all at shutdown, then the owner's join) must not touch it again.
    uint8_t joined = 0;
};

// Resets a thread record to idle (all flags 0).
void zos_thread_init(zos_thread* t);

// Creates the OS thread, which waits for the run gate and then calls
// entry(argument). Priority is accepted and not applied; the name is given to
// the OS thread (truncated to 15 characters) for debuggers and sanitizers.
void zos_thread_start(zos_thread* t, zos_thread_entry entry, void* argument, int32_t priority,
                      const char* name);

// Called by the routine when its loop begins / as its last step.
void zos_thread_mark_running(zos_thread* t);
void zos_thread_mark_stopped(zos_thread* t);

// Polled by the routine.
uint8_t zos_thread_stop_requested(const zos_thread* t);

// Asks the routine to leave and waits (1 ms polls) until it has marked
// itself stopped; returns at once for a routine that is not running.
void zos_thread_stop(zos_thread* t);

// Waits for the OS thread to end and takes it out of the registry. Does
// nothing for a thread that was never started.
void zos_thread_join(zos_thread* t);

// Joins every registered thread except the calling one.
void zos_thread_join_all(void);

// Empties the registry (library start-up).
void zos_registry_init(void);

// Number of threads in the registry (for tests and diagnostics).
int32_t zos_registry_count(void);

void zos_sleep(int32_t milliseconds);

// The cores this process may run on (its affinity: taskset, a container's
// limit), not all the machine has; at least 1.
int32_t zos_usable_cores(void);

struct zos_lock {
    pthread_mutex_t mutex;
};

void zos_lock_init(zos_lock* l);
void zos_lock_destroy(zos_lock* l);
void zos_lock_lock(zos_lock* l);
// 1 if the lock was taken (also by the thread that already holds it), 0 if
// another thread holds it. Never waits.
uint8_t zos_lock_try_lock(zos_lock* l);
// Always 0.
int32_t zos_lock_unlock(zos_lock* l);

// Scoped holder for C++ callers.
class zos_lock_guard {
public:
    explicit zos_lock_guard(zos_lock* l) : lock_(l) { zos_lock_lock(lock_); }
    ~zos_lock_guard() { zos_lock_unlock(lock_); }
    zos_lock_guard(const zos_lock_guard&) = delete;
    zos_lock_guard& operator=(const zos_lock_guard&) = delete;

private:
    zos_lock* lock_;
};

constexpr int32_t ZOS_SEMAPHORE_MAX = 9999;

struct zos_semaphore {
    pthread_mutex_t mutex;
    pthread_cond_t cond; // on CLOCK_MONOTONIC, so timed waits ignore clock changes
    int32_t count;
};

// Initial count 0 to 9999; anything else, or an OS failure, is fatal (276).
void zos_semaphore_init(zos_semaphore* s, int32_t initial);
void zos_semaphore_destroy(zos_semaphore* s);
// Adds one and wakes one waiter; passing the ceiling of 9999 is fatal (291).
void zos_semaphore_post(zos_semaphore* s);
// 1 if the count was taken, 0 when the time-out passed first; a time-out of
// 0 waits without limit.
uint8_t zos_semaphore_wait(zos_semaphore* s, int32_t timeout_ms);
