#include "VYKAPI/core/SignalCompletion.h"

#include <chrono>

namespace VYKAPI {

void SignalCompletion::Complete(AsyncOpPtr op) {
    const StatusCode status = op ? op->GetStatus() : WS_None;
    std::lock_guard<std::mutex> lock(mMutex);
    mLastStatus = status;
    ++mCalls;
    mCalled.notify_all();
}

bool SignalCompletion::Wait(uint32_t milliseconds, int calls) {
    std::unique_lock<std::mutex> lock(mMutex);
    auto reached = [&] { return mCalls >= calls; };
    if (milliseconds == kInfinite) {
        mCalled.wait(lock, reached);
        return true;
    }
    return mCalled.wait_for(lock, std::chrono::milliseconds(milliseconds), reached);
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
