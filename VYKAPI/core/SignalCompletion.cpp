#include "VYKAPI/core/SignalCompletion.h"

#include <chrono>

namespace VYKAPI {

void SignalCompletion::Complete(AsyncOpPtr op) {
    const StatusCode status = op ? op->GetStatus() : WS_None;
    bool waited;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastStatus = status;
        ++mCalls;
        waited = mWaiters > 0;
    }
    // Woken once the lock is free, so that a waiter does not wake to find it held, and
    // only when somebody waits; the completion stays alive meanwhile, its caller
    // holding a reference.
    if (waited) {
        mCalled.notify_all();
    }
}

bool SignalCompletion::Wait(uint32_t milliseconds, int calls) {
    std::unique_lock<std::mutex> lock(mMutex);
    auto reached = [&] { return mCalls >= calls; };
    if (reached()) {
        return true;
    }
    ++mWaiters;
    bool result = true;
    if (milliseconds == kInfinite) {
        mCalled.wait(lock, reached);
    } else {
        result = mCalled.wait_for(lock, std::chrono::milliseconds(milliseconds), reached);
    }
    --mWaiters;
    return result;
}

int SignalCompletion::Calls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

StatusCode SignalCompletion::LastStatus() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastStatus;
}

void SignalCompletion::Reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls = 0;
    mLastStatus = WS_None;
}

} // namespace VYKAPI
