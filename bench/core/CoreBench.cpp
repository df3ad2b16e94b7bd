// The operation core beside a standalone Asio io_context doing the same work:
// a no-op posted to another thread and its completion seen back (latency), a
// batch of them (throughput), and posting and pumping on one thread.
//
// Both sides of each pair get the same set-up outside the timer (the core or the
// io_context and its thread) and the same work inside it: start each operation, run
// it, see its completion. Posting and pumping on one thread is measured in two forms
// with the same allocation on both sides: both reuse (our ops made once, Asio's
// handler memory recycled by its per-thread cache, its default), and both allocate
// (a new op per start, an Asio handler whose allocator goes to operator new). Every benchmark first
// runs its work once untimed and checks that every operation completed exactly once (and, for ours,
// with success); a failure stops it with an error, and no ratio is printed for its pair.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"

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
    // Completions seen and those of them that carried success.
    std::atomic<int> completed{0};
    std::atomic<int> succeeded{0};
    void Complete(AsyncOpPtr op) override {
        completed.fetch_add(1, std::memory_order_relaxed);
        if (op->GetStatus() == WS_Success) {
            succeeded.fetch_add(1, std::memory_order_relaxed);
        }
        if (done && (!remaining || remaining->fetch_sub(1) == 1)) {
            done->Set();
        }
    }
    // True when exactly the expected number of ops completed, all with success, since
    // the last check.
    bool CheckAndReset(int expected) {
        const bool good = completed.exchange(0) == expected && succeeded.exchange(0) == expected;
        return good;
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
    op->RunAsync(AsyncOp::kNoTimeout);
    if (!done.Wait(10000) || !completion->CheckAndReset(1)) {
        state.SkipWithError("the untimed op did not complete with success");
        return;
    }
    for (auto _ : state) {
        op->RunAsync(AsyncOp::kNoTimeout);
        done.Wait(NativeEvent::kInfinite);
    }
    if (!completion->CheckAndReset(static_cast<int>(state.iterations()))) {
        state.SkipWithError("an op did not complete with success");
    }
}

void Asio_RoundTrip(benchmark::State& state) {
    asio::io_context context;
    auto guard = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    NativeEvent done;
    std::atomic<int> completed{0};
    auto handler = [&] {
        completed.fetch_add(1, std::memory_order_relaxed);
        done.Set();
    };
    asio::post(context, handler);
    const bool checked = done.Wait(10000) && completed.exchange(0) == 1;
    if (checked) {
        for (auto _ : state) {
            asio::post(context, handler);
            done.Wait(NativeEvent::kInfinite);
        }
    }
    guard.reset();
    runner.join();
    if (!checked) {
        state.SkipWithError("the untimed handler did not run once");
    } else if (completed.load() != static_cast<int>(state.iterations())) {
        state.SkipWithError("a handler did not run once");
    }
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
    auto runBatch = [&] {
        remaining = kBatch;
        for (auto& op : ops) {
            op->RunAsync(AsyncOp::kNoTimeout);
        }
        return done.Wait(10000);
    };
    if (!runBatch() || !completion->CheckAndReset(kBatch)) {
        state.SkipWithError("the untimed batch did not complete with success");
        return;
    }
    for (auto _ : state) {
        runBatch();
    }
    if (!completion->CheckAndReset(kBatch * static_cast<int>(state.iterations()))) {
        state.SkipWithError("an op did not complete with success");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Asio_Throughput(benchmark::State& state) {
    asio::io_context context;
    auto guard = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    NativeEvent done;
    std::atomic<int> remaining{0};
    std::atomic<int> completed{0};
    auto runBatch = [&] {
        remaining = kBatch;
        for (int i = 0; i < kBatch; ++i) {
            asio::post(context, [&] {
                completed.fetch_add(1, std::memory_order_relaxed);
                if (remaining.fetch_sub(1) == 1) {
                    done.Set();
                }
            });
        }
        return done.Wait(10000);
    };
    const bool checked = runBatch() && completed.exchange(0) == kBatch;
    if (checked) {
        for (auto _ : state) {
            runBatch();
        }
    }
    guard.reset();
    runner.join();
    if (!checked) {
        state.SkipWithError("the untimed batch did not run once each");
    } else if (completed.load() != kBatch * static_cast<int>(state.iterations())) {
        state.SkipWithError("a handler did not run once");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Counts completions on the one thread that delivers them, with plain counters as
// the Asio handler of the same benchmark counts its runs.
class CountingCompletion : public OpCompletion {
public:
    int completed = 0;
    int succeeded = 0;
    void Complete(AsyncOpPtr op) override {
        ++completed;
        succeeded += op->GetStatus() == WS_Success;
    }
    bool CheckAndReset(int expected) {
        const bool good = completed == expected && succeeded == expected;
        completed = 0;
        succeeded = 0;
        return good;
    }
};

// One thread posts a batch and pumps it: each op is started and its completion
// delivered (and counted) by the pump, as each Asio handler runs (and counts) in poll.
void VYKAPI_PostPump(benchmark::State& state) {
    AsyncOpContainer container;
    SmartPtr<CountingCompletion> completion(new CountingCompletion);
    std::vector<SmartPtr<NoOp>> ops;
    for (int i = 0; i < kBatch; ++i) {
        ops.push_back(MakeRef<NoOp>());
        ops.back()->SetContainer(&container);
        ops.back()->SetCompletion(completion);
    }
    auto runBatch = [&] {
        for (auto& op : ops) {
            op->RunAsync(AsyncOp::kNoTimeout);
        }
        container.Pump(0, 0);
    };
    runBatch();
    if (!completion->CheckAndReset(kBatch)) {
        state.SkipWithError("the untimed batch did not complete with success");
        return;
    }
    for (auto _ : state) {
        runBatch();
    }
    if (!completion->CheckAndReset(kBatch * static_cast<int>(state.iterations()))) {
        state.SkipWithError("an op did not complete with success");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Our form with a new op per start: each op is made, started, delivered and freed.
void VYKAPI_PostPumpNewOp(benchmark::State& state) {
    AsyncOpContainer container;
    SmartPtr<CountingCompletion> completion(new CountingCompletion);
    auto runBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            SmartPtr<NoOp> op = MakeRef<NoOp>();
            op->SetContainer(&container);
            op->SetCompletion(completion);
            op->RunAsync(AsyncOp::kNoTimeout);
        }
        container.Pump(0, 0);
    };
    runBatch();
    if (!completion->CheckAndReset(kBatch)) {
        state.SkipWithError("the untimed batch did not complete with success");
        return;
    }
    for (auto _ : state) {
        runBatch();
    }
    if (!completion->CheckAndReset(kBatch * static_cast<int>(state.iterations()))) {
        state.SkipWithError("an op did not complete with success");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// An allocator that takes every handler's memory from operator new and gives it back,
// bypassing Asio's per-thread recycling: one allocation per post, as a new op is.
template <typename T> struct NewDeleteAllocator {
    using value_type = T;
    NewDeleteAllocator() = default;
    template <typename U> NewDeleteAllocator(const NewDeleteAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* block, size_t) { ::operator delete(block); }
    template <typename U> bool operator==(const NewDeleteAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const NewDeleteAllocator<U>&) const { return false; }
};

void Asio_PostPollAllocating(benchmark::State& state) {
    asio::io_context context;
    int completed = 0;
    auto runBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            asio::post(context,
                       asio::bind_allocator(NewDeleteAllocator<void>(), [&] { ++completed; }));
        }
        context.poll();
        context.restart();
    };
    runBatch();
    if (completed != kBatch) {
        state.SkipWithError("the untimed batch did not run once each");
        return;
    }
    completed = 0;
    for (auto _ : state) {
        runBatch();
    }
    if (completed != kBatch * static_cast<int>(state.iterations())) {
        state.SkipWithError("a handler did not run once");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Asio_PostPoll(benchmark::State& state) {
    asio::io_context context;
    int completed = 0;
    auto runBatch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            asio::post(context, [&] { ++completed; });
        }
        context.poll();
        context.restart();
    };
    runBatch();
    if (completed != kBatch) {
        state.SkipWithError("the untimed batch did not run once each");
        return;
    }
    completed = 0;
    for (auto _ : state) {
        runBatch();
    }
    if (completed != kBatch * static_cast<int>(state.iterations())) {
        state.SkipWithError("a handler did not run once");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(VYKAPI_RoundTrip)->UseRealTime();
BENCHMARK(Asio_RoundTrip)->UseRealTime();
BENCHMARK(VYKAPI_Throughput)->UseRealTime();
BENCHMARK(Asio_Throughput)->UseRealTime();
BENCHMARK(VYKAPI_PostPump);
BENCHMARK(Asio_PostPoll);
BENCHMARK(VYKAPI_PostPumpNewOp);
BENCHMARK(Asio_PostPollAllocating);

} // namespace

int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv);
    benchmark::Initialize(run.Argc(), run.Argv());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Across threads the wall time counts (the hand-over and wake-ups are the work);
    // on one thread, CPU time is the fair measure on a shared machine.
    reporter.PrintRatios("ratio (VYKAPI wall time / Asio wall time, lower is better):",
                         {{"VYKAPI_RoundTrip/real_time", "Asio_RoundTrip/real_time"},
                          {"VYKAPI_Throughput/real_time", "Asio_Throughput/real_time"}},
                         VYKAPI::bench::RatioReporter::Measure::RealTime);
    reporter.PrintRatios("ratio (VYKAPI CPU time / Asio CPU time, lower is better), both reuse:",
                         {{"VYKAPI_PostPump", "Asio_PostPoll"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    reporter.PrintRatios("both allocate (a new op per start / a handler from operator new):",
                         {{"VYKAPI_PostPumpNewOp", "Asio_PostPollAllocating"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    reporter.PrintRatios("a new op per start / Asio's default (handler memory recycled):",
                         {{"VYKAPI_PostPumpNewOp", "Asio_PostPoll"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    benchmark::Shutdown();
    return 0;
}
