#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "servers/proxy/PeerSession.h"

namespace vykd {

// The reusable (mode 1) sessions that the database proxies have agreed with their
// clients, by session id. A client may come back on a new connection with a session
// it holds and skip the exchange; a session idle for longer than the limit is
// forgotten, and that client is told so (the session-expired notice) and
// authenticates afresh. Each account keeps at most a few sessions and the table a
// bounded number: a new session beyond either bound replaces the least recently used
// one (of that account first), so no account can take the ids or the memory of the
// others; the client of a replaced session authenticates again, as after an idle time.
class SessionTable {
public:
    // Clients drop a cached session after 300 idle seconds; the server keeps it as long.
    static constexpr uint64_t kDefaultIdleMs = 300000;
    // A client keeps one session per server; a few more allow for several processes.
    static constexpr uint32_t kDefaultPerAccount = 8;
    // About 4.5 KB each (the cipher's tables): 36 MB at most.
    static constexpr uint32_t kDefaultTotal = 8192;
    // Ids are 16 bits and 0 means "no session".
    static constexpr uint32_t kMaxTotal = 65535;

    explicit SessionTable(uint64_t idleMs = kDefaultIdleMs,
                          uint32_t perAccount = kDefaultPerAccount, uint32_t total = kDefaultTotal);

    void SetIdleMs(uint64_t idleMs) { mIdleMs = idleMs; }
    uint64_t IdleMs() const { return mIdleMs; }

    // A free, non-zero id for a new session of the account, making room as described
    // above; 0 only when every id is reserved by an exchange in progress. Also drops
    // idle sessions, at most once a second.
    uint16_t Reserve(uint64_t nowMs, uint32_t userId);
    // Stores a session under the id Reserve gave (for the account Reserve was given).
    void Store(const std::shared_ptr<PeerSession>& session);
    // The live session with this id, or null (unknown or idle too long; an idle one is
    // dropped here).
    std::shared_ptr<PeerSession> Find(uint16_t id, uint64_t nowMs);
    // Drops every session idle for longer than the limit; returns how many.
    size_t Purge(uint64_t nowMs);
    size_t Size() const;

private:
    struct Reservation {
        uint64_t atMs;
        uint32_t userId;
    };
    size_t PurgeLocked(uint64_t nowMs);
    void EraseLocked(uint16_t id);
    // Drops the least recently used session among ids (all sessions when null).
    bool EvictLocked(const std::set<uint16_t>* ids);
    bool IsIdle(const PeerSession& session, uint64_t nowMs) const {
        return nowMs > session.LastUse() && nowMs - session.LastUse() > mIdleMs;
    }

    mutable std::mutex mLock;
    uint64_t mIdleMs;
    uint32_t mPerAccount;
    uint32_t mTotal;
    uint64_t mLastPurgeMs = 0;
    uint16_t mNextId = 1;
    std::map<uint16_t, std::shared_ptr<PeerSession>> mSessions;
    std::map<uint16_t, Reservation> mReserved;
    // Ids of every account's sessions and reservations.
    std::map<uint32_t, std::set<uint16_t>> mByAccount;
};

} // namespace vykd
