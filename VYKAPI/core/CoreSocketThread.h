#pragma once

#include <cstdint>
#include <memory>

#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/ThreadBase.h"

namespace VYKAPI {

// The socket thread as the core sees it. The socket layer derives its socket threads
// from this and the core drives them through these slots, without knowing the
// socket classes.
class CoreSocketThread : public Thread {
public:
    // Starts serving an op that could not finish at once.
    virtual void AddOp(AsyncOp* op) = 0;
    // Stops serving it.
    virtual void RemoveOp(AsyncOp* op) = 0;
    // One pass over the registered ops, then a wait of at most the given time.
    virtual void Pump(uint32_t milliseconds) = 0;
    // Kills every registered op.
    virtual void Purge() = 0;
    virtual bool NeedsOwnThread() { return true; }

    // Set when the core's pump serves the sockets instead of this thread.
    void SetPumpedByCore(bool pumped) { mPumpedByCore = pumped; }
    bool IsPumpedByCore() const { return mPumpedByCore; }

private:
    bool mPumpedByCore = false;
};

// Makes the socket thread the core asks for: the extended (readiness-waiting) kind
// or the simple (polling) kind. The socket layer supplies it.
using SocketThreadFactory = std::unique_ptr<CoreSocketThread> (*)(bool extended);

// The socket layer registers its factory here when it is linked into a program, so
// that a core built without a factory still gets its socket thread while the core
// itself knows no socket class. A null factory unregisters.
void RegisterSocketThreadFactory(SocketThreadFactory factory);
SocketThreadFactory GetRegisteredSocketThreadFactory();

} // namespace VYKAPI
