#pragma once

// A database proxy in-process over a real SQLite file, driven message by message
// without an event loop, with a clock that the tests move.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "servers/loop/WorkerPool.h"
#include "servers/proxy/DBProxyConnection.h"
#include "servers/proxy/DBProxyService.h"
#include "servers/storage/SqliteStorage.h"
#include "tests/servers/PeerAuthTestClient.h"
#include "tests/servers/TestPki.h"

namespace testpki {

// The real SQLite store, whose ratings reads a test can make fail as a broken database
// would fail them.
class ReadFailingStorage : public vykd::SqliteStorage {
public:
    bool failRatingsReads = false;
    Result GetRatings(uint32_t userId, vykd::RatingsState& out, std::string& error) override {
        if (failRatingsReads) {
            error = "disk I/O error";
            return Result::Error;
        }
        return SqliteStorage::GetRatings(userId, out, error);
    }
};

class ProxyTestFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the service (after settings changed); SetUp makes one with the defaults.
    void MakeService();

    // A client of the first account (or of key/userId) with a certificate of the form.
    PeerAuthTestClient Client(int authType, bool secondForm = true);
    PeerAuthTestClient ClientOf(const oracle::KeyPair& key, uint32_t userId, int authType);

    // Hands one frame to the connection; the reply bodies and the action.
    std::vector<Bytes> Send(vykd::DBProxyConnection& connection, const Bytes& frame,
                            vykd::SessionAction& action);
    // A new connection that completed the exchange (asserts on the way).
    std::unique_ptr<vykd::DBProxyConnection> Authenticate(PeerAuthTestClient& client);
    // One sealed request on an authenticated connection; the opened reply parts.
    std::vector<ProxyReply> Call(vykd::DBProxyConnection& connection, PeerAuthTestClient& client,
                                 const Bytes& request);

    TestPki& pki = Shared();
    vykd::ProxyIdentity identity;
    std::string dbPath;
    ReadFailingStorage storage;
    vykd::WorkerPool workers{1, 16};
    vykd::DBProxyService::Settings settings;
    std::unique_ptr<vykd::DBProxyService> service;
    uint64_t clockMs = 0;
    uint32_t userId = 0;      // "alice", with a KADREL4 record
    uint32_t otherUserId = 0; // "bob", with none
    Bytes kadrel4 = {'K', '4', 0, 1, 2, 3, 0xFF, 0xFE};
};

} // namespace testpki
