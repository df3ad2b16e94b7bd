/*
 * Checks that SignalCompletion::Wait returns true once the requested number of calls has been
 * counted and false when the time limit passes first, and that Reset sets the count back to zero.
 * A second thread supplies the calls.
 */
#include <gtest/gtest.h>

#include <thread>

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

} // namespace
