/*
 * A flag under a mutex carries the signal, so a Set before any Wait is kept and repeated Sets
 * collapse into one.
 */
#include "VYKAPI/platform/NativeEvent.h"

#include <chrono>

namespace VYKAPI {

void NativeEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mSignalled = true;
    }
    mCondition.notify_one();
}

void NativeEvent::Reset() {
    std::lock_guard<std::mutex> guard(mMutex);
    mSignalled = false;
}

bool NativeEvent::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(mMutex);
    if (milliseconds == kInfinite) {
        mCondition.wait(guard, [this] { return mSignalled; });
    } else if (!mCondition.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                    [this] { return mSignalled; })) {
        return false;
    }
    // Cleared while the mutex is still held, so no second waiter can see the same signal.
    mSignalled = false;
    return true;
}

} // namespace VYKAPI
