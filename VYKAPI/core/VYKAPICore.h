#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "VYKAPI/core/AsyncOpContainer.h"
#include "VYKAPI/core/CoreSocketThread.h"
#include "VYKAPI/core/ThreadBase.h"
#include "VYKAPI/core/TimerThread.h"

namespace VYKAPI {

// The process-wide core: the default op container, the timer thread, the socket
// thread and the pump thread that starts queued ops and delivers completions.
class VYKAPICore {
public:
    class PumpThread : public Thread {
    public:
        void ThreadProc() override;
    };

    static constexpr const char* kVersion = "vykapi121401";
    static constexpr const char* kVersionFileName = "_vykapiversion.txt";

    // The socket thread is made by the given factory or, without one, by the factory
    // the socket layer registered (see RegisterSocketThreadFactory): SocketThreadEx
    // when extendedSocketThread is true, else SocketThreadSimple. A core built before
    // the socket layer registered (a static object constructed ahead of the socket
    // layer's own statics) makes it when the first socket op arrives. Only a program
    // that links no socket layer runs without a socket thread (a socket op is then
    // killed).
    VYKAPICore(bool usePumpThread, bool threaded, bool extendedSocketThread,
               SocketThreadFactory socketThreadFactory = nullptr);
    VYKAPICore(const VYKAPICore&) = delete;
    VYKAPICore& operator=(const VYKAPICore&) = delete;

    virtual ~VYKAPICore();
    virtual void Startup();
    virtual void Shutdown();

    void Pump(uint32_t milliseconds, int32_t countLimit);

    bool IsStarted() const { return mStarted.load(std::memory_order_acquire); }
    // Between the start and the end of Shutdown.
    bool IsShuttingDown() const { return mShuttingDown.load(std::memory_order_acquire); }
    AsyncOpContainer& GetContainer() { return mContainer; }
    TimerThread& GetTimerThread() { return mTimerThread; }
    CoreSocketThread* GetSocketThread() {
        return mSocketThreadInUse.load(std::memory_order_acquire);
    }
    // The socket thread, made and started now if the core is running and has none yet;
    // null when the core is not running or no factory is at hand.
    CoreSocketThread* GetOrStartSocketThread();
    const std::string& GetVersion() const { return mVersion; }
    // Where the version file is looked for; empty means the current directory.
    void SetDirectory(const std::string& directory) { mDirectory = directory; }

    // Lets tests refresh the version file again in the same process.
    static void ResetVersionFileFlagForTesting();

private:
    void RefreshVersionFile();
    // Makes the socket thread if there is none yet and a factory is at hand (with
    // mSocketThreadLock held).
    void MakeSocketThread();
    // Starts the socket thread as the core's mode asks (with mSocketThreadLock held).
    void StartSocketThread();

    AsyncOpContainer mContainer;
    TimerThread mTimerThread;
    std::unique_ptr<CoreSocketThread> mSocketThread;
    // mSocketThread for readers on any thread; set once it is made.
    std::atomic<CoreSocketThread*> mSocketThreadInUse{nullptr};
    // Orders the late making of the socket thread against Startup and Shutdown.
    std::mutex mSocketThreadLock;
    SocketThreadFactory mSocketThreadFactory = nullptr;
    bool mExtendedSocketThread;
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mShuttingDown{false};
    bool mThreaded;
    bool mUsePumpThread;
    std::string mVersion;
    std::string mDirectory;
    PumpThread mPumpThread;
};

// The process-wide core functions, all through the one core of the process.
VYKAPICore* GetVYKAPICore();
bool IsCoreRunning();
// Queues the op on the core's container; nothing happens when the core is not running
// (while it shuts down, results are still queued so that its purge delivers them).
void CorePostOp(AsyncOp* op);
// Arms the op's timeout; when the core is not running the op is killed instead.
void CoreAddTimerOp(AsyncOp* op, uint32_t milliseconds);
void CoreRemoveTimerOp(AsyncOp* op);
// Registers a socket op with the socket thread; without a running core (or a socket
// thread) the op is killed.
void CoreAddSocketOp(AsyncOp* op);
void CoreRemoveSocketOp(AsyncOp* op);

} // namespace VYKAPI
