#pragma once

#include <atomic>

#include "VYKAPI/core/Event.h"
#include "VYKAPI/platform/NativeThread.h"

namespace VYKAPI {

// The start, stop and wake-up protocol shared by every long-lived thread of the
// library. The base has no native thread of its own: Start on it runs nothing.
class ThreadBase {
public:
    ThreadBase() = default;
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    virtual void CreateThreadHook();
    virtual void Wait();
    virtual bool IsCurrent();
    virtual void ThreadProc() = 0;
    virtual ~ThreadBase();
    virtual void Signal();

    // Clears the stop request and starts the thread, unless it is running.
    void Start();
    // Requests a stop and wakes the thread; with wait, also waits for it to end.
    void Stop(bool wait);
    // Waits for the thread to end, unless it is not running or the caller is the thread.
    void WaitForEnd();

    bool IsStopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
    void SetDeleteWhenDone(bool deleteWhenDone) { mDeleteWhenDone = deleteWhenDone; }

protected:
    // The native thread's entry: records the id, runs ThreadProc, marks the end.
    static void ThreadEntry(void* self);

    std::atomic<bool> mStopRequested{true};
    std::atomic<bool> mRunning{false};
    bool mDeleteWhenDone = false;
    Event mWakeEvent;
    NativeThread mThreadHandle;
    std::atomic<NativeThreadId> mThreadId{};
};

// A ThreadBase with a real native thread.
class Thread : public ThreadBase {
public:
    void CreateThreadHook() override;
    void Wait() override;
    bool IsCurrent() override;
    ~Thread() override;
};

} // namespace VYKAPI
