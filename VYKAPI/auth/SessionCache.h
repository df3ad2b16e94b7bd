#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/auth/AuthSession.h"

namespace VYKAPI {

// Idle encrypted sessions (auth type 1) by server, so that the next connection to a
// server can skip the exchange. A session is handed to one request at a time and comes
// back when that request ends. Sessions and servers idle for longer than five minutes
// are dropped. Has no lock of its own: the auth context guards it with its lock.
// Times are seconds since 1970, passed in by the caller.
class SessionCache {
public:
    // A server forgets a session after this many idle seconds; so does the cache.
    static constexpr uint32_t kIdleLimitSeconds = 300;
    // Entries looked at by the purge that follows each store.
    static constexpr size_t kPurgeVisits = 5;

    SessionCache();
    // The purge cursor points into the map: the cache stays where it was built.
    SessionCache(const SessionCache&) = delete;
    SessionCache& operator=(const SessionCache&) = delete;

    // The oldest session of the server that is still fresh; stale ones on the way are
    // dropped. None when the server has no fresh session.
    AuthSessionPtr GetSession(const NetAddress& server, uint32_t now);
    // Puts the session back (nothing for none), then purges a few idle servers.
    void StoreSession(const NetAddress& server, AuthSession* session, uint32_t now);
    void Clear();

    size_t ServerCount() const { return mEntries.size(); }
    size_t SessionCount(const NetAddress& server) const;

private:
    struct Entry {
        uint32_t lastUse = 0;
        std::deque<AuthSessionPtr> sessions;
    };
    using EntryMap = std::map<NetAddress, Entry>;

    static int64_t IdleSeconds(uint32_t lastUse, uint32_t now);
    void Purge(uint32_t now);

    EntryMap mEntries;
    // Where the next purge starts; walks the map a few entries per store.
    EntryMap::iterator mPurgeCursor;
};

} // namespace VYKAPI
