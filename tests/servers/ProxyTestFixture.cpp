/*
 * Runs a database proxy service inside the test process and talks to it through the test client,
 * with no socket in between. SetUp opens a new database with two accounts, gives the first one a
 * record and builds the service. Authenticate takes a client through the handshake on a new
 * connection, and Call then seals a request, passes it on with Send and opens the replies. The
 * client and its connection share the session state, so the two must be used as a pair.
 */
#include "tests/servers/ProxyTestFixture.h"

#include <cstdio>
#include <unistd.h>

namespace testpki {

using vykd::DBProxyConnection;
using vykd::SessionAction;

void ProxyTestFixture::SetUp() {
    identity = pki.Identity();
    ASSERT_TRUE(identity.IsUsable());
    dbPath = ::testing::TempDir() + "proxy-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(dbPath.c_str());
    std::string error;
    ASSERT_TRUE(storage.Open(dbPath, error)) << error;
    vykd::Account added;
    ASSERT_EQ(storage.AddAccount("alice", "players", "$argon2id$unused", added, error),
              vykd::Storage::Result::Ok)
        << error;
    userId = added.userId;
    ASSERT_EQ(storage.AddAccount("bob", "players", "$argon2id$unused", added, error),
              vykd::Storage::Result::Ok)
        << error;
    otherUserId = added.userId;
    ASSERT_EQ(storage.SetKadrel4Record(userId, kadrel4, error), vykd::Storage::Result::Ok) << error;
    // Starts at the real time because the certificates below expire an hour after Now(); the
    // service clock counts milliseconds.
    clockMs = static_cast<uint64_t>(Now()) * 1000;
    MakeService();
}

void ProxyTestFixture::TearDown() {
    // The service was built on the storage, so it goes before the storage is closed.
    service.reset();
    storage.Close();
    std::remove(dbPath.c_str());
}

void ProxyTestFixture::MakeService() {
    // Replaces any earlier service. Connections made before this call were built on the old one
    // and must not be used afterwards.
    service = std::make_unique<vykd::DBProxyService>(storage, identity, workers, settings);
    // Reads the member at each call, so a test moves the time by assigning clockMs, without a new
    // service.
    service->SetClock([this] { return clockMs; });
}

PeerAuthTestClient ProxyTestFixture::Client(int authType, bool secondForm) {
    return PeerAuthTestClient(
        pki.user, pki.Certificate(secondForm, userId, pki.user, Now() + 3600, pki.authServer),
        authType, pki.proxy);
}

// The client keeps a reference to key, so the caller's key pair must outlive it.
PeerAuthTestClient ProxyTestFixture::ClientOf(const oracle::KeyPair& key, uint32_t id,
                                              int authType) {
    return PeerAuthTestClient(key, pki.Certificate(true, id, key, Now() + 3600, pki.authServer),
                              authType, pki.proxy);
}

std::vector<Bytes> ProxyTestFixture::Send(DBProxyConnection& connection, const Bytes& frame,
                                          SessionAction& action) {
    std::vector<vykd::Frame> replies;
    std::string logLine;
    action = connection.OnMessage(BodyOf(frame), replies, logLine);
    std::vector<Bytes> bodies;
    for (const vykd::Frame& reply : replies) {
        bodies.push_back(BodyOf(reply));
    }
    return bodies;
}

std::unique_ptr<DBProxyConnection> ProxyTestFixture::Authenticate(PeerAuthTestClient& client) {
    auto connection = std::make_unique<DBProxyConnection>(*service);
    SessionAction action;
    std::vector<Bytes> challenge1 = Send(*connection, client.AuthRequest(), action);
    EXPECT_EQ(action, SessionAction::Continue);
    if (challenge1.size() != 1) {
        // ASSERT macros need a void function, so the failure is recorded by hand and the
        // unfinished connection returned, before challenge1[0] is touched.
        ADD_FAILURE() << "no challenge 1";
        return connection;
    }
    Bytes challenge2;
    EXPECT_EQ(client.OnChallenge1(challenge1[0], challenge2), "");
    std::vector<Bytes> completion = Send(*connection, challenge2, action);
    EXPECT_EQ(action, SessionAction::Continue);
    if (completion.size() != 1) {
        ADD_FAILURE() << "no completion";
        return connection;
    }
    // Starts at 1 so that the 0 expected below can only come from the completion.
    int16_t status = 1;
    std::vector<std::string> texts;
    EXPECT_EQ(client.OnCompletion(completion[0], status, texts), "");
    EXPECT_EQ(status, 0);
    return connection;
}

std::vector<ProxyReply> ProxyTestFixture::Call(DBProxyConnection& connection,
                                               PeerAuthTestClient& client, const Bytes& request) {
    SessionAction action;
    std::vector<Bytes> replies = Send(connection, client.Seal(request), action);
    // Call expects the connection to stay open; for a request that should end it, use Send and
    // check the action.
    EXPECT_EQ(action, SessionAction::Continue);
    std::vector<ProxyReply> parts;
    for (const Bytes& reply : replies) {
        Bytes plain;
        // Replies are opened in the order sent, since for type 1 each must carry the next sequence
        // number.
        if (!client.Open(reply, plain)) {
            ADD_FAILURE() << "reply does not open";
            continue;
        }
        parts.push_back(ReadProxyReply(plain));
    }
    return parts;
}

} // namespace testpki
