// Counting one request into the daemon's metrics: the relaxed atomics and lock-free
// status table of DaemonMetrics beside the same figures kept behind one mutex in a map
// (the peer: the plain way to count by label), on 1, 4 and 16 threads; and the cost of
// rendering one scrape.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "VYKAPI/core/StatusCode.h"
#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"
#include "servers/counters/DaemonMetrics.h"

namespace {

// Statuses as a busy proxy answers them.
constexpr int64_t kStatuses[] = {
    0, 0, 0, VYKAPI::WS_DBProxyServ_DataAlreadyExists, 0, VYKAPI::WS_DBProxyServ_NoData, 0, 0};

// The peer: every figure behind one lock.
class LockedMetrics {
public:
    void RequestDone(vykd::RequestKind kind, int64_t status, uint64_t elapsedNs) {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mRequests[{static_cast<int>(kind), status}];
        size_t bucket = 0;
        const uint64_t us = (elapsedNs + 999) / 1000;
        while (bucket < vykd::LatencyHistogram::kBoundsUs.size() &&
               us > vykd::LatencyHistogram::kBoundsUs[bucket]) {
            ++bucket;
        }
        ++mBuckets[static_cast<size_t>(kind)][bucket];
        mSumNs[static_cast<size_t>(kind)] += elapsedNs;
    }
    uint64_t Total() {
        std::lock_guard<std::mutex> lock(mMutex);
        uint64_t total = 0;
        for (const auto& [key, count] : mRequests) {
            total += count;
        }
        return total;
    }

private:
    std::mutex mMutex;
    std::map<std::pair<int, int64_t>, uint64_t> mRequests;
    std::array<std::array<uint64_t, vykd::LatencyHistogram::kBucketCount>, vykd::kRequestKindCount>
        mBuckets{};
    std::array<uint64_t, vykd::kRequestKindCount> mSumNs{};
};

vykd::DaemonMetrics gAtomics;
LockedMetrics gLocked;

void BM_CountRequest_Atomics(benchmark::State& state) {
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        ++i;
        gAtomics.RequestDone({vykd::RequestKind::DBProxy, kStatuses[i % 8]}, 180000 + i % 7);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        benchmark::DoNotOptimize(gAtomics.Requests(vykd::RequestKind::DBProxy, 0));
    }
}
BENCHMARK(BM_CountRequest_Atomics)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_CountRequest_Locked(benchmark::State& state) {
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        ++i;
        gLocked.RequestDone(vykd::RequestKind::DBProxy, kStatuses[i % 8], 180000 + i % 7);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        benchmark::DoNotOptimize(gLocked.Total());
    }
}
BENCHMARK(BM_CountRequest_Locked)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_RenderScrape(benchmark::State& state) {
    vykd::DaemonMetrics metrics;
    for (int64_t status : {0, -1, -4, -13, -2801, -2806, -2817, 100046}) {
        for (int kind = 0; kind < static_cast<int>(vykd::kRequestKindCount); ++kind) {
            metrics.RequestDone({static_cast<vykd::RequestKind>(kind), status}, 1000);
        }
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = metrics.Render();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderScrape);

} // namespace

int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv, 3);
    benchmark::Initialize(run.Argc(), run.Argv());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "Counting one request (the daemon's atomics / one mutex and a map), real time per "
        "request:",
        {{"BM_CountRequest_Atomics/real_time/threads:1",
          "BM_CountRequest_Locked/real_time/threads:1"},
         {"BM_CountRequest_Atomics/real_time/threads:4",
          "BM_CountRequest_Locked/real_time/threads:4"},
         {"BM_CountRequest_Atomics/real_time/threads:16",
          "BM_CountRequest_Locked/real_time/threads:16"}},
        VYKAPI::bench::RatioReporter::Measure::RealTime);
    // CPU time per count on each thread: flat as threads are added while no two threads
    // write one cache line.
    std::printf("\nCPU time of one count on its thread (ns), the daemon's / one mutex:\n");
    for (int threads : {1, 4, 16}) {
        const std::string suffix = "/real_time/threads:" + std::to_string(threads);
        const auto cpu = VYKAPI::bench::RatioReporter::Measure::CpuTime;
        const double ours = reporter.Time("BM_CountRequest_Atomics" + suffix, cpu);
        const double peer = reporter.Time("BM_CountRequest_Locked" + suffix, cpu);
        if (ours > 0 && peer > 0) {
            std::printf("  %2d threads: %6.1f / %6.1f\n", threads, ours, peer);
        } else {
            std::printf("  %2d threads: not run\n", threads);
        }
    }
    return 0;
}
