#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "VYKAPI/platform/AtomicCount.h"
#include "VYKAPI/platform/NativeEvent.h"
#include "VYKAPI/platform/NativeThread.h"
#include "VYKAPI/platform/TickCount.h"
#include "tests/support/WaitUntil.h"

using namespace VYKAPI;

namespace {

// Failure limits only: a healthy run never comes near them.
constexpr uint32_t kLimitMs = 20000;

TEST(AtomicCount, ConcurrentChangesAreNeverLost) {
    AtomicCount count(5);
    EXPECT_EQ(count.Increment(), 6);
    EXPECT_EQ(count.Decrement(), 5);
    EXPECT_EQ(count.Decrement(), 4);
    constexpr int kThreads = 6;
    constexpr int kRounds = 50000;
    std::vector<std::thread> threads;
    // Each round counts up twice and down once: a lost update shows in the total.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                count.Increment();
                count.Increment();
                count.Decrement();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(count.Get(), 4 + kThreads * kRounds);
}

TEST(AtomicCount, CountsBelowZeroAndBack) {
    AtomicCount count;
    EXPECT_EQ(count.Decrement(), -1);
    EXPECT_EQ(count.Decrement(), -2);
    EXPECT_EQ(count.Increment(), -1);
    EXPECT_EQ(count.Get(), -1);
}

TEST(NativeEvent, ASetLetsExactlyOneWaitThrough) {
    NativeEvent event;
    EXPECT_FALSE(event.Wait(0)); // initially not signalled
    event.Set();
    event.Set(); // two sets before a wait are one signal
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0)); // auto-reset: clear again after one wait
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(NativeEvent, OneSetWakesOneOfTwoSleepingWaiters) {
    NativeEvent event;
    std::atomic<int> woken{0};
    std::atomic<int> started{0};
    auto waiter = [&] {
        started.fetch_add(1);
        if (event.Wait(kLimitMs)) {
            woken.fetch_add(1);
        }
    };
    std::thread first(waiter);
    std::thread second(waiter);
    ASSERT_TRUE(test::WaitUntil([&] { return started.load() == 2; }));
    // Give both a moment to be asleep in the wait (either order is fine).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.Set();
    ASSERT_TRUE(test::WaitUntil([&] { return woken.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 1);
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(NativeEvent, ATimedWaitEndsUnsignalledAfterItsTime) {
    NativeEvent event;
    const uint32_t before = GetTickCount32();
    EXPECT_FALSE(event.Wait(60));
    // The system's tick may run up to one tick interval (about 16 ms) behind.
    EXPECT_GE(GetTickCount32() - before, 40u);
}

struct ThreadRecord {
    std::atomic<bool> ran{false};
    NativeThreadId id{};
    NativeEvent release;
};

void RecordAndWait(void* argument) {
    auto* record = static_cast<ThreadRecord*>(argument);
    record->id = NativeThread::CurrentId();
    record->release.Wait(kLimitMs);
    record->ran.store(true);
}

TEST(NativeThread, RunsItsEntryOnAThreadOfItsOwnAndJoinWaitsForIt) {
    ThreadRecord record;
    NativeThread thread;
    EXPECT_FALSE(thread.Joinable());
    ASSERT_TRUE(thread.Start(RecordAndWait, &record));
    EXPECT_TRUE(thread.Joinable());
    record.release.Set();
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_TRUE(record.ran.load());
    EXPECT_NE(record.id, NativeThread::CurrentId());
    EXPECT_NE(record.id, NativeThreadId{});
    thread.Join(); // nothing left to wait for
}

TEST(NativeThread, ADetachedThreadRunsOnAfterItsObjectIsGone) {
    ThreadRecord record;
    {
        NativeThread thread;
        ASSERT_TRUE(thread.Start(RecordAndWait, &record));
        thread.Detach();
        EXPECT_FALSE(thread.Joinable());
    }
    record.release.Set();
    EXPECT_TRUE(test::WaitUntil([&] { return record.ran.load(); }));
}

TEST(TickCount, AdvancesWithTheClockAndWrapsWithTheOffset) {
    const uint32_t first = GetTickCount32();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const uint32_t second = GetTickCount32();
    EXPECT_GE(second - first, 20u);
    EXPECT_LT(second - first, kLimitMs);

    // An offset that puts the count just below 2^32: it wraps to small values within
    // a few hundred milliseconds, and differences stay right across the wrap.
    const uint32_t saved = GetTickCountOffset();
    const uint32_t raw = GetTickCount32() - saved;
    SetTickCountOffset(0xFFFFFFFFu - raw - 100u);
    const uint32_t beforeWrap = GetTickCount32();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const uint32_t afterWrap = GetTickCount32();
    SetTickCountOffset(saved);
    EXPECT_GT(beforeWrap, 0xFFFFFF00u);
    EXPECT_LT(afterWrap, 1000u);
    EXPECT_GE(afterWrap - beforeWrap, 200u);
}

} // namespace
