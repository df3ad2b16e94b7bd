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
    {
        AutoCrit lock(mLock);
        if (mStatus == WS_Pending) {
            return WS_Pending;
        }
        if (mFinished) {
            return WS_AwaitingCompletion;
        }
        // Stored first: whoever sees the op pending sees its start, its timeout, its
        // mode and that it is unkilled.
        StoreStart(timeoutMs, ModeAsync);
        mStatus.store(WS_Pending, std::memory_order_release);
    }
    if (mRunInline) {
        // The delivery may drop the last other reference while the hook still runs.
        AsyncOpPtr self(this);
        StartOnPumpingSide();
        return GetStatus();
    }
    // The op is not touched once it is queued: the pump may start, finish, deliver
    // and drop it at once. It was pending when it was queued, which is what the
    // caller learns (a result fixed meanwhile by another thread arrives through the
    // completion all the same).
    PostToContainer();
    return WS_Pending;
}

bool AsyncOp::RunBlock(uint32_t timeoutMs) {
    AsyncOpPtr self(this);
    {
        AutoCrit lock(mLock);
        if (mStatus == WS_Pending || mFinished) {
            return false;
        }
        StoreStart(timeoutMs, ModeBlocking);
        mStatus.store(WS_Pending, std::memory_order_release);
    }
    RunHook();
    // Read the result before delivering: the completion may start the op again.
    const StatusCode result = GetStatus();
    DeliverCompletion();
    return result == WS_Success;
}

void AsyncOp::StoreStart(uint32_t timeoutMs, Mode mode) {
    mStartTick.store(GetTickCount32(), std::memory_order_relaxed);
    mTimeout.store(timeoutMs, std::memory_order_relaxed);
    mMode.store(mode, std::memory_order_relaxed);
    mKilled.store(false, std::memory_order_release);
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
    // The completion is copied in the same lock round that takes the result; it is
    // the one to call unless the cleanup hook replaces it, which the version shows.
    SmartPtr<OpCompletion> completion;
    uint32_t version;
    {
        AutoCrit lock(mLock);
        if (!mFinished) {
            return;
        }
        mFinished.store(false, std::memory_order_release);
        completion = mCompletion;
        version = mCompletionVersion.load(std::memory_order_relaxed);
    }
    // Disarming takes the timer's lock and does nothing when no timeout is armed.
    CoreRemoveTimerOp(this);
    CleanupHook();
    if (mCompletionVersion.load(std::memory_order_acquire) != version) {
        completion = GetCompletion();
    }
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
        mCompletionVersion.fetch_add(1, std::memory_order_release);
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
        mTimeout.store(timeoutMs, std::memory_order_relaxed);
    }
}

uint32_t AsyncOp::GetTimeout() const {
    return mTimeout.load(std::memory_order_relaxed);
}

AsyncOp::Mode AsyncOp::GetMode() const {
    return mMode.load(std::memory_order_relaxed);
}

uint32_t AsyncOp::GetStartTick() const {
    return mStartTick.load(std::memory_order_relaxed);
}

uint32_t AsyncOp::TimeLeft() const {
    // Mode, start and timeout are those of the last start, which the thread running
    // the op (the one asking) has seen.
    if (GetMode() == ModeAsync) {
        return 0;
    }
    const uint32_t timeout = GetTimeout();
    const uint32_t elapsed = GetTickCount32() - GetStartTick();
    return elapsed >= timeout ? 0 : timeout - elapsed;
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
    // Without the lock: a Finish sets the status before the flag and a restart
    // clears the flag before the status, so reading the status first never pairs a
    // pending status with the flag of a result that belongs to an earlier run.
    return mStatus.load(std::memory_order_acquire) == WS_Pending &&
           !mFinished.load(std::memory_order_acquire);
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
