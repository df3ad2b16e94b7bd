#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "TestOps.h"
#include "VYKAPI/core/AsyncOpContainer.h"
#include "VYKAPI/platform/TickCount.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

// Every test runs against a real core with its pump and timer threads.
class AsyncOpTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = std::make_unique<VYKAPICore>(true, true, false);
        core->Startup();
    }
    // Runs after the locals of the test body are gone. Hooks capture those by reference, so a test
    // has to wait for its ops before it returns.
    void TearDown() override { core.reset(); }

    std::unique_ptr<VYKAPICore> core;
};

TEST_F(AsyncOpTest, BlockingRunDeliversOnTheCallingThread) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    const auto caller = std::this_thread::get_id();
    std::thread::id deliveredOn;
    done->then = [&](AsyncOpPtr) { deliveredOn = std::this_thread::get_id(); };
    op->SetCompletion(done);

    // The hook finishes the op at once, and the completion has already run when RunBlock returns,
    // so the checks need no waiting.
    EXPECT_TRUE(op->RunBlock(1000));
    EXPECT_EQ(done->calls, 1);
    EXPECT_EQ(deliveredOn, caller);
    EXPECT_EQ(op->cleanups, 1);

    // Any other result is false, including an op left pending by its hook.
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Killed); };
    EXPECT_FALSE(op->RunBlock(1000));
    SmartPtr<ScriptedOp> idle = MakeRef<ScriptedOp>();
    // With no hook nothing finishes this op, and RunBlock returns with it still pending.
    EXPECT_FALSE(idle->RunBlock(1000));
    EXPECT_EQ(idle->GetStatus(), WS_Pending);
    // Ends the op that the blocking run left pending.
    idle->Kill(true);
}

TEST_F(AsyncOpTest, AsyncRunCompletesOnThePumpThread) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    std::thread::id hookThread;
    op->onRun = [&](ScriptedOp& self) {
        hookThread = std::this_thread::get_id();
        self.Finish(WS_Success);
    };
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    std::thread::id deliveredOn;
    done->then = [&](AsyncOpPtr) { deliveredOn = std::this_thread::get_id(); };
    op->SetCompletion(done);

    StatusCode started = op->RunAsync(5000);
    // The pump thread may finish the op before RunAsync returns, so either status is right.
    EXPECT_TRUE(started == WS_Pending || started == WS_Success);
    ASSERT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_Success);
    EXPECT_NE(hookThread, std::this_thread::get_id());
    EXPECT_EQ(deliveredOn, hookThread);
}

TEST_F(AsyncOpTest, StartRequestsWhileRunningOrUndelivered) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    // Inline, the run happens on the calling thread inside RunAsync, which is why the run count
    // can be checked without waiting.
    op->SetRunInline(true);
    EXPECT_EQ(op->RunAsync(AsyncOp::kNoTimeout), WS_Pending);
    // A second start of a pending op reports the same status but does not run it again.
    EXPECT_EQ(op->RunAsync(AsyncOp::kNoTimeout), WS_Pending);
    EXPECT_EQ(op->runs, 1);

    // Finished into a container nobody pumps: the result waits for delivery.
    AsyncOpContainer idle;
    // Changed after the start but before the finish, so the result goes to this container and not
    // to the core's pump.
    op->SetContainer(&idle);
    op->Finish(WS_Success);
    EXPECT_EQ(op->RunAsync(1000), WS_AwaitingCompletion);
    EXPECT_EQ(op->RunBlock(1000), false);
    // Does not wait, yet delivers the queued result: a count of 0 does not mean none.
    idle.Pump(0, 0);
    EXPECT_EQ(op->GetStatus(), WS_Success);
    // IsFinished holds only between the finish and its delivery; GetStatus keeps the result
    // afterwards.
    EXPECT_EQ(op->IsFinished(), false);
}

TEST_F(AsyncOpTest, ZeroTimeoutTimesOutAnOpThatDoesNotFinishAtOnce) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    op->SetCompletion(done);
    // Zero is a real timeout that expires at once; kNoTimeout is the value for waiting without
    // limit.
    op->RunAsync(0);
    ASSERT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_TimedOut);
}

TEST_F(AsyncOpTest, TimeoutFiresAndAFinishedOpIsDisarmed) {
    SmartPtr<ScriptedOp> slow = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> slowDone = MakeRef<RecordingCompletion>();
    slow->SetCompletion(slowDone);
    slow->RunAsync(30);
    ASSERT_TRUE(WaitUntil([&] { return slowDone->calls == 1; }));
    EXPECT_EQ(slowDone->lastStatus, WS_TimedOut);

    SmartPtr<ScriptedOp> quick = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> quickDone = MakeRef<RecordingCompletion>();
    quick->SetCompletion(quickDone);
    quick->RunAsync(200);
    // Finishing before the timer is armed would leave nothing to disarm, and the check below would
    // prove little.
    ASSERT_TRUE(WaitUntil([&] { return core->GetTimerThread().ArmedCount() == 1; }));
    quick->Finish(WS_Success);
    ASSERT_TRUE(WaitUntil([&] { return quickDone->calls == 1; }));
    EXPECT_EQ(core->GetTimerThread().ArmedCount(), 0u);
    // Sleeps past the 200 ms timeout, so a timer still armed would show up as a second completion
    // or a changed status.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(quickDone->calls, 1);
    EXPECT_EQ(quickDone->lastStatus, WS_Success);
}

TEST_F(AsyncOpTest, KillDeliversKilledOnceAndNothingAfterAResult) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    op->SetCompletion(done);
    op->RunAsync(AsyncOp::kNoTimeout);
    // Makes sure the kill meets an op that has run and is pending, not one still in the queue.
    ASSERT_TRUE(WaitUntil([&] { return op->runs == 1; }));
    // Kill(false) only marks the op; it takes Kill(true) to finish it.
    op->Kill(false);
    EXPECT_TRUE(op->IsKilled());
    EXPECT_TRUE(op->IsPending());
    op->Kill(true);
    op->Kill(true);
    ASSERT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_Killed);
    // By now the result has been delivered, and a late kill must not replace it or deliver again.
    op->Kill(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done->calls, 1);
    EXPECT_EQ(op->GetStatus(), WS_Killed);
}

TEST_F(AsyncOpTest, TwoFinishesOnTwoThreadsFirstWinsCompletionOnce) {
    // Which thread wins varies from round to round, so many rounds are needed to meet the tight
    // interleavings.
    for (int round = 0; round < 200; ++round) {
        SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
        SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
        op->SetCompletion(done);
        // The op is pending as soon as RunAsync returns, so both threads start from the same
        // state.
        op->SetRunInline(true);
        op->RunAsync(AsyncOp::kNoTimeout);
        std::atomic<bool> go{false};
        std::thread a([&] {
            // Spinning holds both threads at the line, so their finishes come as close together as
            // possible.
            while (!go) {
            }
            op->Finish(WS_Success);
        });
        std::thread b([&] {
            while (!go) {
            }
            op->Finish(WS_Killed);
        });
        go = true;
        a.join();
        b.join();
        // The completion count can rise while the delivery is still under way, so the test also
        // waits for the op to leave its finished state.
        ASSERT_TRUE(WaitUntil([&] { return done->calls >= 1 && !op->IsFinished(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(done->calls, 1);
        EXPECT_TRUE(done->lastStatus == WS_Success || done->lastStatus == WS_Killed);
        // Either result may win, but the op and its completion must agree on which.
        EXPECT_EQ(op->GetStatus(), done->lastStatus);
    }
}

TEST_F(AsyncOpTest, CompletionMayRestartTheSameOp) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    done->then = [](AsyncOpPtr self) {
        // The first run and two restarts make three. The restart is accepted because the op no
        // longer counts as undelivered once its completion is called.
        if (static_cast<ScriptedOp*>(self.get())->runs < 3) {
            self->RunAsync(1000);
        }
    };
    op->SetCompletion(done);
    op->RunAsync(1000);
    ASSERT_TRUE(WaitUntil([&] { return done->calls == 3; }));
    EXPECT_EQ(op->runs, 3);
}

TEST_F(AsyncOpTest, ACleanupHookThatReplacesTheCompletionHandsTheResultToTheNewOne) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> first = MakeRef<RecordingCompletion>();
    SmartPtr<RecordingCompletion> second = MakeRef<RecordingCompletion>();
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    op->onCleanup = [&](ScriptedOp& self) {
        if (self.GetCompletion().get() == first.get()) {
            self.SetCompletion(second);
        }
    };
    op->SetCompletion(first);
    op->RunBlock(1000);
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(second->calls, 1);

    // Asynchronously too, and a cleanup that keeps the completion keeps its call.
    op->SetCompletion(first);
    op->onCleanup = nullptr;
    op->RunAsync(1000);
    ASSERT_TRUE(WaitUntil([&] { return first->calls == 1; }));
    op->SetCompletion(first);
    op->onCleanup = [&](ScriptedOp& self) { self.SetCompletion(second); };
    op->RunAsync(1000);
    ASSERT_TRUE(WaitUntil([&] { return second->calls == 2; }));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->lastStatus, WS_Success);
}

TEST_F(AsyncOpTest, ForceFinishWorksOnAnIdleOp) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    op->SetCompletion(done);
    // The op was never started, yet its completion is called with the given status.
    op->ForceFinish(WS_InvalidMessage);
    ASSERT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_InvalidMessage);
}

TEST_F(AsyncOpTest, TimeLeftByMode) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    uint32_t atStart = 0;
    uint32_t afterWait = 0;
    op->onRun = [&](ScriptedOp& self) {
        atStart = self.TimeLeft();
        // 60 ms outlast the timeout of 50, so an unsigned 50 - 60 would come out as a huge time
        // left.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        afterWait = self.TimeLeft();
        self.Finish(WS_Success);
    };
    op->RunBlock(50);
    EXPECT_LE(atStart, 50u);
    EXPECT_EQ(afterWait, 0u); // past the timeout: 0, never wrapped around

    op->onRun = [&](ScriptedOp& self) {
        atStart = self.TimeLeft();
        self.Finish(WS_Success);
    };
    op->SetRunInline(true);
    // An asynchronous run reports no time left, even with 5000 ms to go. Being inline, the hook
    // has set atStart before RunAsync returns.
    op->RunAsync(5000);
    EXPECT_EQ(atStart, 0u);
}

TEST_F(AsyncOpTest, TrackedChildReportsToAPendingOwnerOnly) {
    SmartPtr<ScriptedOp> owner = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> ownerDone = MakeRef<RecordingCompletion>();
    owner->SetCompletion(ownerDone);
    std::atomic<int> reports{0};
    std::atomic<uint32_t> reportedTag{0};
    owner->onChildDone = [&](AsyncOp* child, uint32_t tag) {
        ++reports;
        reportedTag = tag;
        // Finishing here means the owner is no longer pending when the second child ends.
        owner->Finish(child->GetStatus());
        return true;
    };
    SmartPtr<ScriptedOp> first = MakeRef<ScriptedOp>();
    SmartPtr<ScriptedOp> second = MakeRef<ScriptedOp>();
    owner->onRun = [&](ScriptedOp& self) {
        self.Track(first, 7);
        // Adds no second entry, but does replace the completion on the child, so its report
        // carries 8 and not 7.
        self.Track(first, 8); // tracked once only
        self.Track(second, 9);
        first->RunAsync(AsyncOp::kNoTimeout);
        second->RunAsync(AsyncOp::kNoTimeout);
    };
    owner->RunAsync(AsyncOp::kNoTimeout);
    ASSERT_TRUE(WaitUntil([&] { return owner->TrackedCount() == 2 && second->runs == 1; }));

    first->Finish(WS_Success);
    ASSERT_TRUE(WaitUntil([&] { return ownerDone->calls == 1; }));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reportedTag, 8u); // the completion installed last carries the tag
    // A reported child is dropped from the list; one whose end goes unreported stays until
    // KillTracked, as the second child shows below.
    EXPECT_FALSE(owner->IsTracked(first));

    // The owner has its result: the second child's end is not reported.
    second->Finish(WS_Success);
    ASSERT_TRUE(
        WaitUntil([&] { return !second->IsFinished() && second->GetStatus() == WS_Success; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(owner->IsTracked(second));
    // Empties the list although the child left in it has already finished.
    owner->KillTracked();
    EXPECT_EQ(owner->TrackedCount(), 0u);
}

TEST_F(AsyncOpTest, KillTrackedKillsEveryChild) {
    SmartPtr<ScriptedOp> owner = MakeRef<ScriptedOp>();
    SmartPtr<ScriptedOp> children[3] = {MakeRef<ScriptedOp>(), MakeRef<ScriptedOp>(),
                                        MakeRef<ScriptedOp>()};
    std::atomic<int> reports{0};
    // The comma expression counts the report and then returns true.
    owner->onChildDone = [&](AsyncOp*, uint32_t) { return ++reports, true; };
    // The kill hangs on the owner's cleanup, so finishing the owner is enough to end its children.
    owner->onCleanup = [](ScriptedOp& self) { self.KillTracked(); };
    owner->onRun = [&](ScriptedOp& self) {
        for (auto& child : children) {
            self.Track(child, 1);
            child->RunAsync(AsyncOp::kNoTimeout);
        }
    };
    owner->RunAsync(AsyncOp::kNoTimeout);
    ASSERT_TRUE(WaitUntil([&] { return owner->TrackedCount() == 3; }));
    owner->Finish(WS_Success);
    // Waits for each child to be both killed and delivered, so a wrong report would have been
    // counted by the check after it.
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& child : children) {
            if (child->GetStatus() != WS_Killed || child->IsFinished()) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(reports, 0);
}

TEST(AsyncOpWithoutCore, AsyncStartWithoutACoreStaysPending) {
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    // The op has neither a core nor a container of its own to run it, so it stays pending and its
    // hook is not called.
    EXPECT_EQ(op->RunAsync(1000), WS_Pending);
    EXPECT_EQ(op->runs, 0);
    // Inline, the timeout cannot be armed without a core: the op is killed.
    SmartPtr<ScriptedOp> inlineOp = MakeRef<ScriptedOp>();
    inlineOp->SetRunInline(true);
    AsyncOpContainer container;
    inlineOp->SetContainer(&container);
    inlineOp->RunAsync(1000);
    // The result can be read before delivery; the pump below then hands it over.
    EXPECT_EQ(inlineOp->GetStatus(), WS_Killed);
    container.Pump(0, 0);
    EXPECT_FALSE(inlineOp->IsFinished());
    // Ends the first op, which is still pending from its start.
    op->ForceFinish(WS_Killed);
}

TEST(AsyncOpContainerTest, PumpHonoursTheCountLimitAndPurgeKills) {
    AsyncOpContainer container;
    SmartPtr<ScriptedOp> ops[4];
    for (auto& op : ops) {
        op = MakeRef<ScriptedOp>();
        // With its own container, an op's start is only queued, and nothing runs until this thread
        // pumps.
        op->SetContainer(&container);
        op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
        op->RunAsync(AsyncOp::kNoTimeout);
    }
    EXPECT_EQ(container.QueuedCount(), 4);
    // One count covers running the op and delivering its result: the first op is done and the
    // queue has shrunk by exactly one.
    container.Pump(0, 1);
    EXPECT_EQ(ops[0]->GetStatus(), WS_Success);
    EXPECT_EQ(container.QueuedCount(), 3);
    container.Pump(0, -1); // as many as were queued at the start
    EXPECT_EQ(container.QueuedCount(), 0);

    SmartPtr<ScriptedOp> waiting = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    waiting->SetCompletion(done);
    waiting->SetContainer(&container);
    waiting->RunAsync(AsyncOp::kNoTimeout);
    // The queued op is killed without being run, and its completion is called before Purge
    // returns.
    container.Purge();
    EXPECT_EQ(done->calls, 1);
    EXPECT_EQ(done->lastStatus, WS_Killed);
    EXPECT_EQ(waiting->runs, 0);
}

// Which results a pump delivers itself and which are queued again, by who fixes
// them: the op in hand finishing itself is delivered at once and never queued again;
// another op of the container finished from the hook is queued and delivered in the
// same pump; an op of another container pumped from inside the hook is that
// container's, and the op in hand is still delivered by its own pump afterwards.
TEST(AsyncOpContainerTest, ResultsFixedDuringAHookAreDeliveredOnceByTheirOwnContainer) {
    enum class During { FinishItself, FinishAnother, PumpAnotherContainer };
    for (During during :
         {During::FinishItself, During::FinishAnother, During::PumpAnotherContainer}) {
        SCOPED_TRACE(static_cast<int>(during));
        AsyncOpContainer container;
        AsyncOpContainer other;
        SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
        SmartPtr<ScriptedOp> second = MakeRef<ScriptedOp>();
        SmartPtr<RecordingCompletion> opDone = MakeRef<RecordingCompletion>();
        SmartPtr<RecordingCompletion> secondDone = MakeRef<RecordingCompletion>();
        op->SetCompletion(opDone);
        second->SetCompletion(secondDone);
        op->SetContainer(&container);
        second->SetContainer(during == During::PumpAnotherContainer ? &other : &container);
        second->onRun = [&](ScriptedOp& self) {
            if (during == During::PumpAnotherContainer) {
                self.Finish(WS_Success);
            }
        };
        op->onRun = [&](ScriptedOp& self) {
            if (during == During::FinishAnother) {
                second->Finish(WS_Success);
            }
            if (during == During::PumpAnotherContainer) {
                second->RunAsync(AsyncOp::kNoTimeout);
                other.Pump(0, 0);
                EXPECT_EQ(secondDone->calls, 1);
            }
            self.Finish(WS_Success);
        };
        if (during == During::FinishAnother) {
            // Pending, but not queued: only its result will be.
            second->SetRunInline(true);
            second->RunAsync(AsyncOp::kNoTimeout);
            ASSERT_EQ(container.QueuedCount(), 0);
        }
        op->RunAsync(AsyncOp::kNoTimeout);
        container.Pump(0, 0);
        EXPECT_EQ(opDone->calls, 1);
        EXPECT_EQ(opDone->lastStatus, WS_Success);
        EXPECT_EQ(container.QueuedCount(), 0);
        EXPECT_EQ(other.QueuedCount(), 0);
        EXPECT_FALSE(op->IsFinished());
        if (during != During::FinishItself) {
            EXPECT_EQ(secondDone->calls, 1);
            EXPECT_EQ(secondDone->lastStatus, WS_Success);
            EXPECT_FALSE(second->IsFinished());
        }
    }
}

// A post while nobody waits leaves no wake-up behind: a later pump with nothing to do
// still waits for its time instead of returning at once.
TEST(AsyncOpContainerTest, PostsWhileNobodyWaitsLeaveNoWakeUpBehind) {
    AsyncOpContainer container;
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    op->SetContainer(&container);
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    for (int i = 0; i < 3; ++i) {
        op->RunAsync(AsyncOp::kNoTimeout);
        container.Pump(0, 0);
    }
    EXPECT_EQ(op->runs, 3);
    const uint32_t start = GetTickCount32();
    container.Pump(40, 0);
    EXPECT_GE(GetTickCount32() - start, 30u);
}

TEST(AsyncOpContainerTest, PumpWaitsForWorkUpToItsTimeout) {
    AsyncOpContainer container;
    const uint32_t start = GetTickCount32();
    container.Pump(40, 0);
    // Less than the 40 ms asked for, to allow for a coarse tick clock. The unsigned difference
    // stays right if the counter wraps.
    EXPECT_GE(GetTickCount32() - start, 30u);

    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    op->SetContainer(&container);
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        op->RunAsync(AsyncOp::kNoTimeout);
    });
    // Woken by the post, well before the limit.
    while (op->GetStatus() != WS_Success) {
        // Loops because a single pump may return before the op has its result. The 10 second limit
        // would show as a long delay if the post failed to wake the pump.
        container.Pump(10000, 1);
    }
    poster.join();
    EXPECT_EQ(op->runs, 1);
}

} // namespace
