// The operation core beside a standalone Asio io_context doing the same work:
// a no-op posted to another thread and its completion seen back (latency), a
// batch of them (throughput), and posting and pumping on one thread.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

#include <asio.hpp>

#include <atomic>
#include <thread>

#include "VYKAPI/core/AsyncOpContainer.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/platform/NativeEvent.h"

using namespace VYKAPI;

namespace {

constexpr int kBatch = 1000;

class NoOp : public AsyncOp {
public:
    void RunHook() override { Finish(WS_Success); }
};

class SignalCompletion : public OpCompletion {
public:
    NativeEvent* done = nullptr;
    std::atomic<int>* remaining = nullptr;
    void Complete(AsyncOpPtr) override {
        if (!remaining || remaining->fetch_sub(1) == 1) {
            done->Set();
        }
    }
};

void VYKAPI_RoundTrip(benchmark::State& state) {
    VYKAPICore core(true, true, false);
    core.Startup();
    NativeEvent done;
    SmartPtr<NoOp> op = MakeRef<NoOp>();
    SmartPtr<SignalCompletion> completion = MakeRef<SignalCompletion>();
    completion->done = &done;
    op->SetCompletion(completion);
    for (auto _ : state) {
        op->RunAsync(AsyncOp::kNoTimeout);
        done.Wait(NativeEvent::kInfinite);
    }
}

void Asio_RoundTrip(benchmark::State& state) {
    asio::io_context context;
    auto guard = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    NativeEvent done;
    for (auto _ : state) {
        asio::post(context, [&] { done.Set(); });
        done.Wait(NativeEvent::kInfinite);
    }
    guard.reset();
    runner.join();
}

void VYKAPI_Throughput(benchmark::State& state) {
    VYKAPICore core(true, true, false);
    core.Startup();
    NativeEvent done;
    std::atomic<int> remaining{0};
    SmartPtr<SignalCompletion> completion = MakeRef<SignalCompletion>();
    completion->done = &done;
    completion->remaining = &remaining;
    std::vector<SmartPtr<NoOp>> ops;
    for (int i = 0; i < kBatch; ++i) {
        ops.push_back(MakeRef<NoOp>());
        ops.back()->SetCompletion(completion);
    }
    for (auto _ : state) {
        remaining = kBatch;
        for (auto& op : ops) {
            op->RunAsync(AsyncOp::kNoTimeout);
        }
        done.Wait(NativeEvent::kInfinite);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Asio_Throughput(benchmark::State& state) {
    asio::io_context context;
    auto guard = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    NativeEvent done;
    std::atomic<int> remaining{0};
    for (auto _ : state) {
        remaining = kBatch;
        for (int i = 0; i < kBatch; ++i) {
            asio::post(context, [&] {
                if (remaining.fetch_sub(1) == 1) {
                    done.Set();
                }
            });
        }
        done.Wait(NativeEvent::kInfinite);
    }
    guard.reset();
    runner.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void VYKAPI_PostPump(benchmark::State& state) {
    AsyncOpContainer container;
    std::vector<SmartPtr<NoOp>> ops;
    for (int i = 0; i < kBatch; ++i) {
        ops.push_back(MakeRef<NoOp>());
        ops.back()->SetContainer(&container);
    }
    for (auto _ : state) {
        for (auto& op : ops) {
            op->RunAsync(AsyncOp::kNoTimeout);
        }
        container.Pump(0, 0);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Asio_PostPoll(benchmark::State& state) {
    asio::io_context context;
    int counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            asio::post(context, [&] { ++counter; });
        }
        context.poll();
        context.restart();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(VYKAPI_RoundTrip)->UseRealTime();
BENCHMARK(Asio_RoundTrip)->UseRealTime();
BENCHMARK(VYKAPI_Throughput)->UseRealTime();
BENCHMARK(Asio_Throughput)->UseRealTime();
BENCHMARK(VYKAPI_PostPump);
BENCHMARK(Asio_PostPoll);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("ratio (VYKAPI time / Asio time, lower is better):",
                         {{"VYKAPI_RoundTrip", "Asio_RoundTrip"},
                          {"VYKAPI_Throughput", "Asio_Throughput"},
                          {"VYKAPI_PostPump", "Asio_PostPoll"}},
                         VYKAPI::bench::RatioReporter::Measure::RealTime);
    benchmark::Shutdown();
    return 0;
}
