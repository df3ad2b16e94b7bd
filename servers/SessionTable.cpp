/*
 * Hands out 16-bit session ids and keeps the sessions stored under them, all behind one mutex. An
 * id waits in mReserved with its reservation time until Store moves it to mSessions, where Find
 * returns it until it has been idle too long. Expiry runs inside Reserve, Find and Purge on the
 * caller's nowMs, so that time must come from the same clock as the sessions' LastUse.
 */
#include "servers/SessionTable.h"

namespace vykd {

namespace {
// A reservation whose exchange never completed is released after this long.
constexpr uint64_t kReservationMs = 120000;
constexpr uint64_t kPurgeIntervalMs = 1000;
} // namespace

uint16_t SessionTable::Reserve(uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    if (nowMs - mLastPurgeMs >= kPurgeIntervalMs) {
        PurgeLocked(nowMs);
        mLastPurgeMs = nowMs;
    }
    for (uint32_t tries = 0; tries < 65535; ++tries) {
        uint16_t id = mNextId;
        // Wraps from 65535 to 1, so 0 is never issued and 65535 tries visit each id once.
        mNextId = static_cast<uint16_t>(mNextId == 65535 ? 1 : mNextId + 1);
        auto session = mSessions.find(id);
        if (session != mSessions.end()) {
            if (!IsIdle(*session->second, nowMs)) {
                continue;
            }
            mSessions.erase(session);
        }
        // A reservation made at 10000 still blocks its id at 130000 and gives it up at 130001; the
        // assignment below then overwrites the old time.
        auto reserved = mReserved.find(id);
        if (reserved != mReserved.end() && nowMs - reserved->second <= kReservationMs) {
            continue;
        }
        mReserved[id] = nowMs;
        return id;
    }
    return 0;
}

void SessionTable::Store(const std::shared_ptr<PeerSession>& session) {
    if (!session || session->Id() == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(mLock);
    mReserved.erase(session->Id());
    mSessions[session->Id()] = session;
}

// Does not refresh the last use. The caller shares ownership, so a later purge cannot destroy the
// session under it.
std::shared_ptr<PeerSession> SessionTable::Find(uint16_t id, uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSessions.find(id);
    if (found == mSessions.end()) {
        return nullptr;
    }
    if (IsIdle(*found->second, nowMs)) {
        mSessions.erase(found);
        return nullptr;
    }
    return found->second;
}

size_t SessionTable::Purge(uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    return PurgeLocked(nowMs);
}

// The caller must hold mLock, which is not recursive.
size_t SessionTable::PurgeLocked(uint64_t nowMs) {
    size_t dropped = 0;
    for (auto it = mSessions.begin(); it != mSessions.end();) {
        if (IsIdle(*it->second, nowMs)) {
            it = mSessions.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    for (auto it = mReserved.begin(); it != mReserved.end();) {
        it = nowMs - it->second > kReservationMs ? mReserved.erase(it) : std::next(it);
    }
    return dropped;
}

size_t SessionTable::Size() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mSessions.size();
}

} // namespace vykd
