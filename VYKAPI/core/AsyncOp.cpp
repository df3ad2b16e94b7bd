/*
 * Takes a piece of work from its start through a fixed result to one delivery per start. Starting
 * sets WS_Pending, Finish stores the result and raises mFinished, and DeliverCompletion lowers
 * that flag and calls the completion; until then a new start is turned down. Asynchronous ops pass
 * through their container, or the core if they have none, while RunBlock does everything on the
 * calling thread. mLock guards the state changes but is released before hooks, posts and
 * completions, which may call back into the op.
 */
#include "VYKAPI/core/AsyncOp.h"

#include "VYKAPI/core/AsyncOpContainer.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/platform/TickCount.h"

namespace VYKAPI {

AsyncOp::~AsyncOp() = default;

// With this default an asynchronous op stays pending until something calls Finish.
void AsyncOp::RunHook() {}

void AsyncOp::CleanupHook() {}

StatusCode AsyncOp::RunAsync(uint32_t timeoutMs) {
    // The container or the completion may drop the last other reference meanwhile.
    AsyncOpPtr self(this);
    {
        AutoCrit lock(mLock);
        if (mStatus == WS_Pending) {
            return WS_Pending;
        }
        // The result is fixed but not delivered; starting now would overwrite it before the
        // completion sees it.
        if (mFinished) {
            return WS_AwaitingCompletion;
        }
        // Cleared first: whoever sees the op pending sees it unkilled too.
        mKilled.store(false, std::memory_order_release);
        mStatus.store(WS_Pending, std::memory_order_release);
        mStartTick = GetTickCount32();
        mTimeout = timeoutMs;
        mMode = ModeAsync;
    }
    if (mRunInline) {
        // The hook runs within this call; otherwise the op is queued and the pumping thread starts
        // it.
        StartOnPumpingSide();
    } else {
        PostToContainer();
    }
    return GetStatus();
}

bool AsyncOp::RunBlock(uint32_t timeoutMs) {
    AsyncOpPtr self(this);
    {
        AutoCrit lock(mLock);
        if (mStatus == WS_Pending || mFinished) {
            return false;
        }
        // Cleared first: whoever sees the op pending sees it unkilled too.
        mKilled.store(false, std::memory_order_release);
        mStatus.store(WS_Pending, std::memory_order_release);
        mStartTick = GetTickCount32();
        mTimeout = timeoutMs;
        mMode = ModeBlocking;
    }
    // The hook has to call Finish before it returns. If the op is still pending, DeliverCompletion
    // does nothing and the caller gets false.
    RunHook();
    // Read the result before delivering: the completion may start the op again.
    const StatusCode result = GetStatus();
    DeliverCompletion();
    return result == WS_Success;
}

void AsyncOp::StartOnPumpingSide() {
    RunHook();
    // The hook may have finished the op already, and then no timeout is armed.
    if (!IsPending()) {
        return;
    }
    const uint32_t timeout = GetTimeout();
    // A timeout of 0 gives the hook a single try: what it has not finished at once ends as timed
    // out.
    if (timeout == 0) {
        Finish(WS_TimedOut);
    } else if (timeout != kNoTimeout) {
        CoreAddTimerOp(this, timeout);
    }
}

// Without finish this only raises the flag, and the op stays pending until the work notices it
// through IsKilled or ends by itself.
void AsyncOp::Kill(bool finish) {
    {
        AutoCrit lock(mLock);
        mKilled.store(true, std::memory_order_release);
    }
    if (finish) {
        Finish(WS_Killed);
    }
}

void AsyncOp::Finish(StatusCode status) {
    bool post = false;
    {
        AutoCrit lock(mLock);
        // The first result wins: when a timeout, a kill and the work's own end race, the later
        // calls return here.
        if (mStatus != WS_Pending) {
            return;
        }
        // The status first: whoever sees the op finished sees its result too.
        mStatus.store(status, std::memory_order_release);
        mFinished.store(true, std::memory_order_release);
        // A blocking op is not posted, because RunBlock delivers its result itself.
        post = (mMode == ModeAsync);
    }
    if (post) {
        PostToContainer();
    }
}

void AsyncOp::ForceFinish(StatusCode status) {
    {
        AutoCrit lock(mLock);
        // An idle op is made pending so that Finish accepts it and the completion runs without a
        // start. A result still awaiting delivery is left as it is.
        if (mStatus != WS_Pending && !mFinished) {
            mKilled.store(false, std::memory_order_release);
            mStatus.store(WS_Pending, std::memory_order_release);
        }
    }
    Finish(status);
}

void AsyncOp::DeliverCompletion() {
    {
        AutoCrit lock(mLock);
        // Testing and clearing the flag under one lock lets only one of several callers deliver a
        // given result.
        if (!mFinished) {
            return;
        }
        mFinished.store(false, std::memory_order_release);
    }
    // Disarming takes the timer's lock and does nothing when no timeout is armed.
    CoreRemoveTimerOp(this);
    CleanupHook();
    // This reference keeps the completion alive during the call, even if it replaces itself
    // through SetCompletion.
    SmartPtr<OpCompletion> completion = GetCompletion();
    if (completion) {
        completion->Complete(AsyncOpPtr(this));
    }
}

StatusCode AsyncOp::GetStatus() const {
    return mStatus.load(std::memory_order_acquire);
}

void AsyncOp::SetCompletion(OpCompletion* completion) {
    SmartPtr<OpCompletion> old;
    {
        AutoCrit lock(mLock);
        old = mCompletion;
        mCompletion = completion;
    }
    // The old completion dies here, outside the lock: it may hold the last
    // reference to another op.
}

SmartPtr<OpCompletion> AsyncOp::GetCompletion() const {
    AutoCrit lock(mLock);
    return mCompletion;
}

void AsyncOp::SetTimeout(uint32_t timeoutMs) {
    AutoCrit lock(mLock);
    if (mStatus != WS_Pending) {
        mTimeout = timeoutMs;
    }
}

uint32_t AsyncOp::GetTimeout() const {
    AutoCrit lock(mLock);
    return mTimeout;
}

AsyncOp::Mode AsyncOp::GetMode() const {
    AutoCrit lock(mLock);
    return mMode;
}

uint32_t AsyncOp::GetStartTick() const {
    AutoCrit lock(mLock);
    return mStartTick;
}

uint32_t AsyncOp::TimeLeft() const {
    AutoCrit lock(mLock);
    if (mMode == ModeAsync) {
        return 0;
    }
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
    // ms, which leaves 68 of a timeout of 100.
    const uint32_t elapsed = GetTickCount32() - mStartTick;
    return elapsed >= mTimeout ? 0 : mTimeout - elapsed;
}

bool AsyncOp::IsPending() const {
    return mStatus.load(std::memory_order_acquire) == WS_Pending;
}

bool AsyncOp::IsKilled() const {
    return mKilled.load(std::memory_order_acquire);
}

bool AsyncOp::IsFinished() const {
    return mFinished.load(std::memory_order_acquire);
}

bool AsyncOp::IsAwaitingStart() const {
    AutoCrit lock(mLock);
    // The lock already orders these reads against the writers, so relaxed loads suffice.
    return mStatus.load(std::memory_order_relaxed) == WS_Pending &&
           !mFinished.load(std::memory_order_relaxed);
}

// Starts and results share this route; the container's pump tells them apart by the op's state.
void AsyncOp::PostToContainer() {
    if (mContainer) {
        mContainer->Post(this);
    } else {
        CorePostOp(this);
    }
}

} // namespace VYKAPI
