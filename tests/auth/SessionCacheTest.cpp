/*
 * Exercises the cache that lends authentication sessions per server address: a store adds a
 * session, and a get takes it out until it is stored again. The current time is passed in with
 * each call, so idle limits are tested without sleeping. Two limits are covered, one on a
 * session's own last use and one on the time a server's entry was last stored to.
 */
#include <gtest/gtest.h>

#include "VYKAPI/auth/SessionCache.h"

using namespace VYKAPI;

namespace {

constexpr uint32_t kNow = 2000000000;

// The key length of 10 leaves out the string's terminating zero. The default id serves tests that
// only count sessions.
AuthSessionPtr SessionUsedAt(uint32_t lastUse, uint16_t id = 1) {
    Blowfish cipher;
    cipher.setKey(reinterpret_cast<const uint8_t*>("sessionkey"), 10);
    AuthSessionPtr session = MakeRef<AuthSession>(1, id, cipher, 4);
    session->SetLastUse(lastUse);
    return session;
}

NetAddress Server(uint16_t port) {
    return NetAddress("127.0.0.1:" + std::to_string(port));
}

} // namespace

TEST(SessionCacheTest, ASessionServesOneConnectionAtATime) {
    SessionCache cache;
    EXPECT_FALSE(cache.GetSession(Server(1000), kNow));
    cache.StoreSession(Server(1000), nullptr, kNow);
    EXPECT_EQ(cache.ServerCount(), 0u) << "storing none makes no entry";

    AuthSessionPtr first = SessionUsedAt(kNow, 1);
    AuthSessionPtr second = SessionUsedAt(kNow, 2);
    // Both sessions carry the same last use, so the order they come back in can only stem from the
    // order of storing.
    cache.StoreSession(Server(1000), first, kNow);
    cache.StoreSession(Server(1000), second, kNow);
    EXPECT_FALSE(cache.GetSession(Server(1001), kNow)) << "sessions belong to their server";
    EXPECT_EQ(cache.GetSession(Server(1000), kNow), first) << "oldest first";
    EXPECT_EQ(cache.GetSession(Server(1000), kNow), second);
    EXPECT_FALSE(cache.GetSession(Server(1000), kNow)) << "both are in use now";
}

TEST(SessionCacheTest, SessionsIdleForFiveMinutesAreDropped) {
    SessionCache cache;
    // The limit is inclusive here: 300 seconds idle is stale, 299 is still usable.
    AuthSessionPtr stale = SessionUsedAt(kNow - 300, 1);
    AuthSessionPtr fresh = SessionUsedAt(kNow - 299, 2);
    cache.StoreSession(Server(1000), stale, kNow);
    cache.StoreSession(Server(1000), fresh, kNow);
    EXPECT_EQ(cache.GetSession(Server(1000), kNow), fresh);
    EXPECT_EQ(cache.SessionCount(Server(1000)), 0u) << "the stale one was discarded on the way";
    // A clock set back never makes a session look stale.
    cache.StoreSession(Server(1000), SessionUsedAt(kNow + 50), kNow);
    // Unsigned, kNow - (kNow + 50) is 4294967246, far above 300, so a plain subtraction would drop
    // this session.
    EXPECT_TRUE(cache.GetSession(Server(1000), kNow));
}

TEST(SessionCacheTest, PurgeWalksFiveServersPerStore) {
    SessionCache cache;
    // Eight servers, all stored long ago.
    const uint32_t longAgo = kNow - 1000;
    for (uint16_t port = 1; port <= 8; ++port) {
        cache.StoreSession(Server(port), SessionUsedAt(longAgo), longAgo);
    }
    ASSERT_EQ(cache.ServerCount(), 8u);
    // Each later store visits up to five entries from the cursor; idle ones go, the
    // cursor wraps at the end, so every idle server is gone after a few stores.
    cache.StoreSession(Server(100), SessionUsedAt(kNow), kNow);
    // Only an upper bound, as the test does not fix where the cursor stands.
    EXPECT_LT(cache.ServerCount(), 9u);
    for (int store = 0; store < 4; ++store) {
        cache.StoreSession(Server(100), SessionUsedAt(kNow), kNow);
    }
    EXPECT_EQ(cache.ServerCount(), 1u);
    // One store above plus four in the loop.
    EXPECT_EQ(cache.SessionCount(Server(100)), 5u);

    // An entry used 300 seconds ago stays; more than 300 goes.
    cache.StoreSession(Server(200), SessionUsedAt(kNow), kNow - 300);
    // The session itself is fresh; the entry's age comes from the time passed to the store.
    cache.StoreSession(Server(201), SessionUsedAt(kNow), kNow - 301);
    for (int store = 0; store < 3; ++store) {
        cache.StoreSession(Server(100), SessionUsedAt(kNow), kNow);
    }
    EXPECT_EQ(cache.SessionCount(Server(200)), 1u);
    EXPECT_EQ(cache.SessionCount(Server(201)), 0u);
    EXPECT_EQ(cache.ServerCount(), 2u);

    cache.Clear();
    EXPECT_EQ(cache.ServerCount(), 0u);
    cache.StoreSession(Server(1), SessionUsedAt(kNow), kNow);
    EXPECT_TRUE(cache.GetSession(Server(1), kNow)) << "the cache works after a clear";
}
