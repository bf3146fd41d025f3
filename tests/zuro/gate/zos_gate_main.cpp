// The run gate in a process of its own: closed at load, opened once by
// zuro_run, never closed again.
#include "zos/zos.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using clock_type = std::chrono::steady_clock;
std::atomic<long long> g_ran_at_ns{0};

void note_time(void* arg) {
    static_cast<std::atomic<long long>*>(arg)->store(clock_type::now().time_since_epoch().count());
}

} // namespace

TEST(RunGate, ThreadStartedBeforeRunWaitsForTheGate) {
    ASSERT_FALSE(zuro_gate_open());
    zuro_init();
    zos_thread early;
    zos_thread_start(&early, note_time, &g_ran_at_ns, 15, "early");
    zos_sleep(1500);
    EXPECT_EQ(g_ran_at_ns.load(), 0) << "routine ran before the gate opened";

    auto opened = clock_type::now();
    zuro_run(); // no main routine: returns at once
    EXPECT_TRUE(zuro_gate_open());
    zos_thread_join(&early);
    ASSERT_NE(g_ran_at_ns.load(), 0);
    auto delay = std::chrono::nanoseconds(g_ran_at_ns.load() - opened.time_since_epoch().count());
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count(), 1500);

    // Threads started after the gate opened run at once.
    std::atomic<long long> late_at{0};
    auto started = clock_type::now();
    zos_thread late;
    zos_thread_start(&late, note_time, &late_at, 15, "late");
    zos_thread_join(&late);
    auto late_delay = std::chrono::nanoseconds(late_at.load() - started.time_since_epoch().count());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(late_delay).count(), 500);

    zuro_shutdown();
    EXPECT_EQ(zos_registry_count(), 0);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
