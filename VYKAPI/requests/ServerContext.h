#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/platform/CriticalSection.h"

namespace VYKAPI {

// The shared list of equivalent servers of one service. The order is randomised
// once, before first use, and then adapts: a server that fails moves to the end, so
// later requests sharing the context try it last.
class ServerContext : public RefCount {
public:
    // shuffle false keeps the order in which the addresses were added (tests and
    // callers that rank their servers themselves).
    explicit ServerContext(bool shuffle = true) : mShuffle(shuffle) {}

    // False for an invalid address or one already in the list.
    bool AddAddress(const NetAddress& address);
    // The servers in the order in which they will be tried (shuffling first if due).
    void CopyAddresses(std::vector<NetAddress>& out);
    // Moves the address, if listed, to the end.
    void NotifyFailed(const NetAddress& address);
    size_t Count() const;

private:
    void Shuffle();
    void RebuildIndex();

    const bool mShuffle;
    // mLock guards the flag, the index and the list.
    mutable CriticalSection mLock;
    bool mShuffled = false;
    std::map<NetAddress, size_t> mIndex;
    std::vector<NetAddress> mAddresses;
};

using ServerContextPtr = SmartPtr<ServerContext>;

} // namespace VYKAPI
