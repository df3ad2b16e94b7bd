#include "VYKAPI/core/AsyncOpContainer.h"

#include <utility>

#include "VYKAPI/platform/TickCount.h"

namespace VYKAPI {

namespace {

// The op that the calling thread is processing in a Pump of this container, if any.
// Only that thread sets the container's op in hand to it and clears it again, so the
// thread can tell without the lock that a post of its own op in hand would be
// dropped: the result of an op that finishes while being processed (the usual case:
// a run hook that finishes at once) is delivered by the Pump itself.
struct OpInHand {
    const AsyncOpContainer* container = nullptr;
    const AsyncOp* op = nullptr;
};
thread_local OpInHand tOpInHand;

// Marks the op in hand of this thread for the scope, and restores the previous mark
// (a completion may pump another container) when it ends.
class OpInHandScope {
public:
    OpInHandScope(const AsyncOpContainer* container, const AsyncOp* op) : mSaved(tOpInHand) {
        tOpInHand = OpInHand{container, op};
    }
    ~OpInHandScope() { tOpInHand = mSaved; }
    OpInHandScope(const OpInHandScope&) = delete;
    OpInHandScope& operator=(const OpInHandScope&) = delete;

private:
    OpInHand mSaved;
};

} // namespace

AsyncOpContainer::~AsyncOpContainer() {
    Purge();
}

void AsyncOpContainer::Post(AsyncOp* op) {
    if (!op) {
        return;
    }
    if (tOpInHand.op == op && tOpInHand.container == this && !op->IsPending()) {
        return;
    }
    bool wake;
    {
        AutoCrit lock(mLock);
        if (op == mProcessing) {
            // Pump delivers a result of the op in hand itself; only a restart queues it
            // again.
            if (!op->IsPending() || mPurging) {
                return;
            }
        }
        mQueue.emplace_back(op);
        ++mCount;
        // Only a pump that waits needs the event: one that is busy finds the op in the
        // queue before it would wait, and a signal nobody takes would only end its next
        // wait early for nothing.
        wake = mCount == 1 && mWaiting > 0;
    }
    // Set once the lock is free, so that the woken pump does not find it still held.
    if (wake) {
        mWakeEvent.Set();
    }
}

void AsyncOpContainer::Pump(uint32_t timeoutMs, int32_t countLimit) {
    AutoCrit lock(mLock);
    const uint32_t start = timeoutMs != 0 ? GetTickCount32() : 0;
    if (countLimit < 0) {
        countLimit = mCount;
    }
    if (mQueue.empty() && timeoutMs != 0) {
        ++mWaiting;
        {
            AutoUncrit unlocked(lock);
            mWakeEvent.Wait(timeoutMs);
        }
        --mWaiting;
    }
    // The op processed last: its reference is dropped at the next moment the lock is
    // released anyway, since dropping it may destroy the op (and with it sockets that
    // take their own locks), which never happens under the container's lock.
    AsyncOpPtr processed;
    int32_t count = 0;
    while (!mQueue.empty()) {
        AsyncOpPtr op = std::move(mQueue.front());
        mQueue.pop_front();
        --mCount;
        mProcessing = op.get();

        {
            AutoUncrit unlocked(lock);
            OpInHandScope inHand(this, op.get());
            processed = nullptr;
            if (op->IsAwaitingStart()) {
                op->StartOnPumpingSide();
            }
            // A result already fixed is delivered before the lock is taken again; only
            // the check below, under the lock, decides that the op is done with.
            while (op->IsFinished()) {
                op->DeliverCompletion();
            }
        }
        // Checked under the container's lock: a Finish racing with this check either
        // is seen here or, once the op is no longer the one in hand, queues it.
        while (op->IsFinished()) {
            AutoUncrit unlocked(lock);
            op->DeliverCompletion();
        }
        mProcessing = nullptr;
        processed = std::move(op);

        ++count;
        if (countLimit > 0 && count >= countLimit) {
            break;
        }
        if (timeoutMs != 0 && GetTickCount32() - start >= timeoutMs) {
            break;
        }
    }
    DropOutsideLock(lock, processed);
}

void AsyncOpContainer::Purge() {
    AutoCrit lock(mLock);
    mPurging = true;
    while (!mQueue.empty()) {
        AsyncOpPtr op = std::move(mQueue.front());
        mQueue.pop_front();
        --mCount;
        mProcessing = op.get();
        {
            AutoUncrit unlocked(lock);
            if (op->IsPending()) {
                op->Kill(true);
            }
            op->DeliverCompletion();
        }
        mProcessing = nullptr;
        DropOutsideLock(lock, op);
    }
    mPurging = false;
}

void AsyncOpContainer::DropOutsideLock(AutoCrit& lock, AsyncOpPtr& op) {
    if (op.IsNull()) {
        return;
    }
    AutoUncrit unlocked(lock);
    op = nullptr;
}

int32_t AsyncOpContainer::QueuedCount() const {
    AutoCrit lock(mLock);
    return mCount;
}

} // namespace VYKAPI
