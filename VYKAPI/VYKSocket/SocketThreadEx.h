#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "VYKAPI/VYKSocket/AsyncSocket.h"
#include "VYKAPI/VYKSocket/SocketThread.h"
#include "VYKAPI/platform/PlatformSocket.h"

namespace VYKAPI {

// The readiness-waiting socket thread: it waits with one poll on the handles of all
// registered ops (read, write and exception lists), serves only the ops whose handle
// became ready, and wakes itself through a self-connected datagram socket whenever
// the registry changes. Scales with the number of sockets: the poll array is rebuilt
// by copying flat lists, removal moves the last entry into the hole, and no
// descriptor-number limit applies.
class SocketThreadEx : public SocketThread {
public:
    // The lists start with room for this many handles and double when full.
    static constexpr size_t kInitialListCapacity = 64;
    static constexpr size_t kMinimumListGrowth = 32;

    SocketThreadEx();
    ~SocketThreadEx() override;
    // Sends one byte to the wake-up socket, so that a waiting poll ends at once (or
    // the next one does not wait).
    void Signal() override;

    void AddOp(AsyncOp* op) override;
    void RemoveOp(AsyncOp* op) override;
    void Pump(uint32_t milliseconds) override;
    void Purge() override;

    // For tests: the handles listed for a condition and the op beside each.
    size_t GetListedCount(SocketOp::Condition condition) const;
    SocketHandle GetListedHandle(SocketOp::Condition condition, size_t index) const;
    SocketOp* GetListedOp(SocketOp::Condition condition, size_t index) const;
    SocketHandle GetWakeHandle() const;

private:
    struct ConditionRegistry {
        // The one op waiting for this condition on each handle.
        std::map<SocketHandle, SocketOpPtr> map;
        std::vector<SocketHandle> handles;
        std::vector<SocketOp*> ops; // parallel to handles; null beside the wake-up handle
    };

    void OpenWakeSocket();
    // Under the lock: sends one wake-up byte and counts it.
    void SendWakeByte() VYKAPI_REQUIRES(mLock);
    // Under the lock: wakes a wait under way so that it sees the registry change.
    void WakeForRegistryChange() VYKAPI_REQUIRES(mLock);
    void Append(ConditionRegistry& registry, SocketHandle handle, SocketOp* op);
    // Removes the op from every list and from the map entries that are its own.
    void Unlist(SocketOp* op) VYKAPI_REQUIRES(mLock);
    void ResetLists() VYKAPI_REQUIRES(mLock);
    void DrainWakeSocket();

    // Guarded by the thread's lock (mLock).
    ConditionRegistry mRegistries[SocketOp::kConditionCount] VYKAPI_GUARDED_BY(mLock);
    // Whether a pass waits in poll (from the copy of the lists until poll returns),
    // and the wake-up bytes sent and not yet taken back.
    bool mPolling = false;
    uint32_t mWakeBytesInFlight = 0;
    // The private copy that poll works on, outside the lock, with the size of each
    // condition's part (read entries first, then write, then exception).
    std::vector<PollEntry> mPollEntries;
    size_t mPollCounts[SocketOp::kConditionCount] = {0, 0, 0};
    // Made by the constructor and dropped by the destructor: not guarded.
    SmartPtr<AsyncSocket> mWakeSocket;
};

} // namespace VYKAPI
