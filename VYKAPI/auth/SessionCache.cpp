/*
 * Keeps a queue of idle sessions per server: StoreSession appends, GetSession takes from the
 * front, and each store also moves a purge cursor a few servers further through the map. Servers
 * and sessions carry separate last-use times.
 */
#include "VYKAPI/auth/SessionCache.h"

namespace VYKAPI {

SessionCache::SessionCache() : mPurgeCursor(mEntries.end()) {}

int64_t SessionCache::IdleSeconds(uint32_t lastUse, uint32_t now) {
    // A wall clock set back makes a time in the future: count that as just used.
    int64_t idle = static_cast<int64_t>(now) - static_cast<int64_t>(lastUse);
    return idle < 0 ? 0 : idle;
}

AuthSessionPtr SessionCache::GetSession(const NetAddress& server, uint32_t now) {
    auto found = mEntries.find(server);
    if (found == mEntries.end()) {
        return nullptr;
    }
    Entry& entry = found->second;
    // Asking counts as use of the server even when no session comes out, which postpones its
    // purge.
    entry.lastUse = now;
    while (!entry.sessions.empty()) {
        AuthSessionPtr session = entry.sessions.front();
        entry.sessions.pop_front();
        // A session idle for 299 seconds is handed out, one idle for 300 is dropped.
        if (IdleSeconds(session->GetLastUse(), now) < kIdleLimitSeconds) {
            return session;
        }
    }
    return nullptr;
}

void SessionCache::StoreSession(const NetAddress& server, AuthSession* session, uint32_t now) {
    if (!session) {
        return;
    }
    Entry& entry = mEntries[server];
    entry.lastUse = now;
    entry.sessions.emplace_back(session);
    Purge(now);
}

void SessionCache::Purge(uint32_t now) {
    for (size_t visited = 0; visited < kPurgeVisits; ++visited) {
        // Reaching the end rewinds the cursor and ends this round early; the next store goes on
        // from the first server.
        if (mPurgeCursor == mEntries.end()) {
            mPurgeCursor = mEntries.begin();
            return;
        }
        if (IdleSeconds(mPurgeCursor->second.lastUse, now) > kIdleLimitSeconds) {
            // Erasing a map entry invalidates only its own iterator, so the cursor must take the
            // successor that erase returns.
            mPurgeCursor = mEntries.erase(mPurgeCursor);
        } else {
            ++mPurgeCursor;
        }
    }
    if (mPurgeCursor == mEntries.end()) {
        mPurgeCursor = mEntries.begin();
    }
}

void SessionCache::Clear() {
    mEntries.clear();
    mPurgeCursor = mEntries.begin();
}

size_t SessionCache::SessionCount(const NetAddress& server) const {
    auto found = mEntries.find(server);
    return found == mEntries.end() ? 0 : found->second.sessions.size();
}

} // namespace VYKAPI
