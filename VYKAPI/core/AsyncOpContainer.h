#pragma once

#include <cstdint>
#include <deque>

#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/Event.h"

namespace VYKAPI {

// The queue through which ops are started and their completions delivered, both on
// the thread that pumps it.
class AsyncOpContainer {
public:
    AsyncOpContainer() = default;
    AsyncOpContainer(const AsyncOpContainer&) = delete;
    AsyncOpContainer& operator=(const AsyncOpContainer&) = delete;
    virtual ~AsyncOpContainer();

    void Post(AsyncOp* op);
    // Processes queued ops for up to timeoutMs (0: until the queue is empty) and at
    // most countLimit of them (0: no limit; negative: as many as are queued now).
    void Pump(uint32_t timeoutMs, int32_t countLimit);
    // Kills and delivers everything queued.
    void Purge();
    int32_t QueuedCount() const;
    // Wakes a pump that is waiting for work.
    void Wake() { mWakeEvent.Set(); }

private:
    // Called with the lock held (through the guard given): drops the reference with
    // the lock released (the op may die with it), then takes the lock again.
    void DropOutsideLock(AutoCrit& lock, AsyncOpPtr& op);

    // Guards the queue, the count, the op in hand, the purging flag and the waiters.
    mutable CriticalSection mLock;
    Event mWakeEvent;
    std::deque<AsyncOpPtr> mQueue VYKAPI_GUARDED_BY(mLock);
    int32_t mCount VYKAPI_GUARDED_BY(mLock) = 0;
    // The op in hand (compared by address only; the pump holds its reference).
    AsyncOp* mProcessing VYKAPI_GUARDED_BY(mLock) = nullptr;
    bool mPurging VYKAPI_GUARDED_BY(mLock) = false;
    // Pumps waiting for the wake-up event (or about to): a post signals it only then.
    int32_t mWaiting VYKAPI_GUARDED_BY(mLock) = 0;
};

} // namespace VYKAPI
