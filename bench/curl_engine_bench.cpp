// Upload and download throughput of the transfer engine against the local
// community server on 127.0.0.1: the worker polls every 50 ms, so what one
// poll moves decides the rate.
#include "curl_engine.h"
#include "local_community_server.h"
#include "zuro.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// Counts the events whose phase is 0 and passes over the others. The count is atomic, so wait_for
// can read it on the benchmark's thread while an event is being handled on another.
class finish_counter : public curl_transfer_event_handler {
public:
    void on_transfer_event(const curl_transfer_event* event) override {
        if (event->phase == 0)
            finished.fetch_add(1);
    }
    std::atomic<int> finished{0};
};

// Waits for a running total, not for the next event, so a transfer that finishes before this call
// still counts. The 1 ms sleep is the granularity of the measured end.
void wait_for(const finish_counter& counter, int count) {
    while (counter.finished.load() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_PutFile(benchmark::State& state) {
    local_community_server server;
    if (!server.running()) {
        state.SkipWithError("the local community server did not start");
        return;
    }
    // The argument is in MiB: 64 << 20 is 67108864 bytes.
    const size_t length = static_cast<size_t>(state.range(0)) << 20;
    std::string path = server.data_dir() + "/upload.bin";
    {
        // The inner scope closes the stream, so the whole file is written out before the first
        // upload reads it.
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\x5a');
        for (size_t done = 0; done < length; done += block.size())
            out << block;
    }
    curl_engine engine;
    finish_counter counter;
    engine.transfer_events().add_handler(&counter);
    int expected = 0;
    for (auto _ : state) {
        if (!engine.http_put_file(server.base() + "/_echo", path)) {
            state.SkipWithError("the upload did not start");
            break;
        }
        // The counter is not reset between iterations, so the n-th one waits for a total of n.
        wait_for(counter, ++expected);
    }
    // The counter is destroyed before the engine, being declared after it, so it has to be
    // unhooked first.
    engine.transfer_events().remove_handler(&counter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void BM_GetFile(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0)) << 20;
    local_community_server server;
    // The server is asked to offer big.bin only once it runs; for Arg(64) the length sent is
    // 67108864.
    if (!server.running() ||
        !server.control(R"({"files": {"big.bin": {"length": )" + std::to_string(length) + "}}}")) {
        state.SkipWithError("the local community server did not start");
        return;
    }
    curl_engine engine;
    finish_counter counter;
    engine.transfer_events().add_handler(&counter);
    int expected = 0;
    for (auto _ : state) {
        if (!engine.http_get(server.base() + "/files/big.bin")) {
            state.SkipWithError("the download did not start");
            break;
        }
        wait_for(counter, ++expected);
    }
    engine.transfer_events().remove_handler(&counter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// Real time, because this thread mostly sleeps in wait_for: a rate taken from its CPU time would
// come out far too high.
BENCHMARK(BM_PutFile)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetFile)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Set up before zuro_run and any engine, as libcurl's global state should exist before other
    // threads use it.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    zuro_init();
    zuro_run();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
