#include "zos/zos.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <string>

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

// The studio's start-up prints the banner; the tools' quiet start-up prints
// nothing, and both leave an empty thread registry.
TEST(ZuroLifecycle, BannerOnlyFromTheStudiosStartUp) {
    testing::internal::CaptureStdout();
    zuro_init();
    const std::string banner = testing::internal::GetCapturedStdout();
    EXPECT_EQ(zos_registry_count(), 0);
    testing::internal::CaptureStdout();
    zuro_init_quiet();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(zos_registry_count(), 0);

    // Two lines, each beginning with "** ".
    ASSERT_TRUE(!banner.empty() && banner.back() == '\n') << banner;
    const size_t second = banner.find('\n') + 1;
    EXPECT_EQ(banner.rfind("** ", 0), 0u) << banner;
    EXPECT_EQ(banner.compare(second, 3, "** "), 0) << banner;
    EXPECT_EQ(banner.find('\n', second), banner.size() - 1) << banner;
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
