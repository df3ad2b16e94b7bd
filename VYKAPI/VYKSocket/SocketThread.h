#pragma once

#include "VYKAPI/VYKSocket/SocketOp.h"
#include "VYKAPI/core/CoreSocketThread.h"
#include "VYKAPI/platform/CriticalSection.h"

namespace VYKAPI {

// The one thread that drives every asynchronous socket op of the process: it calls
// Continue on registered ops whenever they may have progressed and finishes those
// that are done.
class SocketThread : public CoreSocketThread {
public:
    // How long one pass of the base loop waits at most.
    static constexpr uint32_t kPumpTimeoutMs = 1000;

    void ThreadProc() override;
    ~SocketThread() override;

protected:
    // Serves one op; true when it is done and leaves the registry.
    static bool PollOp(SocketOp* op);
    // The socket op behind a registered op; a foreign op is killed and yields null.
    static SocketOp* AsSocketOp(AsyncOp* op);

    // Guards the registry of ops of the derived thread.
    mutable CriticalSection mLock;
};

} // namespace VYKAPI
