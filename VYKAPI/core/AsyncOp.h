#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/platform/CriticalSection.h"

namespace VYKAPI {

class AsyncOp;
class AsyncOpContainer;

using AsyncOpPtr = SmartPtr<AsyncOp>;
using OpCompletion = CompletionBase<AsyncOpPtr>;
// Deadlines (32-bit millisecond ticks) of armed timeouts.
using TimerTable = std::multimap<uint32_t, AsyncOpPtr>;

// A unit of work with a status, a timeout and a completion, run either blocking on
// the caller's thread or asynchronously through a container and the core's threads.
class AsyncOp : public RefCount {
public:
    static constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

    enum Mode : int32_t { ModeAsync = 1, ModeBlocking = 2 };

    AsyncOp() = default;

    ~AsyncOp() override;
    // Does the work: all of it in blocking mode; in asynchronous mode starts it and
    // returns, the op ending later through Finish.
    virtual void RunHook();
    // Runs on the delivering thread right before the completion, after the result is fixed.
    virtual void CleanupHook();

    StatusCode RunAsync(uint32_t timeoutMs);
    bool RunBlock(uint32_t timeoutMs);
    void Kill(bool finish);
    void Finish(StatusCode status);
    void ForceFinish(StatusCode status);
    void DeliverCompletion();

    // The single-field queries read without the lock: every change of these fields
    // is made under the lock and published with release stores, and a query under
    // the lock could be out of date the moment it returned just the same.
    StatusCode GetStatus() const;
    void SetCompletion(OpCompletion* completion);
    SmartPtr<OpCompletion> GetCompletion() const;
    void SetTimeout(uint32_t timeoutMs);
    uint32_t GetTimeout() const;
    // Blocking mode: what remains of the timeout since the start (never below 0);
    // asynchronous mode: always 0, so that blocking waits become polls.
    uint32_t TimeLeft() const;
    // Set before the op is started, by the thread that starts it.
    void SetRunInline(bool runInline) { mRunInline = runInline; }
    void SetContainer(AsyncOpContainer* container) { mContainer = container; }
    AsyncOpContainer* GetContainer() const { return mContainer; }

    bool IsPending() const;
    bool IsKilled() const;
    bool IsFinished() const;
    Mode GetMode() const;
    bool IsAsync() const { return GetMode() == ModeAsync; }
    uint32_t GetStartTick() const;

    // Used by containers and by the core: the pumping side of an asynchronous start
    // (run hook, then the timeout armed).
    void StartOnPumpingSide();
    // Pending and its result not yet fixed: an op that a container still has to start.
    bool IsAwaitingStart() const;

protected:
    // Guards the status, the flags, the mode, the start tick, the timeout and the
    // completion: each change of them is made under it. The container and the inline
    // flag are set before the op starts and are not guarded.
    mutable CriticalSection mLock;

private:
    friend class TimerThread;

    void PostToContainer();
    // Under the lock, before the status becomes pending.
    void StoreStart(uint32_t timeoutMs, Mode mode);

    SmartPtr<OpCompletion> mCompletion;
    // Counts the changes of mCompletion (under mLock), so that a delivery that took
    // its copy before the cleanup hook can tell whether the hook replaced it.
    std::atomic<uint32_t> mCompletionVersion{0};
    AsyncOpContainer* mContainer = nullptr;
    // Written under mLock; read under it or, by the queries, without it.
    std::atomic<uint32_t> mStartTick{0};
    std::atomic<uint32_t> mTimeout{kNoTimeout};
    std::atomic<Mode> mMode{ModeAsync};
    std::atomic<StatusCode> mStatus{WS_None};
    std::atomic<bool> mFinished{false};
    std::atomic<bool> mKilled{false};
    bool mRunInline = false;
    // Written under the timer's lock, not the op's; read without it to skip disarming
    // an op that has no timeout armed.
    std::atomic<TimerTable*> mTimerTable{nullptr};
    TimerTable::iterator mTimerEntry{};
};

} // namespace VYKAPI
