/*
 * Counts completion calls under one lock and wakes the threads waiting for a total. A wait does
 * not use up the calls it saw, so a reused object needs Reset between rounds.
 */
#include "VYKAPI/core/SignalCompletion.h"

#include <chrono>

namespace VYKAPI {

void SignalCompletion::Complete(AsyncOpPtr op) {
    const StatusCode status = op ? op->GetStatus() : WS_None;
    AutoCrit lock(mLock);
    mLastStatus = status;
    ++mCalls;
    mCalled.notify_all();
}

bool SignalCompletion::Wait(uint32_t milliseconds, int calls) {
    AutoCrit lock(mLock);
    // Tests the running total, so earlier calls count: with mCalls at 2, a wait for 2 returns at
    // once.
    auto reached = [&] { return mCalls >= calls; };
    // The condition releases and retakes the lock itself while it waits.
    if (milliseconds == kInfinite) {
        mCalled.wait(mLock, reached);
        return true;
    }
    return mCalled.wait_for(mLock, std::chrono::milliseconds(milliseconds), reached);
}

int SignalCompletion::Calls() const {
    AutoCrit lock(mLock);
    return mCalls;
}

StatusCode SignalCompletion::LastStatus() const {
    AutoCrit lock(mLock);
    return mLastStatus;
}

void SignalCompletion::Reset() {
    AutoCrit lock(mLock);
    mCalls = 0;
    mLastStatus = WS_None;
}

} // namespace VYKAPI
