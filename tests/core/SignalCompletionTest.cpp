#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestOps.h"
#include "VYKAPI/core/SignalCompletion.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

TEST(SignalCompletion, WaitsForTheCallsAskedForAcrossThreads) {
    auto done = MakeRef<SignalCompletion>();
    auto op = MakeRef<ScriptedOp>();
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Killed); };
    op->SetCompletion(done);
    EXPECT_FALSE(done->Wait(10));
    EXPECT_EQ(done->LastStatus(), WS_None);

    std::thread other([&] {
        // Each blocking run reports once, so one op run twice gives two calls.
        op->RunBlock(AsyncOp::kNoTimeout);
        op->RunBlock(AsyncOp::kNoTimeout);
    });
    // A failure limit only.
    EXPECT_TRUE(done->Wait(60000, 2));
    other.join();
    EXPECT_EQ(done->Calls(), 2);
    EXPECT_EQ(done->LastStatus(), WS_Killed);
    // A third call is not there yet.
    EXPECT_FALSE(done->Wait(10, 3));

    done->Reset();
    EXPECT_EQ(done->Calls(), 0);
    EXPECT_FALSE(done->Wait(0));
    op->SetCompletion(nullptr);
}

// Several threads wait at once, each for its own number of calls: every one of them
// returns once its number is reached, however the calls and the waits interleave.
TEST(SignalCompletion, EveryWaiterIsReleasedAtItsOwnCount) {
    auto done = MakeRef<SignalCompletion>();
    auto op = MakeRef<ScriptedOp>();
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    op->SetCompletion(done);
    constexpr int kWaiters = 6;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // Two waiters for each count from 1 to 3; a failure limit only.
        waiters.emplace_back([&, calls = 1 + i / 2] {
            if (done->Wait(60000, calls)) {
                ++released;
            }
        });
    }
    for (int call = 1; call <= 3; ++call) {
        op->RunBlock(AsyncOp::kNoTimeout);
        // Those waiting for this count or less are released, the others wait on.
        ASSERT_TRUE(WaitUntil([&] { return released.load() == 2 * call; }));
    }
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_EQ(done->Calls(), 3);
    op->SetCompletion(nullptr);
}

} // namespace
