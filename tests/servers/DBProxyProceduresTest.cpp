// The database proxy's procedures behind an authenticated session, over a real SQLite
// file: the KADREL4 fetch, the one transfer per account, and every refusal with its
// status and text, the connection staying usable.
#include <gtest/gtest.h>

#include "VYKAPI/core/StatusCode.h"
#include "tests/servers/ProxyTestFixture.h"

using namespace testpki;

namespace {

class DBProxyProceduresTest : public ProxyTestFixture {
protected:
    vykd::RatingsState Ratings(uint32_t id) {
        vykd::RatingsState ratings;
        std::string error;
        EXPECT_EQ(storage.GetRatings(id, ratings, error), vykd::Storage::Result::Ok) << error;
        return ratings;
    }
    ProxyReply One(vykd::DBProxyConnection& connection, PeerAuthTestClient& client,
                   const Bytes& request) {
        std::vector<ProxyReply> parts = Call(connection, client, request);
        if (parts.size() != 1) {
            ADD_FAILURE() << parts.size() << " parts";
            return {};
        }
        EXPECT_TRUE(parts[0].ok);
        EXPECT_EQ(parts[0].headerType, 5);
        EXPECT_EQ(parts[0].serviceType, 14);
        EXPECT_EQ(parts[0].flags, 0x80);
        return parts[0];
    }
};

} // namespace

TEST_F(DBProxyProceduresTest, TransferOnceThenRefusedWithTheRecordUnchanged) {
    PeerAuthTestClient client = Client(2);
    auto connection = Authenticate(client);
    ProxyReply fetched = One(*connection, client, ProxyRequest(1005, 5));
    EXPECT_EQ(fetched.status, 0);
    EXPECT_EQ(fetched.messageType, 1005);
    EXPECT_EQ(fetched.subType, 5);
    EXPECT_EQ(fetched.data, kadrel4);

    ProxyReply copied = One(*connection, client, ProxyRequest(1005, 7, fetched.data));
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(copied.subType, 7);
    vykd::RatingsState after = Ratings(userId);
    EXPECT_TRUE(after.hasQt7700);
    EXPECT_EQ(after.qt7700, kadrel4);
    EXPECT_TRUE(after.transferred);
    EXPECT_EQ(after.transferredAt, static_cast<int64_t>(clockMs / 1000));

    // Again, later, on a new connection and with other data: refused, nothing changes.
    clockMs += 5000;
    PeerAuthTestClient again = Client(2);
    auto second = Authenticate(again);
    ProxyReply refused = One(*second, again, ProxyRequest(1005, 7, {9, 9, 9}));
    EXPECT_EQ(refused.status, VYKAPI::WS_DBProxyServ_DataAlreadyExists);
    EXPECT_NE(refused.text.find("already transferred"), std::string::npos) << refused.text;
    vykd::RatingsState unchanged = Ratings(userId);
    EXPECT_EQ(unchanged.qt7700, kadrel4);
    EXPECT_EQ(unchanged.transferredAt, after.transferredAt);
}

TEST_F(DBProxyProceduresTest, ARefusedCopyWhoseDateCannotBeReadIsStillRefused) {
    PeerAuthTestClient client = Client(2);
    auto connection = Authenticate(client);
    ASSERT_EQ(One(*connection, client, ProxyRequest(1005, 7, kadrel4)).status, 0);
    storage.failRatingsReads = true;
    ProxyReply refused = One(*connection, client, ProxyRequest(1005, 7, kadrel4));
    EXPECT_EQ(refused.status, VYKAPI::WS_DBProxyServ_DataAlreadyExists);
    EXPECT_NE(refused.text.find("already transferred"), std::string::npos) << refused.text;
    // No date rather than the epoch's.
    EXPECT_EQ(refused.text.find("1970"), std::string::npos) << refused.text;
}

TEST_F(DBProxyProceduresTest, TheAccountIsTheCertificatesNeverTheRequests) {
    // bob has no KADREL4 record; alice's id in the request data changes nothing.
    PeerAuthTestClient bob = ClientOf(pki.otherUser, otherUserId, 2);
    auto connection = Authenticate(bob);
    Fields aliceId;
    aliceId.u32(userId);
    ProxyReply fetched = One(*connection, bob, ProxyRequest(1005, 5, aliceId.bytes));
    EXPECT_EQ(fetched.status, VYKAPI::WS_DBProxyServ_NoData);
    EXPECT_FALSE(fetched.text.empty());
    EXPECT_TRUE(fetched.data.empty());

    ProxyReply copied = One(*connection, bob, ProxyRequest(1005, 7, aliceId.bytes));
    EXPECT_EQ(copied.status, 0);
    EXPECT_TRUE(Ratings(otherUserId).transferred);
    EXPECT_FALSE(Ratings(userId).transferred);
    EXPECT_FALSE(Ratings(userId).hasQt7700);
}

TEST_F(DBProxyProceduresTest, ACertificateOfNoAccountFindsNoUser) {
    PeerAuthTestClient ghost = ClientOf(pki.otherUser, 4000, 2);
    auto connection = Authenticate(ghost);
    EXPECT_EQ(One(*connection, ghost, ProxyRequest(1005, 5)).status,
              VYKAPI::WS_DBProxyServ_UserDoesNotExist);
    EXPECT_EQ(One(*connection, ghost, ProxyRequest(1005, 7, {1})).status,
              VYKAPI::WS_DBProxyServ_UserDoesNotExist);
}

TEST_F(DBProxyProceduresTest, RefusalsKeepTheConnectionAndChangeNothing) {
    settings.handler.maxRecordBytes = 100;
    MakeService();
    PeerAuthTestClient client = Client(1);
    auto connection = Authenticate(client);
    struct Case {
        const char* name;
        Bytes request;
        int16_t status;
        uint16_t messageType, subType;
    } cases[] = {
        {"empty transfer", ProxyRequest(1005, 7), VYKAPI::WS_CommServ_InvalidParameters, 1005, 7},
        {"transfer over the limit", ProxyRequest(1005, 7, Bytes(101, 7)),
         VYKAPI::WS_CommServ_MessageExceedsMax, 1005, 7},
        {"unknown sub-type", ProxyRequest(1005, 9), VYKAPI::WS_DBProxyServ_NoModule, 1005, 9},
        {"unknown message type", ProxyRequest(77, 5), VYKAPI::WS_DBProxyServ_NoModule, 77, 5},
        {"too short for its header", Bytes{5, 14, 0}, VYKAPI::WS_CommServ_InvalidMessage, 0, 0},
        {"another service", Fields().u8(5).u16(2).u16(1005).u16(5).bytes,
         VYKAPI::WS_CommServ_InvalidMessage, 0, 0},
        {"another header type", Fields().u8(6).u16(14).u16(1005).u16(5).bytes,
         VYKAPI::WS_CommServ_InvalidMessage, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyReply reply = One(*connection, client, c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.messageType, c.messageType);
        EXPECT_EQ(reply.subType, c.subType);
        EXPECT_FALSE(reply.text.empty());
    }
    EXPECT_FALSE(Ratings(userId).transferred);
    // The limit itself is accepted, on the same connection.
    EXPECT_EQ(One(*connection, client, ProxyRequest(1005, 7, Bytes(100, 7))).status, 0);
    EXPECT_EQ(Ratings(userId).qt7700, Bytes(100, 7));
}

TEST_F(DBProxyProceduresTest, ALargeRecordComesInPartsThatConcatenate) {
    settings.handler.partBytes = 1000;
    MakeService();
    Bytes big(2500);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<uint8_t>(i * 7);
    }
    std::string error;
    ASSERT_EQ(storage.SetKadrel4Record(userId, big, error), vykd::Storage::Result::Ok);
    for (size_t size : {size_t{1000}, size_t{2500}}) {
        SCOPED_TRACE(size);
        Bytes record(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(storage.SetKadrel4Record(userId, record, error), vykd::Storage::Result::Ok);
        PeerAuthTestClient client = Client(1);
        auto connection = Authenticate(client);
        std::vector<ProxyReply> parts = Call(*connection, client, ProxyRequest(1005, 5));
        ASSERT_EQ(parts.size(), (size + 999) / 1000);
        Bytes joined;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].flags, i + 1 == parts.size() ? 0x80 : 0);
            EXPECT_EQ(parts[i].status, 0);
            joined.insert(joined.end(), parts[i].data.begin(), parts[i].data.end());
        }
        EXPECT_EQ(joined, record);
    }
}
