#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "servers/PeerSession.h"

namespace vykd {

// The reusable (mode 1) sessions that the database proxies have agreed with their
// clients, by session id. A client may come back on a new connection with a session
// it holds and skip the exchange; a session idle for longer than the limit is
// forgotten, and that client is told so (the session-expired notice) and
// authenticates afresh.
class SessionTable {
public:
    // Clients drop a cached session after 300 idle seconds; the server keeps it as long.
    static constexpr uint64_t kDefaultIdleMs = 300000;

    explicit SessionTable(uint64_t idleMs = kDefaultIdleMs) : mIdleMs(idleMs) {}

    void SetIdleMs(uint64_t idleMs) { mIdleMs = idleMs; }
    uint64_t IdleMs() const { return mIdleMs; }

    // A free, non-zero id (0 means "no session" to a client); 0 when all 65535 are in
    // use. Also drops idle sessions, at most once a second.
    uint16_t Reserve(uint64_t nowMs);
    // Stores a session under the id Reserve gave.
    void Store(const std::shared_ptr<PeerSession>& session);
    // The live session with this id, or null (unknown or idle too long; an idle one is
    // dropped here).
    std::shared_ptr<PeerSession> Find(uint16_t id, uint64_t nowMs);
    // Drops every session idle for longer than the limit; returns how many.
    size_t Purge(uint64_t nowMs);
    size_t Size() const;

private:
    size_t PurgeLocked(uint64_t nowMs);
    bool IsIdle(const PeerSession& session, uint64_t nowMs) const {
        return nowMs > session.LastUse() && nowMs - session.LastUse() > mIdleMs;
    }

    mutable std::mutex mLock;
    uint64_t mIdleMs;
    uint64_t mLastPurgeMs = 0;
    uint16_t mNextId = 1;
    // A reserved id maps to null until its exchange completes.
    std::map<uint16_t, std::shared_ptr<PeerSession>> mSessions;
    std::map<uint16_t, uint64_t> mReserved;
};

} // namespace vykd
