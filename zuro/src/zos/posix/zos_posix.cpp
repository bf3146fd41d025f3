// POSIX port of the OS layer (pthreads).
#include "zos/zos.h"

#include "zuro.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Error identifiers users report: they keep the positions of the original
// module, whatever the port.
constexpr const char* k_module = "zuro/src/zos/win32/zos_win32";
constexpr int32_t k_line_thread_create = 148;
constexpr int32_t k_line_semaphore_create = 276;
constexpr int32_t k_line_semaphore_post = 291;

// Newest first. Threads are started and joined from the GUI thread; the mutex
// only keeps the list consistent should a worker start a thread of its own.
zos_thread* g_registry = nullptr;
std::mutex g_registry_mutex;

void registry_remove(zos_thread* t) {
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    // p points at the link that leads to the current record, first g_registry itself and then each
    // next field, so unlinking the head needs no special case. A record that is not listed leaves
    // the list as it was, which lets a second join call this harmlessly.
    for (zos_thread** p = &g_registry; *p; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            t->next = nullptr;
            return;
        }
    }
}

void* trampoline(void* arg) {
    zos_thread* t = static_cast<zos_thread*>(arg);
    // The gate is polled once a second, so the entry routine may begin up to about a second after
    // zuro_run opens it. Until then the thread cannot end, and a join on it blocks.
    while (!zuro_gate_open())
        zos_sleep(1000);
    t->entry(t->argument);
    return nullptr;
}

// Waits for the OS thread. POSIX offers no safe forced termination; a thread
// whose join fails (it is the caller, or the handle is bad) is detached so
// the join still completes.
void wait_for(zos_thread* t) {
    if (t->joined)
        return;
    // Set before the join, so a later call never touches a handle that is already reclaimed. The
    // flag is not atomic: calls for one record must not overlap.
    t->joined = 1;
    if (pthread_equal(t->handle, pthread_self()) || pthread_join(t->handle, nullptr) != 0)
        pthread_detach(t->handle);
}

timespec deadline_after(int32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Both parts are below one second, so a single carry is enough. For example, 10.7 s plus 1500
    // ms gives 11 s and 1,200,000,000 ns, which becomes 12 s and 200,000,000 ns.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

void zos_thread_init(zos_thread* t) {
    t->next = nullptr;
    t->handle = pthread_t{};
    t->entry = nullptr;
    t->argument = nullptr;
    t->started = 0;
    t->running.store(0);
    t->stop_requested.store(0);
    t->joined = 0;
}

void zos_thread_start(zos_thread* t, zos_thread_entry entry, void* argument, int32_t priority,
                      const char* name) {
    (void)priority; // has no effect on behaviour; the OS default is kept
    // These must be in place before pthread_create, because the trampoline reads them from the new
    // thread.
    t->entry = entry;
    t->argument = argument;
    t->joined = 0;
    pthread_t handle;
    if (pthread_create(&handle, nullptr, trampoline, t) != 0)
        zuro_raise(k_module, k_line_thread_create, ZURO_E_OS);
    if (name && *name) {
        // Linux limits a thread name to 16 bytes with its NUL and rejects longer ones. strncpy
        // adds no NUL when the name fills the space, hence the explicit one.
        char short_name[16];
        std::strncpy(short_name, name, sizeof short_name - 1);
        short_name[sizeof short_name - 1] = '\0';
        pthread_setname_np(handle, short_name);
    }
    t->handle = handle;
    {
        std::lock_guard<std::mutex> guard(g_registry_mutex);
        // The record must not be in the list already: starting the head again would make next
        // point to itself, and walks of the list would not end.
        t->next = g_registry;
        g_registry = t;
    }
    t->started = 1;
}

void zos_thread_mark_running(zos_thread* t) {
    t->running.store(1, std::memory_order_release);
}

void zos_thread_mark_stopped(zos_thread* t) {
    t->running.store(0, std::memory_order_release);
}

uint8_t zos_thread_stop_requested(const zos_thread* t) {
    return t->stop_requested.load(std::memory_order_acquire);
}

void zos_thread_stop(zos_thread* t) {
    // Stays 1 until zos_thread_init; zos_thread_start does not clear it, so a record reused after
    // a stop must be reset first.
    t->stop_requested.store(1, std::memory_order_release);
    // The acquire load pairs with the release store in zos_thread_mark_stopped, so what the
    // routine wrote before that is visible here. The OS thread may still be finishing, so a join
    // is still needed before the record is deleted.
    while (t->running.load(std::memory_order_acquire) == 1 && t->started == 1)
        zos_sleep(1);
}

void zos_thread_join(zos_thread* t) {
    if (!t->started)
        return;
    wait_for(t);
    registry_remove(t);
}

void zos_thread_join_all(void) {
    // Take the list first so that joining (which may take a while) does not
    // hold the registry's mutex.
    std::vector<zos_thread*> threads;
    {
        std::lock_guard<std::mutex> guard(g_registry_mutex);
        // Only pointers are copied, so the records must stay alive until the loop below is done
        // with them. Threads registered after this point are not joined.
        for (zos_thread* t = g_registry; t; t = t->next)
            if (!pthread_equal(t->handle, pthread_self()))
                threads.push_back(t);
    }
    for (zos_thread* t : threads) {
        wait_for(t);
        registry_remove(t);
    }
}

void zos_registry_init(void) {
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    g_registry = nullptr;
}

int32_t zos_registry_count(void) {
    std::lock_guard<std::mutex> guard(g_registry_mutex);
    int32_t n = 0;
    for (zos_thread* t = g_registry; t; t = t->next)
        ++n;
    return n;
}

void zos_sleep(int32_t milliseconds) {
    if (milliseconds <= 0)
        return;
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left in ts, so the next round
    // sleeps only the remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

int32_t zos_usable_cores(void) {
    int32_t cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    // Used when the affinity call fails; hardware_concurrency may itself return 0, which the last
    // line turns into 1.
    if (cores <= 0)
        cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    return cores > 0 ? cores : 1;
}

void zos_lock_init(zos_lock* l) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The recursive type is what allows nested zos_lock_guard scopes on one thread; a default
    // mutex could deadlock there.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&l->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void zos_lock_destroy(zos_lock* l) {
    pthread_mutex_destroy(&l->mutex);
}

void zos_lock_lock(zos_lock* l) {
    pthread_mutex_lock(&l->mutex);
}

uint8_t zos_lock_try_lock(zos_lock* l) {
    return pthread_mutex_trylock(&l->mutex) == 0 ? 1 : 0;
}

int32_t zos_lock_unlock(zos_lock* l) {
    pthread_mutex_unlock(&l->mutex);
    return 0;
}

void zos_semaphore_init(zos_semaphore* s, int32_t initial) {
    if (initial < 0 || initial > ZOS_SEMAPHORE_MAX)
        zuro_raise(k_module, k_line_semaphore_create, ZURO_E_OS);
    pthread_condattr_t attr;
    // The clock has to be set before pthread_cond_init uses the attributes, and it must be the one
    // deadline_after reads, or timed waits would compare unrelated times.
    if (pthread_condattr_init(&attr) != 0 ||
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) != 0 ||
        pthread_cond_init(&s->cond, &attr) != 0 || pthread_mutex_init(&s->mutex, nullptr) != 0)
        zuro_raise(k_module, k_line_semaphore_create, ZURO_E_OS);
    pthread_condattr_destroy(&attr);
    s->count = initial;
}

void zos_semaphore_destroy(zos_semaphore* s) {
    pthread_cond_destroy(&s->cond);
    pthread_mutex_destroy(&s->mutex);
}

void zos_semaphore_post(zos_semaphore* s) {
    pthread_mutex_lock(&s->mutex);
    // Tested before the increment, so count never exceeds the maximum.
    if (s->count >= ZOS_SEMAPHORE_MAX) {
        pthread_mutex_unlock(&s->mutex);
        zuro_raise(k_module, k_line_semaphore_post, ZURO_E_OS);
    }
    ++s->count;
    // One unit was added, so one wake-up is enough. Another caller may take the unit first, which
    // is why waiters test count again in a loop.
    pthread_cond_signal(&s->cond);
    pthread_mutex_unlock(&s->mutex);
}

uint8_t zos_semaphore_wait(zos_semaphore* s, int32_t timeout_ms) {
    pthread_mutex_lock(&s->mutex);
    // Negative time-outs also wait without limit.
    if (timeout_ms <= 0) {
        while (s->count == 0)
            pthread_cond_wait(&s->cond, &s->mutex);
    } else {
        // The deadline is absolute and computed once, so spurious wake-ups do not lengthen the
        // wait.
        const timespec deadline = deadline_after(timeout_ms);
        while (s->count == 0) {
            if (pthread_cond_timedwait(&s->cond, &s->mutex, &deadline) == ETIMEDOUT)
                break;
        }
    }
    uint8_t taken = 0;
    // Decided by count rather than by how the loop ended: a post that arrives just as the time-out
    // expires is still taken and returns 1.
    if (s->count > 0) {
        --s->count;
        taken = 1;
    }
    pthread_mutex_unlock(&s->mutex);
    return taken;
}
