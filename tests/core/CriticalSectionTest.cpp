#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "VYKAPI/platform/CriticalSection.h"

using namespace VYKAPI;

namespace {

// Several threads increment a plain counter under the lock, each also taking it a
// second time inside: a lost update shows a broken exclusion, a hang a broken
// recursion or a missed wake-up of a sleeping waiter.
TEST(CriticalSectionTest, ExcludesOtherThreadsAndLetsTheHolderReenter) {
    CriticalSection crit;
    int64_t counter = 0;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                AutoCrit outer(crit);
                AutoCrit inner(crit);
                const int64_t seen = counter;
                if (i % 512 == 0) {
                    std::this_thread::yield(); // lets the others queue up and sleep
                }
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

TEST(CriticalSectionTest, TryLockFailsOnlyWhileAnotherThreadHoldsIt) {
    CriticalSection crit;
    ASSERT_TRUE(crit.TryLock());
    ASSERT_TRUE(crit.TryLock()); // the holder again
    std::atomic<int> otherResult{-1};
    std::thread([&] { otherResult = crit.TryLock() ? 1 : 0; }).join();
    EXPECT_EQ(otherResult.load(), 0);
    crit.Unlock();
    std::thread([&] { otherResult = crit.TryLock() ? 1 : 0; }).join();
    EXPECT_EQ(otherResult.load(), 0) << "one of two recursive holds is still taken";
    crit.Unlock();
    std::thread([&] {
        otherResult = crit.TryLock() ? 1 : 0;
        if (otherResult == 1) {
            crit.Unlock();
        }
    }).join();
    EXPECT_EQ(otherResult.load(), 1);
}

// A waiter that went to sleep on a held lock is woken by the release.
TEST(CriticalSectionTest, ReleaseWakesASleepingWaiter) {
    CriticalSection crit;
    crit.Lock();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        std::lock_guard<CriticalSection> guard(crit);
        acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    crit.Unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

} // namespace
