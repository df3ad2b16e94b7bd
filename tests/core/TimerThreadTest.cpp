#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestOps.h"
#include "VYKAPI/platform/TickCount.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

// Moves the tick counter so that it wraps soon; restores it afterwards.
class TickOffset {
public:
    explicit TickOffset(uint32_t millisecondsBeforeWrap) : mSaved(GetTickCountOffset()) {
        SetTickCountOffset(0);
        const uint32_t now = GetTickCount32();
        SetTickCountOffset(0u - millisecondsBeforeWrap - now);
    }
    ~TickOffset() { SetTickCountOffset(mSaved); }

private:
    uint32_t mSaved;
};

// Fires the timer by hand (no thread), pumping results into a private container.
class TimerThreadTest : public ::testing::Test {
protected:
    SmartPtr<ScriptedOp> Armed(uint32_t milliseconds) {
        SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
        op->SetContainer(&container);
        op->SetRunInline(true);
        op->RunAsync(AsyncOp::kNoTimeout);
        timer.AddOp(op, milliseconds);
        return op;
    }

    AsyncOpContainer container;
    TimerThread timer;
};

TEST_F(TimerThreadTest, DeadlinePastTheWrapFiresAfterTheWrapAtItsTime) {
    TickOffset nearWrap(300);
    timer.Fire(); // last tick seen: just before the wrap
    SmartPtr<ScriptedOp> beforeWrap = Armed(100);
    SmartPtr<ScriptedOp> afterWrap = Armed(700);
    EXPECT_EQ(timer.ArmedCount(), 2u);

    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    timer.Fire();
    EXPECT_EQ(beforeWrap->GetStatus(), WS_TimedOut);
    EXPECT_EQ(afterWrap->GetStatus(), WS_Pending);

    ASSERT_TRUE(WaitUntil([] { return GetTickCount32() < 0x80000000u; }));
    timer.Fire(); // the wrap is seen: the wrapped table becomes the current one
    EXPECT_EQ(afterWrap->GetStatus(), WS_Pending);
    ASSERT_TRUE(WaitUntil([&] {
        timer.Fire();
        return afterWrap->GetStatus() == WS_TimedOut;
    }));
    // Not before its deadline: about 700 ms after arming, 400 ms after the wrap.
    EXPECT_GE(GetTickCount32(), 390u);
    container.Pump(0, 0);
}

TEST_F(TimerThreadTest, OpsDueBeforeAWrapTheTimerMissedAreTimedOutAtTheWrap) {
    TickOffset nearWrap(50);
    timer.Fire();
    SmartPtr<ScriptedOp> op = Armed(40);
    ASSERT_TRUE(WaitUntil([] { return GetTickCount32() < 0x80000000u; }));
    timer.Fire();
    EXPECT_EQ(op->GetStatus(), WS_TimedOut);
    container.Pump(0, 0);
}

TEST_F(TimerThreadTest, SameDeadlineBothFireInOnePass) {
    TickOffset farFromWrap(1000000);
    timer.Fire();
    SmartPtr<ScriptedOp> first = Armed(20);
    SmartPtr<ScriptedOp> second = Armed(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    timer.Fire();
    EXPECT_EQ(first->GetStatus(), WS_TimedOut);
    EXPECT_EQ(second->GetStatus(), WS_TimedOut);
    EXPECT_EQ(timer.ArmedCount(), 0u);
    container.Pump(0, 0);
}

TEST_F(TimerThreadTest, TimeUntilNext) {
    TickOffset farFromWrap(1000000);
    timer.Fire();
    // Empty: until the counter has wrapped and reads 9.
    const uint32_t idle = timer.TimeUntilNext();
    EXPECT_GE(idle, 1000000u);
    EXPECT_LE(idle, 1000010u);
    const uint32_t before = GetTickCount32();
    SmartPtr<ScriptedOp> op = Armed(500);
    timer.Fire();
    const uint32_t waited = GetTickCount32() - before;
    EXPECT_LE(timer.TimeUntilNext(), 500u);
    EXPECT_GE(timer.TimeUntilNext(), 500u - waited);
    timer.RemoveOp(op);
    EXPECT_EQ(timer.ArmedCount(), 0u);
    op->Kill(true);
    container.Pump(0, 0);
}

TEST_F(TimerThreadTest, RearmingReplacesTheEarlierTimeoutAndPurgeKills) {
    SmartPtr<ScriptedOp> op = Armed(10);
    timer.AddOp(op, 100000);
    EXPECT_EQ(timer.ArmedCount(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.Fire();
    EXPECT_EQ(op->GetStatus(), WS_Pending);
    timer.Purge();
    EXPECT_EQ(op->GetStatus(), WS_Killed);
    EXPECT_EQ(timer.ArmedCount(), 0u);
    container.Pump(0, 0);
}

TEST(TimerThreadRunning, SleepsUntilTheDeadlineAndIsWokenByNewTimeouts) {
    AsyncOpContainer container;
    TimerThread timer;
    timer.Start();
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    op->SetContainer(&container);
    op->SetRunInline(true);
    op->RunAsync(AsyncOp::kNoTimeout);
    // Armed while the thread sleeps without a deadline: the signal wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.AddOp(op, 30);
    ASSERT_TRUE(WaitUntil([&] { return op->GetStatus() == WS_TimedOut; }));
    timer.Stop(true);
    EXPECT_FALSE(timer.IsRunning());
    container.Pump(0, 0);
}

// The thread sleeps until its earliest deadline: a timeout armed for later leaves it
// asleep, also when the one it sleeps for was disarmed meanwhile; an earlier one
// wakes it and fires at its own time.
TEST(TimerThreadRunning, OnlyADeadlineBeforeTheEndOfTheSleepWakesTheThread) {
    AsyncOpContainer container;
    TimerThread timer;
    SmartPtr<ScriptedOp> ops[3];
    for (auto& op : ops) {
        op = MakeRef<ScriptedOp>();
        op->SetContainer(&container);
        op->SetRunInline(true);
        op->RunAsync(AsyncOp::kNoTimeout);
    }
    timer.AddOp(ops[0], 60000); // armed first: the thread's first sleep ends there
    timer.Start();
    ASSERT_TRUE(WaitUntil([&] { return timer.IsSleeping(); }));
    const uint64_t passes = timer.PassCount();
    timer.RemoveOp(ops[0]);
    timer.AddOp(ops[1], 120000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(timer.PassCount(), passes);
    timer.AddOp(ops[2], 10);
    ASSERT_TRUE(WaitUntil([&] { return ops[2]->GetStatus() == WS_TimedOut; }));
    EXPECT_GT(timer.PassCount(), passes);
    EXPECT_TRUE(ops[0]->IsPending());
    EXPECT_TRUE(ops[1]->IsPending());
    timer.Stop(true);
    timer.Purge();
    EXPECT_EQ(ops[1]->GetStatus(), WS_Killed);
    ops[0]->Kill(true);
    container.Pump(0, 0);
}

// A later timeout armed first must not hold back an earlier one armed after it.
TEST(TimerThreadRunning, AnEarlierDeadlineArmedLaterFiresFirst) {
    AsyncOpContainer container;
    TimerThread timer;
    timer.Start();
    SmartPtr<ScriptedOp> late(new ScriptedOp);
    SmartPtr<ScriptedOp> early(new ScriptedOp);
    for (ScriptedOp* op : {late.get(), early.get()}) {
        op->SetContainer(&container);
        op->SetRunInline(true);
        op->RunAsync(AsyncOp::kNoTimeout);
    }
    timer.AddOp(late, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the thread sleeps on it
    timer.AddOp(early, 20);
    ASSERT_TRUE(WaitUntil([&] { return early->GetStatus() == WS_TimedOut; }));
    EXPECT_TRUE(late->IsPending());
    timer.Stop(true);
    timer.Purge();
    EXPECT_EQ(late->GetStatus(), WS_Killed);
    container.Pump(0, 0);
}

} // namespace
