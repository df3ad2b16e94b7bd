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

private:
    void Disarm(AsyncOp* op);

    // Guards both tables, the last tick and every op's place in a table.
    mutable CriticalSection mLock;
    TimerTable mCurrent;
    TimerTable mWrapped;
    uint32_t mLastTick = 0;
};

} // namespace VYKAPI
