#include "zos/zos.h"
#include "zuro.h"

#include <gtest/gtest.h>

// The fatal report is the error identifier users quote: exact text, then an
// abnormal end.
TEST(ZuroRaiseDeathTest, WritesTheMessageAndAborts) {
    EXPECT_DEATH(zuro_raise("src/trwiz_app", 42, 3),
                 "^Exception 3 occurred at src/trwiz_app:42\n$");
}

TEST(ZuroRaiseDeathTest, AbnormalExitStatus) {
    EXPECT_EXIT(zuro_raise("zuro/src/zgps/zgps", 178, 6), testing::KilledBySignal(SIGABRT),
                "Exception 6 occurred at zuro/src/zgps/zgps:178");
}

TEST(ZuroLifecycle, ShutdownWithoutThreadsReturns) {
    zuro_init();
    EXPECT_EQ(zos_registry_count(), 0);
    zuro_shutdown();
    EXPECT_EQ(zos_registry_count(), 0);
}

namespace {
int g_main_calls = 0;
zos_thread g_main_worker;
std::atomic<int> g_worker_done{0};
void worker_routine(void*) {
    g_worker_done.store(1);
}
void main_routine() {
    ++g_main_calls;
    zos_thread_start(&g_main_worker, worker_routine, nullptr, 15, "worker");
}
} // namespace

TEST(ZuroLifecycleDeathTest, RunCallsMainRoutineAndJoinsItsThreads) {
    // In a child process: the gate of this process must stay as the other
    // tests expect it.
    EXPECT_EXIT(
        {
            zuro_init();
            zuro_set_main(main_routine);
            zuro_run();
            // zuro_run returned only after joining the worker.
            bool ok = g_main_calls == 1 && g_worker_done.load() == 1 && zos_registry_count() == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
