// Windows only: the event waits of the library are alertable, so that calls queued
// to a waiting thread (APCs) run during the wait, and the wait goes on afterwards for
// the time that is left.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "VYKAPI/platform/NativeEvent.h"
#include "VYKAPI/platform/TickCount.h"
#include "tests/support/WaitUntil.h"

using namespace VYKAPI;

namespace {

std::atomic<int> gQueuedCalls{0};

void CALLBACK CountQueuedCall(ULONG_PTR) {
    gQueuedCalls.fetch_add(1);
}

struct Waiter {
    NativeEvent event;
    std::atomic<bool> waiting{false};
    std::atomic<int> result{-1};
    uint32_t waitedMs = 0;
    HANDLE thread = nullptr;
};

TEST(AlertableWait, AQueuedCallRunsDuringTheWaitWhichThenGoesOn) {
    gQueuedCalls = 0;
    Waiter waiter;
    std::thread thread([&] {
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        waiter.thread = self;
        waiter.waiting = true;
        const uint32_t start = GetTickCount32();
        waiter.result = waiter.event.Wait(300) ? 1 : 0;
        waiter.waitedMs = GetTickCount32() - start;
    });
    ASSERT_TRUE(test::WaitUntil([&] { return waiter.waiting.load(); }));
    Sleep(50); // inside the wait by now
    ASSERT_NE(QueueUserAPC(CountQueuedCall, waiter.thread, 0), 0u);
    ASSERT_TRUE(test::WaitUntil([] { return gQueuedCalls.load() == 1; }));
    // The call ran inside the wait, and the wait did not end with it.
    EXPECT_EQ(waiter.result.load(), -1);
    thread.join();
    CloseHandle(waiter.thread);
    EXPECT_EQ(waiter.result.load(), 0); // timed out, not signalled
    // The whole time was waited (less one tick of the system clock).
    EXPECT_GE(waiter.waitedMs, 280u);
}

TEST(AlertableWait, ASetAfterAQueuedCallStillEndsTheWait) {
    gQueuedCalls = 0;
    Waiter waiter;
    std::thread thread([&] {
        HANDLE self = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        waiter.thread = self;
        waiter.waiting = true;
        waiter.result = waiter.event.Wait(NativeEvent::kInfinite) ? 1 : 0;
    });
    ASSERT_TRUE(test::WaitUntil([&] { return waiter.waiting.load(); }));
    Sleep(20);
    ASSERT_NE(QueueUserAPC(CountQueuedCall, waiter.thread, 0), 0u);
    ASSERT_TRUE(test::WaitUntil([] { return gQueuedCalls.load() == 1; }));
    waiter.event.Set();
    thread.join();
    CloseHandle(waiter.thread);
    EXPECT_EQ(waiter.result.load(), 1);
}

} // namespace
