#include "VYKAPI/core/AsyncOpContainer.h"

#include <utility>

#include "VYKAPI/platform/TickCount.h"

namespace VYKAPI {

AsyncOpContainer::~AsyncOpContainer() {
    Purge();
}

void AsyncOpContainer::Post(AsyncOp* op) {
    if (!op) {
        return;
    }
    AutoCrit lock(mLock);
    if (op == mProcessing.get()) {
        // Pump delivers a result of the op in hand itself; only a restart queues it again.
        if (!op->IsPending() || mPurging) {
            return;
        }
    }
    mQueue.emplace_back(op);
    ++mCount;
    if (mCount == 1) {
        mWakeEvent.Set();
    }
}

void AsyncOpContainer::Pump(uint32_t timeoutMs, int32_t countLimit) {
    AutoCrit lock(mLock);
    const uint32_t start = GetTickCount32();
    if (countLimit < 0) {
        countLimit = mCount;
    }
    if (mQueue.empty() && timeoutMs != 0) {
        AutoUncrit unlocked(lock);
        mWakeEvent.Wait(timeoutMs);
    }
    int32_t processed = 0;
    while (!mQueue.empty()) {
        AsyncOpPtr op = std::move(mQueue.front());
        mQueue.pop_front();
        --mCount;
        mProcessing = op;

        {
            AutoUncrit unlocked(lock);
            if (op->IsPending() && !op->IsFinished()) {
                op->StartOnPumpingSide();
            }
        }
        // Checked under the container's lock: a Finish racing with this check either
        // is seen here or, once the op is no longer the one in hand, queues it.
        while (op->IsFinished()) {
            AutoUncrit unlocked(lock);
            op->DeliverCompletion();
        }
        DropProcessed(lock, op);

        ++processed;
        if (countLimit > 0 && processed >= countLimit) {
            break;
        }
        if (timeoutMs != 0 && GetTickCount32() - start >= timeoutMs) {
            break;
        }
    }
}

void AsyncOpContainer::Purge() {
    AutoCrit lock(mLock);
    mPurging = true;
    while (!mQueue.empty()) {
        AsyncOpPtr op = std::move(mQueue.front());
        mQueue.pop_front();
        --mCount;
        mProcessing = op;
        {
            AutoUncrit unlocked(lock);
            if (op->IsPending()) {
                op->Kill(true);
            }
            op->DeliverCompletion();
        }
        DropProcessed(lock, op);
    }
    mPurging = false;
}

void AsyncOpContainer::DropProcessed(AutoCrit& lock, AsyncOpPtr& op) {
    AsyncOpPtr processing = std::move(mProcessing);
    // The last references may destroy the op, and with it sockets that take their
    // own locks: never under the container's lock.
    AutoUncrit unlocked(lock);
    processing = nullptr;
    op = nullptr;
}

int32_t AsyncOpContainer::QueuedCount() const {
    AutoCrit lock(mLock);
    return mCount;
}

} // namespace VYKAPI
