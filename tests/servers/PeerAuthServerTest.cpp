// The daemon's end of the peer authentication against an independent client end
// (GMP for the public-key side): the exchange in every auth type and certificate
// form, every refusal with its status, and the sessions it leaves.
#include <gtest/gtest.h>

#include <functional>

#include "VYKAPI/core/StatusCode.h"
#include "tests/servers/ProxyTestFixture.h"

using namespace testpki;
using vykd::SessionAction;

namespace {

// Adds a helper for refusals that need only one frame; tests that go further into the exchange
// drive a connection themselves.
class PeerAuthServerTest : public ProxyTestFixture {
protected:
    // The server's answer to a frame on a fresh connection, read as a completion.
    int16_t RefusalOf(const Bytes& frame, SessionAction& action, std::vector<std::string>& texts) {
        vykd::DBProxyConnection connection(*service);
        std::vector<Bytes> replies = Send(connection, frame, action);
        // ASSERT is not available in a function that returns a value. The 0 returned here is the
        // success status, so it cannot pass for an expected refusal.
        if (replies.size() != 1) {
            ADD_FAILURE() << "expected one reply";
            return 0;
        }
        // This client took no part in the exchange and only parses the reply, which works because
        // a refusal at this stage is sent unencrypted.
        PeerAuthTestClient reader = Client(2);
        int16_t status = 0;
        EXPECT_EQ(reader.OnCompletion(replies[0], status, texts), "");
        return status;
    }
};

// Builds an authentication request whose stated certificate length can differ from the real one:
// with a delta of 1, a 40-byte certificate is announced as 41 bytes, one more than the message
// holds.
Bytes Request50(uint8_t authMode, uint8_t encryptType, const Bytes& certificate,
                int certificateLengthDelta = 0) {
    Fields f;
    f.u32(203).u32(50).u8(authMode).u8(encryptType).u16(1);
    f.u16(static_cast<uint16_t>(certificate.size() + certificateLengthDelta)).raw(certificate);
    return FrameOf(f.bytes);
}

} // namespace

// Covers all six combinations of three auth types and two certificate forms, and ends each with a
// real request, so a completed exchange also has to produce working session keys.
TEST_F(PeerAuthServerTest, ExchangeCompletesInEveryAuthTypeAndForm) {
    for (int authType : {1, 2, 3}) {
        for (bool secondForm : {false, true}) {
            SCOPED_TRACE("auth type " + std::to_string(authType) +
                         (secondForm ? ", second form" : ", first form"));
            PeerAuthTestClient client = Client(authType, secondForm);
            auto connection = Authenticate(client);
            // The proxy answers with its certificate of the form the client sent.
            EXPECT_EQ(client.ProxyCertificate(),
                      secondForm ? identity.certificate2 : identity.certificate);
            EXPECT_EQ(client.ServerSecret().size(), 16u);
            // Only auth type 1 gets a nonzero session id, since only its sessions are found again
            // from another connection.
            EXPECT_EQ(client.SessionId() != 0, authType == 1);

            std::vector<ProxyReply> parts;
            if (authType == 3) {
                // Authentication only: the requests travel in the clear.
                SessionAction action;
                std::vector<Bytes> replies =
                    Send(*connection, FrameOf(ProxyRequest(1005, 5)), action);
                ASSERT_EQ(replies.size(), 1u);
                parts.push_back(ReadProxyReply(replies[0]));
            } else {
                parts = Call(*connection, client, ProxyRequest(1005, 5));
            }
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_TRUE(parts[0].ok);
            EXPECT_EQ(parts[0].status, 0);
            EXPECT_EQ(parts[0].data, kadrel4);
        }
    }
}

// Both connections stay open, so the two secrets belong to sessions that exist at the same time. A
// secret fixed per service or per user would fail here.
TEST_F(PeerAuthServerTest, TwoExchangesAgreeOnDifferentSecrets) {
    PeerAuthTestClient first = Client(2);
    PeerAuthTestClient second = Client(2);
    auto a = Authenticate(first);
    auto b = Authenticate(second);
    EXPECT_NE(first.ServerSecret(), second.ServerSecret());
}

TEST_F(PeerAuthServerTest, AuthenticationRequestRefusalsCarryTheirStatusAndClose) {
    // Used wherever expiry is not the point of the case, so that the certificate's date cannot be
    // the cause of the refusal.
    const uint32_t later = Now() + 3600;
    // Each frame departs from a valid request in one respect, or is the wrong message for the
    // first step. Certificate faults, parameter faults and unexpected message types each have
    // their own status.
    struct Case {
        const char* name;
        Bytes frame;
        int16_t status;
    } cases[] = {
        {"expired certificate",
         Request50(1, 1, pki.Certificate(true, userId, pki.user, Now() - 1, pki.authServer)),
         VYKAPI::WS_CommServ_ExpiredPeerCertificate},
        {"expired first-form certificate",
         Request50(1, 1, pki.Certificate(false, userId, pki.user, Now() - 1, pki.authServer)),
         VYKAPI::WS_CommServ_ExpiredPeerCertificate},
        {"signed by a key outside the block",
         Request50(1, 1, pki.Certificate(true, userId, pki.user, later, pki.stranger)),
         VYKAPI::WS_CommServ_BadPeerCertificate},
        {"not a certificate", Request50(1, 1, Bytes(40, 0x41)),
         VYKAPI::WS_CommServ_BadPeerCertificate},
        {"empty certificate", Request50(1, 1, {}), VYKAPI::WS_CommServ_BadPeerCertificate},
        {"unknown auth mode",
         Request50(3, 1, pki.Certificate(true, userId, pki.user, later, pki.authServer)),
         VYKAPI::WS_CommServ_InvalidParameters},
        {"unknown encrypt type",
         Request50(1, 2, pki.Certificate(true, userId, pki.user, later, pki.authServer)),
         VYKAPI::WS_CommServ_InvalidParameters},
        {"reusable session without encryption",
         Request50(2, 0, pki.Certificate(true, userId, pki.user, later, pki.authServer)),
         VYKAPI::WS_CommServ_InvalidParameters},
        {"certificate longer than the message",
         Request50(1, 1, pki.Certificate(true, userId, pki.user, later, pki.authServer), 1),
         VYKAPI::WS_CommServ_InvalidParameters},
        {"header only", FrameOf(Fields().u32(203).u32(50).bytes),
         VYKAPI::WS_CommServ_InvalidParameters},
        {"challenge 2 first", FrameOf(Fields().u32(203).u32(52).u16(0).bytes),
         VYKAPI::WS_CommServ_InvalidMessage},
        {"a message type of the client's", FrameOf(Fields().u32(203).u32(51).bytes),
         VYKAPI::WS_CommServ_InvalidMessage},
        {"unknown message type", FrameOf(Fields().u32(203).u32(99).bytes),
         VYKAPI::WS_CommServ_InvalidMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionAction action;
        std::vector<std::string> texts;
        // RefusalOf() opens a new connection per case, so a connection closed by one case does not
        // affect the next.
        EXPECT_EQ(RefusalOf(c.frame, action, texts), c.status);
        EXPECT_EQ(action, SessionAction::ReplyAndClose);
        // The refusal must carry exactly one text, and it may not be empty.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FALSE(texts[0].empty());
    }
}

// All five faults must give the same status and close, whether the decryption itself fails or the
// decrypted secrets are wrong. The length case announces 200 bytes while only the 16 of the secret
// follow.
TEST_F(PeerAuthServerTest, ChallengeTwoRefusals) {
    struct Case {
        const char* name;
        // Changes the plaintext of challenge 2 (server secret length, secret, client secret).
        std::function<Bytes(const Bytes& serverSecret)> secrets;
        bool garbage; // a ciphertext that does not decrypt instead
    } cases[] = {
        {"server secret altered",
         [](const Bytes& s) {
             Bytes b = Fields().u16(static_cast<uint16_t>(s.size())).raw(s).raw(Bytes(8, 1)).bytes;
             // The length takes the first two bytes, so index 5 is the fourth byte of the secret.
             // One flipped bit leaves every length correct and only the comparison can fail.
             b[5] ^= 0x01;
             return b;
         },
         false},
        {"server secret shortened",
         [](const Bytes& s) {
             // The stated length shrinks along with the secret, 15 for 15 bytes, so the message is
             // well formed and has to be refused for not matching the full 16.
             Bytes cut(s.begin(), s.end() - 1);
             return Fields().u16(static_cast<uint16_t>(cut.size())).raw(cut).raw(Bytes(8, 1)).bytes;
         },
         false},
        {"client secret missing",
         [](const Bytes& s) {
             // Only four bytes follow the server secret here, where the other cases supply eight.
             return Fields().u16(static_cast<uint16_t>(s.size())).raw(s).raw(Bytes(4, 1)).bytes;
         },
         false},
        {"secret length beyond the plaintext",
         [](const Bytes& s) { return Fields().u16(200).raw(s).bytes; }, false},
        {"ciphertext that does not decrypt", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerAuthTestClient client = Client(2);
        vykd::DBProxyConnection connection(*service);
        SessionAction action;
        std::vector<Bytes> challenge1 = Send(connection, client.AuthRequest(), action);
        ASSERT_EQ(challenge1.size(), 1u);
        Bytes unused;
        // The client has to process challenge 1 to learn the server secret. The valid answer it
        // produces is discarded and replaced by the altered one.
        ASSERT_EQ(client.OnChallenge1(challenge1[0], unused), "");
        Bytes cipher;
        // Checked first because this case has no secrets function, and calling an empty
        // std::function throws.
        if (c.garbage) {
            cipher = Bytes(40, 0x33);
        } else {
            // A fixed seed, created anew for each case, keeps the ciphertexts repeatable between
            // runs.
            oracle::Random random(7);
            cipher = oracle::EncryptMessage(pki.proxy, c.secrets(client.ServerSecret()), random);
        }
        Bytes frame = FrameOf(Fields().u32(203).u32(52).block16(cipher).bytes);
        std::vector<Bytes> replies = Send(connection, frame, action);
        ASSERT_EQ(replies.size(), 1u);
        int16_t status = 0;
        std::vector<std::string> texts;
        ASSERT_EQ(client.OnCompletion(replies[0], status, texts), "");
        EXPECT_EQ(status, VYKAPI::WS_CommServ_DecryptionFailed);
        EXPECT_EQ(action, SessionAction::ReplyAndClose);
    }
}

// The first request is answered with challenge 1, after which the connection expects challenge 2.
// Repeating the valid request is therefore a message out of order, not a bad certificate.
TEST_F(PeerAuthServerTest, SecondAuthenticationRequestOnOneConnectionIsRefused) {
    PeerAuthTestClient client = Client(2);
    vykd::DBProxyConnection connection(*service);
    SessionAction action;
    ASSERT_EQ(Send(connection, client.AuthRequest(), action).size(), 1u);
    std::vector<Bytes> replies = Send(connection, client.AuthRequest(), action);
    ASSERT_EQ(replies.size(), 1u);
    int16_t status = 0;
    std::vector<std::string> texts;
    ASSERT_EQ(client.OnCompletion(replies[0], status, texts), "");
    EXPECT_EQ(status, VYKAPI::WS_CommServ_InvalidMessage);
    EXPECT_EQ(action, SessionAction::ReplyAndClose);
}

TEST_F(PeerAuthServerTest, ReusableSessionServesALaterConnectionUntilIdle) {
    // The limit takes effect only through MakeService(), which has to run before any connection is
    // made because connections hold the service by reference.
    settings.sessionIdleMs = 300000;
    MakeService();
    PeerAuthTestClient client = Client(1);
    {
        // The connection ends with this block, but the session stays in the service's table, as
        // the size check after it shows.
        auto first = Authenticate(client);
        ASSERT_EQ(Call(*first, client, ProxyRequest(1005, 5)).size(), 1u);
    }
    EXPECT_EQ(service->Sessions().Size(), 1u);
    // A new connection that skips the exchange: the sequence numbers go on.
    clockMs += 299000;
    {
        vykd::DBProxyConnection second(*service);
        std::vector<ProxyReply> parts = Call(second, client, ProxyRequest(1005, 5));
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].data, kadrel4);
        // One request and one reply on each of the two connections bring both counters to 2; a
        // server that restarted them per connection would have rejected the second request.
        EXPECT_EQ(client.sendSequence, 2);
        EXPECT_EQ(client.receiveSequence, 2);
    }
    // Idle for longer than the limit: the server has forgotten it and says so, in the
    // clear, on a connection that can then authenticate afresh.
    clockMs += 300001;
    vykd::DBProxyConnection third(*service);
    SessionAction action;
    // The session was last used at 299000 ms, so it has now been idle for 300001 ms against a
    // limit of 300000.
    std::vector<Bytes> replies = Send(third, client.Seal(ProxyRequest(1005, 5)), action);
    EXPECT_EQ(action, SessionAction::Continue);
    ASSERT_EQ(replies.size(), 1u);
    // The notice names the forgotten session's id in plain bytes, since the server no longer has a
    // key to encrypt with. The lookup also removes the entry, leaving the table empty.
    EXPECT_EQ(replies[0], Fields().u32(1).u32(15).u16(client.SessionId()).bytes);
    EXPECT_EQ(service->Sessions().Size(), 0u);

    // The exchange is written out step by step because it has to run on the connection that
    // received the notice, whereas Authenticate() supplies one of its own.
    PeerAuthTestClient fresh = Client(1);
    std::vector<Bytes> challenge1 = Send(third, fresh.AuthRequest(), action);
    ASSERT_EQ(challenge1.size(), 1u);
    Bytes challenge2;
    ASSERT_EQ(fresh.OnChallenge1(challenge1[0], challenge2), "");
    std::vector<Bytes> completion = Send(third, challenge2, action);
    ASSERT_EQ(completion.size(), 1u);
    // Starts at a value other than 0, so the check below passes only if the completion really set
    // it.
    int16_t status = 1;
    std::vector<std::string> texts;
    ASSERT_EQ(fresh.OnCompletion(completion[0], status, texts), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Call(third, fresh, ProxyRequest(1005, 5)).size(), 1u);
}

// Once a connection is authenticated, a frame that does not fit its session is met with silence
// and a close, unlike the refusals during the exchange, which carry a status.
TEST_F(PeerAuthServerTest, FramesThatAreNotTheSessionsEndTheConnection) {
    struct Case {
        const char* name;
        int authType;
        // Takes the client by reference because most cases alter its counter or session id before
        // sealing, so the frame is properly encrypted and wrong in just that value.
        std::function<Bytes(PeerAuthTestClient&)> frame;
    } cases[] = {
        {"a plain request on an encrypted connection", 2,
         [](PeerAuthTestClient&) { return FrameOf(ProxyRequest(1005, 5)); }},
        {"a frame repeated", 1,
         [](PeerAuthTestClient& c) {
             c.sendSequence = 0; // the first request went out as number 1
             return c.Seal(ProxyRequest(1005, 5));
         }},
        {"a frame skipped ahead", 1,
         [](PeerAuthTestClient& c) {
             // The counter stands at 1 after the first request, so this frame is sealed as number
             // 3 while the server waits for 2.
             c.sendSequence += 1;
             return c.Seal(ProxyRequest(1005, 5));
         }},
        {"a frame of another session", 1,
         [](PeerAuthTestClient& c) {
             // The key is unchanged and only the id differs; the cast lets 65535 wrap to 0.
             c.SetSessionId(static_cast<uint16_t>(c.SessionId() + 1));
             return c.Seal(ProxyRequest(1005, 5));
         }},
        {"a ciphertext cut short", 2,
         [](PeerAuthTestClient& c) {
             Bytes frame = c.Seal(ProxyRequest(1005, 5));
             frame.resize(frame.size() - 3);
             // The length at the front is lowered to match, so the frame still arrives as complete
             // and only its ciphertext is short. Writing a single byte is enough while the frame
             // stays under 256 bytes.
             frame[0] = static_cast<uint8_t>(frame.size());
             return frame;
         }},
        {"the encrypted header alone", 1, [](PeerAuthTestClient&) { return FrameOf(Bytes{12}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerAuthTestClient client = Client(c.authType);
        auto connection = Authenticate(client);
        // A request that succeeds first shows that the session works and moves the counters to 1,
        // which the sequence cases rely on.
        ASSERT_EQ(Call(*connection, client, ProxyRequest(1005, 5)).size(), 1u);
        SessionAction action;
        std::vector<Bytes> replies = Send(*connection, c.frame(client), action);
        EXPECT_TRUE(replies.empty());
        EXPECT_EQ(action, SessionAction::Close);
    }
}

TEST_F(PeerAuthServerTest, RequestBeforeAuthenticationIsRefusedInTheClear) {
    vykd::DBProxyConnection connection(*service);
    SessionAction action;
    // Sub type 7 would store data, so the ratings read at the end show whether the request was
    // carried out in spite of the refusal. The connection stays open, leaving the client free to
    // authenticate on it.
    std::vector<Bytes> replies = Send(connection, FrameOf(ProxyRequest(1005, 7, {1, 2})), action);
    EXPECT_EQ(action, SessionAction::Continue);
    ASSERT_EQ(replies.size(), 1u);
    ProxyReply reply = ReadProxyReply(replies[0]);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.status, VYKAPI::WS_CommServ_NotAuthorized);
    EXPECT_EQ(reply.messageType, 1005);
    EXPECT_EQ(reply.subType, 7);
    EXPECT_FALSE(reply.text.empty());
    vykd::RatingsState ratings;
    std::string error;
    ASSERT_EQ(storage.GetRatings(userId, ratings, error), vykd::Storage::Result::Ok);
    EXPECT_FALSE(ratings.transferred);
}

// The sequence belongs to the session and is shared by its connections, so a rejected frame must
// neither advance it nor end the session for the connection that owns it.
TEST_F(PeerAuthServerTest, AFrameReplayedOnAnotherConnectionLeavesTheSessionInStep) {
    PeerAuthTestClient client = Client(1);
    auto own = Authenticate(client);
    ASSERT_EQ(Call(*own, client, ProxyRequest(1005, 5)).size(), 1u);
    // Someone on the path replays the client's first frame on a connection of their own.
    client.sendSequence = 0;
    // Sealed as number 1, which the session has already seen. It asks for a transfer, so
    // acceptance would show up in storage.
    Bytes replayed = client.Seal(ProxyRequest(1005, 7, {6, 6, 6}));
    vykd::DBProxyConnection stranger(*service);
    SessionAction action;
    EXPECT_TRUE(Send(stranger, replayed, action).empty());
    EXPECT_EQ(action, SessionAction::Close);
    // The client's own next frame is still the one the session expects.
    client.sendSequence = 1;
    // Sealed as number 2, the one expected after the single genuine request. Had the rejected
    // frame moved the counter, this call would get no reply.
    std::vector<ProxyReply> parts = Call(*own, client, ProxyRequest(1005, 5));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].data, kadrel4);
    vykd::RatingsState ratings;
    std::string error;
    // Still not transferred, so the repeated frame was dropped before its request was acted on.
    ASSERT_EQ(storage.GetRatings(userId, ratings, error), vykd::Storage::Result::Ok);
    EXPECT_FALSE(ratings.transferred);
}
