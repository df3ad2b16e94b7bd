/*
 * Drives socket ops without readiness notification: each pass tries the registered ops in turn
 * under the thread's lock and drops those for which PollOp returns true. AddOp and RemoveOp edit
 * the same set under that lock, and its counted pointers keep an op alive while it is listed.
 */
#include "VYKAPI/VYKSocket/SocketThreadSimple.h"

#include <algorithm>

namespace VYKAPI {

SocketThreadSimple::~SocketThreadSimple() {
    // The thread must be gone before the registry it walks.
    Stop(true);
    Purge();
}

void SocketThreadSimple::ThreadProc() {
    while (!IsStopRequested()) {
        Pump(kPassIntervalMs);
    }
}

void SocketThreadSimple::AddOp(AsyncOp* op) {
    SocketOp* socketOp = AsSocketOp(op);
    if (socketOp == nullptr) {
        return;
    }
    AutoCrit lock(mLock);
    mOps.insert(SocketOpPtr(socketOp));
    socketOp->SetRegistered(true);
}

void SocketThreadSimple::RemoveOp(AsyncOp* op) {
    auto* socketOp = dynamic_cast<SocketOp*>(op);
    if (socketOp == nullptr) {
        return;
    }
    // The set may hold the last reference, so this one keeps the op alive past the erase for
    // SetRegistered.
    SocketOpPtr keep(socketOp);
    AutoCrit lock(mLock);
    mOps.erase(keep);
    socketOp->SetRegistered(false);
}

void SocketThreadSimple::Pump(uint32_t milliseconds) {
    {
        AutoCrit lock(mLock);
        for (auto it = mOps.begin(); it != mOps.end();) {
            if (PollOp(it->get())) {
                it = mOps.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (milliseconds == 0) {
        return;
    }
    // A caller that asks for 500 ms waits 20 ms at most.
    mWakeEvent.Wait(std::min(milliseconds, kPassIntervalMs));
}

void SocketThreadSimple::Purge() {
    std::set<SocketOpPtr, ByAddress> ops;
    {
        AutoCrit lock(mLock);
        // Swapping the set out lets Kill run on the ops without the lock held.
        ops.swap(mOps);
    }
    for (const SocketOpPtr& op : ops) {
        op->SetRegistered(false);
        op->Kill(true);
    }
}

size_t SocketThreadSimple::GetRegisteredCount() const {
    AutoCrit lock(mLock);
    return mOps.size();
}

} // namespace VYKAPI
