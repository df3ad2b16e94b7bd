#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "VYKAPI/core/AsyncOp.h"

namespace VYKAPI {

// A completion that another thread can wait for: each call is counted, its status
// kept, and every waiter woken. Meant for programs that start an op asynchronously
// and then wait for it (command-line tools, tests, benchmarks).
class SignalCompletion : public OpCompletion {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    void Complete(AsyncOpPtr op) override;

    // Waits until the completion has run at least `calls` times in all (counted since
    // construction or the last Reset); false when the milliseconds passed first.
    bool Wait(uint32_t milliseconds = kInfinite, int calls = 1);
    int Calls() const;
    // The status of the op at the latest call (WS_None before the first).
    StatusCode LastStatus() const;
    // Forgets the calls so far, for the next round of a reused completion.
    void Reset();

private:
    // A plain lock (never taken twice by one thread) and its condition: the
    // condition's own wait and wake-up then cost no second, inner lock.
    mutable std::mutex mMutex;
    std::condition_variable mCalled;
    // Guarded by mMutex.
    int mCalls = 0;
    StatusCode mLastStatus = WS_None;
    // Threads inside Wait: a call wakes them only when there are some.
    int mWaiters = 0;
};

} // namespace VYKAPI
