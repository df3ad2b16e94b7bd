// The program's static objects, defined in one file so that they are built in this order
// and destroyed in the reverse one: the controller's slots, AppLock, then the core, whose
// threads run before the program's entry and are stopped (with every op still queued killed
// and delivered) before the lock and the slots go.

#include "VYKAPI/core/VYKAPICore.h"
#include "app/TransferSlots.h"

namespace vyktransfer {

namespace {

TransferSlots gSlots;
std::recursive_mutex gAppLock;

// The core with its pump, timer and socket threads, started at construction (the socket
// thread comes from the socket layer's registration, whenever that has run).
class RunningCore : public VYKAPI::VYKAPICore {
public:
    RunningCore() : VYKAPICore(true, true, false) { Startup(); }
};

RunningCore gCore;

} // namespace

TransferSlots& Slots() {
    return gSlots;
}

std::recursive_mutex& AppLock() {
    return gAppLock;
}

void ResetSlotsForTesting() {
    std::lock_guard<std::recursive_mutex> lock(gAppLock);
    gSlots = TransferSlots();
}

} // namespace vyktransfer
