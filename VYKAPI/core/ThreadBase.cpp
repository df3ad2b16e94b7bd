#include "VYKAPI/core/ThreadBase.h"

namespace VYKAPI {

void ThreadBase::CreateThreadHook() {
    // No native thread behind the base: nothing runs, so it is not running either.
    mRunning.store(false, std::memory_order_release);
}

void ThreadBase::Wait() {}

bool ThreadBase::IsCurrent() { return false; }

ThreadBase::~ThreadBase() = default;

void ThreadBase::Signal() { mWakeEvent.Set(); }

void ThreadBase::Start() {
    if (mRunning.load(std::memory_order_acquire)) {
        return;
    }
    mStopRequested.store(false, std::memory_order_release);
    mRunning.store(true, std::memory_order_release);
    CreateThreadHook();
}

void ThreadBase::Stop(bool wait) {
    if (!mStopRequested.load(std::memory_order_acquire)) {
        mStopRequested.store(true, std::memory_order_release);
        Signal();
    }
    if (wait) {
        WaitForEnd();
    }
}

void ThreadBase::WaitForEnd() {
    if (!IsCurrent()) {
        Wait();
    }
}

void ThreadBase::ThreadEntry(void* argument) {
    auto* self = static_cast<ThreadBase*>(argument);
    self->mThreadId.store(NativeThread::CurrentId(), std::memory_order_release);
    self->ThreadProc();
    // Read before the running flag drops: from then on the owner may destroy the object.
    const bool deleteWhenDone = self->mDeleteWhenDone;
    self->mRunning.store(false, std::memory_order_release);
    if (deleteWhenDone) {
        self->mThreadHandle.Detach();
        delete self;
    }
}

void Thread::CreateThreadHook() {
    mThreadHandle.Join();
    if (!mThreadHandle.Start(&ThreadBase::ThreadEntry, this)) {
        mRunning.store(false, std::memory_order_release);
    }
}

void Thread::Wait() { mThreadHandle.Join(); }

bool Thread::IsCurrent() {
    return mThreadId.load(std::memory_order_acquire) == NativeThread::CurrentId();
}

Thread::~Thread() {
    // Owners stop their threads before destroying them; a thread still running here
    // is asked to stop and waited for, so that it never outlives its object's memory.
    if (mThreadHandle.Joinable() && !IsCurrent()) {
        mStopRequested.store(true, std::memory_order_release);
        mWakeEvent.Set();
        mThreadHandle.Join();
    }
}

} // namespace VYKAPI
