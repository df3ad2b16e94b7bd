/*
 * Keeps a list of server addresses without duplicates, plus an index from address to position.
 * CopyAddresses hands out a snapshot, shuffled at the first call if wanted, and NotifyFailed
 * reorders the list for later snapshots. Any change of positions must be followed by RebuildIndex
 * under the same lock.
 */
#include "VYKAPI/requests/ServerContext.h"

#include <mutex>
#include <random>
#include <utility>

#include "VYKAPI/platform/SystemTime.h"

namespace VYKAPI {

namespace {

// One generator for the process, seeded once from the clock: contexts shuffled in
// the same second still get independent orders.
uint32_t NextRandom15() {
    static std::mutex mutex;
    static std::minstd_rand generator(static_cast<uint32_t>(GetUnixTime()));
    // Drawing a number changes the generator's state, so draws from different contexts must take
    // turns.
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<uint32_t>(generator() & 0x7FFF);
}

} // namespace

bool ServerContext::AddAddress(const NetAddress& address) {
    if (!address.IsValid()) {
        return false;
    }
    AutoCrit lock(mLock);
    // The emplace fails for a known address, which makes the index the duplicate check as well.
    if (!mIndex.emplace(address, mAddresses.size()).second) {
        return false;
    }
    mAddresses.push_back(address);
    return true;
}

void ServerContext::CopyAddresses(std::vector<NetAddress>& out) {
    AutoCrit lock(mLock);
    if (mShuffle && !mShuffled) {
        Shuffle();
        mShuffled = true;
    }
    out = mAddresses;
}

void ServerContext::NotifyFailed(const NetAddress& address) {
    AutoCrit lock(mLock);
    auto found = mIndex.find(address);
    if (found == mIndex.end() || found->second + 1 == mAddresses.size()) {
        return;
    }
    // The entry is copied before erase destroys it. If B fails in A, B, C, the list becomes A, C,
    // B.
    NetAddress failed = mAddresses[found->second];
    mAddresses.erase(mAddresses.begin() + static_cast<std::ptrdiff_t>(found->second));
    mAddresses.push_back(failed);
    RebuildIndex();
}

size_t ServerContext::Count() const {
    AutoCrit lock(mLock);
    return mAddresses.size();
}

// The caller holds mLock. Each element swaps with one at or before it: for k = 2 and r = 7, 7 % 3
// = 1 swaps positions 2 and 1.
void ServerContext::Shuffle() {
    for (size_t k = 1; k < mAddresses.size(); ++k) {
        // 15 bits at a time, widened until the value covers k + 1 choices.
        uint64_t r = NextRandom15();
        for (uint64_t range = 0x8000; range < k + 1; range <<= 15) {
            r = (r << 15) | NextRandom15();
        }
        std::swap(mAddresses[k], mAddresses[static_cast<size_t>(r % (k + 1))]);
    }
    RebuildIndex();
}

void ServerContext::RebuildIndex() {
    mIndex.clear();
    for (size_t i = 0; i < mAddresses.size(); ++i) {
        mIndex.emplace(mAddresses[i], i);
    }
}

} // namespace VYKAPI
