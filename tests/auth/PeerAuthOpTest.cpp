/*
 * Runs database-proxy requests against a scripted proxy that demands peer authentication, and
 * checks the final status, the reply and the proxy's own counters. A test builds its proxies, puts
 * their addresses in a server context and sends requests made by Request() through Run(). Requests
 * of one test share the fixture's auth context, so a session left by one can serve the next. The
 * tables of failure cases run each case twice: with one server, where the error must surface, and
 * with a good second one, where the request must succeed.
 */
#include <gtest/gtest.h>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/PeerAuthOp.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "tests/auth/PeerAuthTestSupport.h"
#include "tests/requests/RequestTestSupport.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;
using namespace peertest;

namespace {

Bytes ReplyData(const DBProxyOp& op) {
    SmartPtr<ByteBuffer> data = op.GetReplyData();
    return data ? Bytes(data->GetData(), data->GetData() + data->GetSize()) : Bytes();
}

// Answers every request with its own sub-type as data, so replies can be told apart.
std::vector<Bytes> EchoSubType(const Bytes& request) {
    // Byte 5 is the low byte of the sub-type, after one byte and two 16-bit fields: a request with
    // sub-type 7 is answered with data {7}. A shorter request is answered with 0.
    return {ProxyReply(0, "fine", 0x80, {request.size() > 5 ? request[5] : uint8_t{0}})};
}

PeerAuthProxy::Behaviour Echoing() {
    PeerAuthProxy::Behaviour behaviour;
    behaviour.answer = EchoSubType;
    return behaviour;
}

} // namespace

class PeerAuthOpTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        mContext = new AuthContext();
        mContext->SetPeerData(MakePeerData(Now() + 3600));
    }

    // The shared mContext lets a type 1 request find a session cached by an earlier one; type 2
    // requests make their own each time.
    SmartPtr<DBProxyOp> Request(ServerContext* servers, int authType, uint16_t subType = 5) {
        SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(servers);
        op->SetAuthContext(mContext);
        op->SetAuthType(authType);
        op->SetMessageType(1005);
        op->SetSubType(subType);
        return op;
    }

    AuthContextPtr mContext;
};

TEST_P(PeerAuthOpTest, PerConnectionSessionsCarryTheRequest) {
    PeerAuthProxy proxy(Echoing());
    ServerContextPtr servers = Context({proxy.Address()});
    for (uint16_t subType : {5, 7}) {
        SmartPtr<DBProxyOp> op = Request(servers, 2, subType);
        EXPECT_EQ(Run(op), WS_Success);
        EXPECT_EQ(ReplyData(*op), Bytes{static_cast<uint8_t>(subType)});
        EXPECT_EQ(op->GetReplyText(), "fine");
    }
    EXPECT_EQ(proxy.Exchanges(), 2) << "auth type 2: a new exchange for every connection";
    EXPECT_EQ(proxy.Resumed(), 0);
    ASSERT_EQ(proxy.PlainRequests().size(), 2u);
    // The proxy records the decrypted body, so this checks the exact seven header bytes: one byte,
    // then 14, 1005 and the sub-type 5 as 16-bit fields.
    EXPECT_EQ(proxy.PlainRequests()[0], WireBytes().U8(5).U16(14).U16(1005).U16(5).bytes);
    EXPECT_TRUE(proxy.Errors().empty());
}

TEST_P(PeerAuthOpTest, CachedSessionReusedThenForgottenThenRenewed) {
    PeerAuthProxy proxy(Echoing());
    ServerContextPtr servers = Context({proxy.Address()});
    SmartPtr<DBProxyOp> first = Request(servers, 1, 5);
    ASSERT_EQ(Run(first), WS_Success);
    SmartPtr<DBProxyOp> second = Request(servers, 1, 6);
    ASSERT_EQ(Run(second), WS_Success);
    EXPECT_EQ(ReplyData(*second), Bytes{6});
    EXPECT_EQ(proxy.Exchanges(), 1) << "the second request skipped the exchange";
    EXPECT_EQ(proxy.Resumed(), 1);

    // The server drops its sessions: the next request gets the notice, authenticates
    // afresh with the same server and succeeds.
    proxy.ForgetSessions();
    SmartPtr<DBProxyOp> third = Request(servers, 1, 7);
    EXPECT_EQ(Run(third), WS_Success);
    EXPECT_EQ(ReplyData(*third), Bytes{7});
    EXPECT_EQ(proxy.Exchanges(), 2);
    // One connection each for the first two requests and two for the third: the proxy ends the one
    // that got the notice, and the exchange runs on a new one. That makes 1 + 1 + 2 = 4.
    EXPECT_EQ(proxy.Accepted(), 4);
    SmartPtr<DBProxyOp> fourth = Request(servers, 1, 8);
    EXPECT_EQ(Run(fourth), WS_Success);
    EXPECT_EQ(proxy.Exchanges(), 2) << "the renewed session went back to the cache";
    // gtest evaluates the streamed message only on failure, so front() is not reached while the
    // list is empty.
    EXPECT_TRUE(proxy.Errors().empty()) << proxy.Errors().front();

    // A new login empties the cache.
    mContext->SetPeerData(MakePeerData(Now() + 3600));
    SmartPtr<DBProxyOp> fifth = Request(servers, 1, 9);
    EXPECT_EQ(Run(fifth), WS_Success);
    EXPECT_EQ(proxy.Exchanges(), 3);
}

TEST_P(PeerAuthOpTest, TamperedRepliesAreRefused) {
    struct Case {
        const char* name;
        PeerAuthProxy::Tamper tamper;
        int authType;
        StatusCode expected;
    };
    // The sequence and session cases need auth type 1, since frames of a type 2 session carry
    // neither a sequence number nor a session id.
    const Case cases[] = {
        {"plain reply injected, mode 2", PeerAuthProxy::Tamper::PlainInjected, 2,
         WS_AuthSession_DecryptFailure},
        {"plain reply injected, mode 1", PeerAuthProxy::Tamper::PlainInjected, 1,
         WS_AuthSession_DecryptFailure},
        {"frame out of sequence", PeerAuthProxy::Tamper::OutOfSequence, 1,
         WS_AuthSession_DecryptInvalidSequenceNum},
        {"frame of another session", PeerAuthProxy::Tamper::OtherSession, 1,
         WS_AuthSession_DecryptSessionIdMismatch},
    };
    for (const Case& c : cases) {
        PeerAuthProxy::Behaviour behaviour = Echoing();
        behaviour.tamper = c.tamper;
        PeerAuthProxy tampering(behaviour);
        SmartPtr<DBProxyOp> op = Request(Context({tampering.Address()}), c.authType);
        EXPECT_EQ(Run(op), c.expected) << c.name;
        EXPECT_FALSE(op->GetReplyData()) << c.name;

        // With a second, honest server the request moves on to it.
        PeerAuthProxy tamperingAgain(behaviour);
        PeerAuthProxy honest(Echoing());
        SmartPtr<DBProxyOp> failover =
            Request(Context({tamperingAgain.Address(), honest.Address()}), c.authType);
        EXPECT_EQ(Run(failover), WS_Success) << c.name;
        EXPECT_EQ(ReplyData(*failover), Bytes{5}) << c.name;
    }
}

TEST_P(PeerAuthOpTest, AReplyInTwoPartsOverTheSession) {
    PeerAuthProxy::Behaviour behaviour;
    // Only the second part carries 0x80, so the client has to keep reading after the first.
    behaviour.answer = [](const Bytes&) {
        return std::vector<Bytes>{ProxyReply(0, "", 0x00, {1, 2}),
                                  ProxyReply(-2817, "already there", 0x80, {3})};
    };
    PeerAuthProxy proxy(behaviour);
    for (int authType : {1, 2}) {
        SmartPtr<DBProxyOp> op = Request(Context({proxy.Address()}), authType);
        // Status and text come from the last part, where -2817 stands for this code, while the
        // data of both parts is joined in order.
        EXPECT_EQ(Run(op), WS_DBProxyServ_DataAlreadyExists);
        EXPECT_EQ(ReplyData(*op), (Bytes{1, 2, 3}));
        EXPECT_EQ(op->GetReplyText(), "already there");
    }
}

TEST_P(PeerAuthOpTest, ExchangeRefusalsMoveToTheNextServer) {
    Keys& k = TheKeys();
    struct Case {
        const char* name;
        PeerAuthProxy::Behaviour behaviour;
        StatusCode expected;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"proxy certificate expired", {}, WS_PeerAuthClient_Challenge1CertificateVerifyFailure});
    cases.back().behaviour.proxyCertificate = SecondFormCertificate(k.proxy, Now() - 60);
    cases.push_back({"proxy certificate of a foreign signer",
                     {},
                     WS_PeerAuthClient_Challenge1CertificateVerifyFailure});
    // Still valid for ten minutes, so only the signature by a key outside the key block can cause
    // the refusal.
    cases.back().behaviour.proxyCertificate =
        SecondFormCertificate(k.proxy, Now() + 600, &k.stranger);
    cases.push_back({"wrong echo", {}, WS_PeerAuthClient_CompleteInvalidSecretKey});
    cases.back().behaviour.wrongEcho = true;
    cases.push_back(
        {"secret too short for a key", {}, WS_PeerAuthClient_Challenge1InvalidSecretKey});
    cases.back().behaviour.secretLength = 4;
    cases.push_back(
        {"a verdict that is not about the certificate", {}, static_cast<StatusCode>(-7)});
    // A single entry: a second exchange with the same proxy would pass, so the expected -7 also
    // shows that the client did not try there again.
    cases.back().behaviour.refusals = {-7};
    for (const Case& c : cases) {
        PeerAuthProxy bad(c.behaviour);
        SmartPtr<DBProxyOp> op = Request(Context({bad.Address()}), 2);
        EXPECT_EQ(Run(op), c.expected) << c.name;
        EXPECT_TRUE(bad.PlainRequests().empty()) << c.name << ": no request reached it";

        // Each proxy holds its own copy of the behaviour, so a refusal spent by the first one is
        // still there for this one.
        PeerAuthProxy badAgain(c.behaviour);
        PeerAuthProxy good(Echoing());
        SmartPtr<DBProxyOp> failover = Request(Context({badAgain.Address(), good.Address()}), 2);
        EXPECT_EQ(Run(failover), WS_Success) << c.name;
    }
}

TEST_P(PeerAuthOpTest, AuthTypeZeroOnlyConnects) {
    ScriptedServer server(ScriptedServer::NeverAnswer());
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>(AsyncSocket::Stream);
    // Type 0 needs no auth context, hence the null; the operation must leave a connected socket,
    // no session and no request sent.
    SmartPtr<PeerAuthOp> op =
        MakeRef<PeerAuthOp>(NetAddress(server.Address()), nullptr, 0, socket, true);
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_FALSE(op->GetSession());
    socket->Close();
    EXPECT_TRUE(server.Requests().empty());
}

TEST_P(PeerAuthOpTest, NoAuthContextNoAuthentication) {
    PeerAuthProxy proxy(Echoing());
    // Built by hand because Request() would set the auth context whose absence is tested here.
    SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(Context({proxy.Address()}));
    op->SetAuthType(2);
    EXPECT_EQ(Run(op), WS_ServerReq_NeedAuthContext);
    // Nothing was accepted, so the missing context is found before the client connects.
    EXPECT_EQ(proxy.Accepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(RunModes, PeerAuthOpTest,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);
