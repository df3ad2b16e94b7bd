/*
 * Ties the op container, the timer thread and the socket thread into one core, which the free
 * functions reach through a global pointer. Timeouts are armed on the timer thread, socket ops go
 * to the socket thread and posted ops to the container. Pump runs the container, on the pump
 * thread or the caller's, and without threads it also drives sockets and timers. Shutdown stops
 * the threads first and then purges the ops still held.
 */
#include "VYKAPI/core/VYKAPICore.h"

#include <atomic>
#include <cstdio>

#include "VYKAPI/platform/Networking.h"
#include "VYKAPI/platform/TickCount.h"

namespace VYKAPI {

namespace {

std::atomic<VYKAPICore*> gCore{nullptr};
// The version file is refreshed once per process, however often a core starts.
std::atomic<bool> gVersionFileRefreshed{false};
// Constant-initialised, so that a registration from another file's static
// initialiser is never overwritten by this one's.
std::atomic<SocketThreadFactory> gRegisteredSocketThreadFactory{nullptr};

} // namespace

void VYKAPICore::PumpThread::ThreadProc() {
    while (!IsStopRequested()) {
        VYKAPICore* core = GetVYKAPICore();
        if (!core) {
            break;
        }
        // Waiting in slices of 20 ms brings the loop back to the stop check regularly.
        core->Pump(20, 0);
    }
}

void RegisterSocketThreadFactory(SocketThreadFactory factory) {
    gRegisteredSocketThreadFactory.store(factory, std::memory_order_release);
}

SocketThreadFactory GetRegisteredSocketThreadFactory() {
    return gRegisteredSocketThreadFactory.load(std::memory_order_acquire);
}

VYKAPICore::VYKAPICore(bool usePumpThread, bool threaded, bool extendedSocketThread,
                       SocketThreadFactory socketThreadFactory)
    : mSocketThreadFactory(socketThreadFactory), mExtendedSocketThread(extendedSocketThread),
      mThreaded(threaded), mUsePumpThread(usePumpThread), mVersion(kVersion) {
    gCore.store(this, std::memory_order_release);
    // Networking is up before the socket thread is made, and the destructor shuts it down only
    // after that thread is gone.
    StartupNetworking();
    std::lock_guard<std::mutex> lock(mSocketThreadLock);
    MakeSocketThread();
}

VYKAPICore::~VYKAPICore() {
    Shutdown();
    // Cleared before the object is destroyed, so that GetSocketThread returns null from here on,
    // not a dangling pointer.
    mSocketThreadInUse.store(nullptr, std::memory_order_release);
    mSocketThread.reset();
    ShutdownNetworking();
    VYKAPICore* self = this;
    // Clears the global pointer only if it still names this core; a core constructed later has
    // replaced it and stays reachable.
    gCore.compare_exchange_strong(self, nullptr);
}

void VYKAPICore::Startup() {
    if (mStarted.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mSocketThreadLock);
        mStarted.store(true, std::memory_order_release);
        RefreshVersionFile();
        // A core made before the socket layer registered gets its socket thread now, or
        // else with the first socket op (GetOrStartSocketThread).
        MakeSocketThread();
        StartSocketThread();
    }
    // Without threads the timer object still holds the deadlines, but Pump fires them.
    if (mThreaded) {
        mTimerThread.Start();
    }
    if (mUsePumpThread) {
        mPumpThread.Start();
    }
}

void VYKAPICore::Shutdown() {
    if (!mStarted.load(std::memory_order_acquire)) {
        return;
    }
    {
        // From here on no socket thread is made or started late.
        std::lock_guard<std::mutex> lock(mSocketThreadLock);
        mStarted.store(false, std::memory_order_release);
    }
    // Ops killed while the threads are purged below still post their results, so
    // that the container's purge delivers every completion.
    mShuttingDown.store(true, std::memory_order_release);
    // All threads are asked to stop before any is waited for, so they wind down side by side.
    mPumpThread.Stop(false);
    mTimerThread.Stop(false);
    if (mSocketThread) {
        mSocketThread->Stop(false);
    }
    // The pump waits on the container's event; wake it so it notices at once.
    mContainer.Wake();
    mPumpThread.WaitForEnd();
    mTimerThread.WaitForEnd();
    if (mSocketThread) {
        mSocketThread->WaitForEnd();
    }
    mTimerThread.Purge();
    if (mSocketThread) {
        mSocketThread->Purge();
    }
    mContainer.Purge();
    mShuttingDown.store(false, std::memory_order_release);
}

void VYKAPICore::Pump(uint32_t milliseconds, int32_t countLimit) {
    // Unsigned subtraction keeps elapsed times right across the counter's wrap: from 0xFFFFFFF0 to
    // 0x10 gives 32 ms.
    const uint32_t start = GetTickCount32();
    // The body runs before the time is checked, so Pump(0, n) still makes one pass. The count
    // limit is handed to the container anew on each pass.
    do {
        const uint32_t elapsed = GetTickCount32() - start;
        uint32_t remaining = elapsed >= milliseconds ? 0 : milliseconds - elapsed;
        if (!mThreaded) {
            const uint32_t untilTimer = mTimerThread.TimeUntilNext();
            // The wait is cut short for the next deadline: with 20 ms remaining and a timer due in
            // 5, this pass waits 5 and then fires it.
            if (untilTimer < remaining) {
                remaining = untilTimer;
            }
            if (mSocketThread) {
                mSocketThread->Pump(remaining);
                // The socket thread was given this pass's wait, so the container must not wait a
                // second time.
                remaining = 0;
            }
            mTimerThread.Fire();
        }
        mContainer.Pump(remaining, countLimit);
    } while (GetTickCount32() - start < milliseconds);
}

void VYKAPICore::MakeSocketThread() {
    if (mSocketThread) {
        return;
    }
    // A factory given to the constructor wins over the registered one.
    SocketThreadFactory factory =
        mSocketThreadFactory ? mSocketThreadFactory : GetRegisteredSocketThreadFactory();
    if (factory) {
        mSocketThread = factory(mExtendedSocketThread);
        mSocketThreadInUse.store(mSocketThread.get(), std::memory_order_release);
    }
}

void VYKAPICore::StartSocketThread() {
    if (!mSocketThread) {
        return;
    }
    mSocketThread->SetPumpedByCore(!mThreaded);
    if (mThreaded && mSocketThread->NeedsOwnThread()) {
        mSocketThread->Start();
    }
}

CoreSocketThread* VYKAPICore::GetOrStartSocketThread() {
    // Once the thread exists this path needs no lock.
    if (CoreSocketThread* thread = GetSocketThread()) {
        return IsStarted() ? thread : nullptr;
    }
    std::lock_guard<std::mutex> lock(mSocketThreadLock);
    // Checked under the lock that Shutdown holds while clearing the flag, so no thread is made
    // after that.
    if (!mStarted.load(std::memory_order_acquire)) {
        return nullptr;
    }
    if (!mSocketThread) {
        MakeSocketThread();
        StartSocketThread();
    }
    return mSocketThread.get();
}

void VYKAPICore::RefreshVersionFile() {
    // The first caller claims the refresh for the process, even if it then finds no file.
    bool expected = false;
    if (!gVersionFileRefreshed.compare_exchange_strong(expected, true)) {
        return;
    }
    // The name is appended as it is, so a directory must end with its separator.
    const std::string path = mDirectory + kVersionFileName;
    // Only an existing file is rewritten; none is ever created.
    FILE* existing = std::fopen(path.c_str(), "r");
    if (!existing) {
        return;
    }
    std::fclose(existing);
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        return;
    }
    std::fputs(mVersion.c_str(), file);
    std::fputs("\n", file);
    std::fclose(file);
}

void VYKAPICore::ResetVersionFileFlagForTesting() {
    gVersionFileRefreshed.store(false);
}

VYKAPICore* GetVYKAPICore() {
    return gCore.load(std::memory_order_acquire);
}

bool IsCoreRunning() {
    VYKAPICore* core = GetVYKAPICore();
    return core && core->IsStarted();
}

void CorePostOp(AsyncOp* op) {
    VYKAPICore* core = GetVYKAPICore();
    if (core && (core->IsStarted() || core->IsShuttingDown())) {
        core->GetContainer().Post(op);
    }
}

void CoreAddTimerOp(AsyncOp* op, uint32_t milliseconds) {
    if (IsCoreRunning()) {
        GetVYKAPICore()->GetTimerThread().AddOp(op, milliseconds);
    } else if (op) {
        op->Kill(true);
    }
}

void CoreRemoveTimerOp(AsyncOp* op) {
    if (VYKAPICore* core = GetVYKAPICore()) {
        core->GetTimerThread().RemoveOp(op);
    }
}

void CoreAddSocketOp(AsyncOp* op) {
    VYKAPICore* core = GetVYKAPICore();
    CoreSocketThread* thread = core ? core->GetOrStartSocketThread() : nullptr;
    if (thread) {
        thread->AddOp(op);
    } else if (op) {
        op->Kill(true);
    }
}

void CoreRemoveSocketOp(AsyncOp* op) {
    VYKAPICore* core = GetVYKAPICore();
    // Looks the thread up without making one, since a removal has nothing to do when none exists.
    if (core && core->GetSocketThread()) {
        core->GetSocketThread()->RemoveOp(op);
    }
}

} // namespace VYKAPI
