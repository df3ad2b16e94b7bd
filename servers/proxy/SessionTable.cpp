/*
 * Hands out session ids and keeps the sessions stored under them, within a bound per account and
 * one for the whole table. An id starts as a reservation and becomes a session when Store is
 * called; mByAccount lists it in both phases, so the two maps and that index have to change
 * together. Public methods take mLock, which is not recursive, and the helpers ending in Locked
 * rely on the caller holding it.
 */
#include "servers/proxy/SessionTable.h"

#include <algorithm>

namespace vykd {

namespace {
// A reservation whose exchange never completed is released after this long.
constexpr uint64_t kReservationMs = 120000;
// A purge walks both maps under the lock, so Reserve does not run one on every call.
constexpr uint64_t kPurgeIntervalMs = 1000;
} // namespace

// A bound of 0 becomes 1, and a total of 100000 becomes 65535, the number of non-zero 16-bit ids.
SessionTable::SessionTable(uint64_t idleMs, uint32_t perAccount, uint32_t total)
    : mIdleMs(idleMs), mPerAccount(std::max<uint32_t>(perAccount, 1)),
      mTotal(std::clamp<uint32_t>(total, 1, kMaxTotal)) {}

uint16_t SessionTable::Reserve(uint64_t nowMs, uint32_t userId) {
    std::lock_guard<std::mutex> hold(mLock);
    if (nowMs - mLastPurgeMs >= kPurgeIntervalMs) {
        PurgeLocked(nowMs);
        mLastPurgeMs = nowMs;
    }
    // The account's own least recently used session goes first, so that an account at
    // its bound only ever replaces its own.
    auto own = mByAccount.find(userId);
    // With a bound of 8 and 8 ids held, one eviction leaves 7 and the new id makes 8 again. The
    // lookup is repeated because EraseLocked removes an account's set once it is empty, which
    // would leave the iterator dangling.
    while (own != mByAccount.end() && own->second.size() >= mPerAccount &&
           EvictLocked(&own->second)) {
        own = mByAccount.find(userId);
    }
    // Reservations count towards the total too, so exchanges in progress cannot push the table
    // past it.
    while (mSessions.size() + mReserved.size() >= mTotal && EvictLocked(nullptr)) {
    }
    for (uint32_t tries = 0; tries < 65535; ++tries) {
        uint16_t id = mNextId;
        // Wraps from 65535 to 1, so 0 is never handed out and the loop tries each id once.
        mNextId = static_cast<uint16_t>(mNextId == 65535 ? 1 : mNextId + 1);
        auto session = mSessions.find(id);
        if (session != mSessions.end()) {
            if (!IsIdle(*session->second, nowMs)) {
                continue;
            }
            EraseLocked(id);
        }
        auto reserved = mReserved.find(id);
        if (reserved != mReserved.end()) {
            if (nowMs - reserved->second.atMs <= kReservationMs) {
                continue;
            }
            EraseLocked(id);
        }
        mReserved[id] = Reservation{nowMs, userId};
        mByAccount[userId].insert(id);
        return id;
    }
    return 0;
}

void SessionTable::Store(const std::shared_ptr<PeerSession>& session) {
    if (!session || session->Id() == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(mLock);
    auto reserved = mReserved.find(session->Id());
    if (reserved != mReserved.end() && reserved->second.userId != session->UserId()) {
        EraseLocked(session->Id());
    }
    // The id stays in mByAccount, now standing for the session.
    mReserved.erase(session->Id());
    mSessions[session->Id()] = session;
    mByAccount[session->UserId()].insert(session->Id());
}

std::shared_ptr<PeerSession> SessionTable::Find(uint16_t id, uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mSessions.find(id);
    if (found == mSessions.end()) {
        return nullptr;
    }
    if (IsIdle(*found->second, nowMs)) {
        EraseLocked(id);
        return nullptr;
    }
    // Finding a session does not refresh its last use. The shared pointer keeps it usable for the
    // caller even if it is evicted meanwhile.
    return found->second;
}

size_t SessionTable::Purge(uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    return PurgeLocked(nowMs);
}

size_t SessionTable::PurgeLocked(uint64_t nowMs) {
    size_t dropped = 0;
    for (auto it = mSessions.begin(); it != mSessions.end();) {
        uint16_t id = it->first;
        // Step on before erasing: a map erase invalidates only the erased entry's iterator.
        ++it;
        if (IsIdle(*mSessions.at(id), nowMs)) {
            EraseLocked(id);
            ++dropped;
        }
    }
    for (auto it = mReserved.begin(); it != mReserved.end();) {
        uint16_t id = it->first;
        ++it;
        if (nowMs - mReserved.at(id).atMs > kReservationMs) {
            EraseLocked(id);
        }
    }
    return dropped;
}

void SessionTable::EraseLocked(uint16_t id) {
    uint32_t userId = 0;
    if (auto session = mSessions.find(id); session != mSessions.end()) {
        userId = session->second->UserId();
        mSessions.erase(session);
    } else if (auto reserved = mReserved.find(id); reserved != mReserved.end()) {
        userId = reserved->second.userId;
        mReserved.erase(reserved);
    } else {
        return;
    }
    auto account = mByAccount.find(userId);
    if (account != mByAccount.end()) {
        account->second.erase(id);
        // Dropping empty sets keeps the index from growing with every account ever seen.
        if (account->second.empty()) {
            mByAccount.erase(account);
        }
    }
}

bool SessionTable::EvictLocked(const std::set<uint16_t>* ids) {
    // Stored sessions by their last use; a reservation (an exchange finishing now) only
    // when nothing else is left, the oldest first.
    uint16_t victim = 0;
    uint64_t oldest = UINT64_MAX;
    auto consider = [&](uint16_t id) {
        if (auto session = mSessions.find(id); session != mSessions.end()) {
            if (session->second->LastUse() < oldest) {
                oldest = session->second->LastUse();
                victim = id;
            }
        }
    };
    if (ids) {
        for (uint16_t id : *ids) {
            consider(id);
        }
    } else {
        for (const auto& entry : mSessions) {
            consider(entry.first);
        }
    }
    // 0 is never a stored id, so it marks that no session was found.
    if (victim == 0) {
        oldest = UINT64_MAX;
        for (const auto& [id, reservation] : mReserved) {
            if ((!ids || ids->count(id)) && reservation.atMs < oldest) {
                oldest = reservation.atMs;
                victim = id;
            }
        }
    }
    if (victim == 0) {
        return false;
    }
    // This may destroy the set that ids points to, so ids must not be used afterwards.
    EraseLocked(victim);
    return true;
}

size_t SessionTable::Size() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mSessions.size();
}

} // namespace vykd
