#include "zuro.h"

#include "zos/zos.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// The run gate is written on the GUI thread and polled by every worker
// thread's trampoline.
std::atomic<bool> g_gate_open{false};
zuro_main_routine g_main_routine = nullptr;
} // namespace

void zuro_raise(const char* file, int32_t line, int32_t code) {
    // One formatted write, no locks, no allocation: this may run on any
    // thread while the rest of the process is in an unknown state.
    std::fprintf(stderr, "Exception %d occurred at %s:%d\n", static_cast<int>(code), file,
                 static_cast<int>(line));
    std::fflush(stderr);
    std::abort();
}

void zuro_init(void) {
    std::fputs("** zuro foundation library\n", stdout);
    std::fputs("** threads wait for the run gate\n", stdout);
    std::fflush(stdout);
    zuro_init_quiet();
}

void zuro_init_quiet(void) {
    zos_registry_init();
}

void zuro_set_main(zuro_main_routine routine) {
    g_main_routine = routine;
}

void zuro_run(void) {
    g_gate_open.store(true, std::memory_order_release);
    if (g_main_routine) {
        g_main_routine();
        zos_thread_join_all();
    }
}

void zuro_shutdown(void) {
    zos_thread_join_all();
}

bool zuro_gate_open(void) {
    return g_gate_open.load(std::memory_order_acquire);
}
