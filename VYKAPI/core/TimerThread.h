#pragma once

#include <cstdint>

#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/ThreadBase.h"

namespace VYKAPI {

// Finishes ops whose timeout has passed with WS_TimedOut. Deadlines are 32-bit ticks:
// one that lies past the counter's wrap waits in a second table that is swapped in
// once the counter is seen to wrap.
class TimerThread : public Thread {
public:
    TimerThread() = default;
    ~TimerThread() override;
    void ThreadProc() override;

    void AddOp(AsyncOp* op, uint32_t milliseconds);
    void RemoveOp(AsyncOp* op);
    uint32_t TimeUntilNext();
    void Fire();
    void Purge();

    size_t ArmedCount() const;
    // For tests: how often the running thread has woken, and whether it sleeps.
    uint64_t PassCount() const;
    bool IsSleeping() const;

private:
    void Disarm(AsyncOp* op);
    // Works out how long the thread sleeps next and notes it, so that arming a
    // timeout wakes the thread only for a deadline before the end of that sleep.
    uint32_t BeginSleep();

    // Guards both tables, the last tick, every op's place in a table and the sleep.
    mutable CriticalSection mLock;
    TimerTable mCurrent VYKAPI_GUARDED_BY(mLock);
    TimerTable mWrapped VYKAPI_GUARDED_BY(mLock);
    uint32_t mLastTick VYKAPI_GUARDED_BY(mLock) = 0;
    // The running thread's current sleep: whether it sleeps (or is about to), since
    // when and for how long; and how often it has woken.
    bool mSleeping VYKAPI_GUARDED_BY(mLock) = false;
    uint32_t mSleepStart VYKAPI_GUARDED_BY(mLock) = 0;
    uint32_t mSleepLength VYKAPI_GUARDED_BY(mLock) = 0;
    uint64_t mPasses VYKAPI_GUARDED_BY(mLock) = 0;
};

} // namespace VYKAPI
