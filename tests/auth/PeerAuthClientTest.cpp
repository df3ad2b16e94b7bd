/*
 * Drives PeerAuthClient through its handshake without a network, feeding it hand-built messages
 * and checking the status, the outgoing frame and the session after them. The order is request,
 * challenge 1 from the peer, challenge 2 from the client, then completion. The helpers build the
 * peer's messages, and Start runs the first three steps for tests that need a client waiting for
 * completion. Holding the proxy's private key lets the tests open challenge 2 and learn the random
 * client secret that a valid completion must echo.
 */
#include <gtest/gtest.h>

#include "VYKAPI/auth/PeerAuthClient.h"
#include "tests/auth/PeerAuthTestSupport.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;
using namespace peertest;

namespace {

Bytes ToBytes(const ByteBuffer* buffer) {
    // A missing frame becomes an empty vector, so size checks on the result also catch a null
    // buffer.
    return buffer ? Bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize()) : Bytes();
}

WireBytes& Block16(WireBytes& w, const Bytes& b) {
    return w.U16(static_cast<uint16_t>(b.size())).Raw(b);
}

// The length goes inside the encrypted text: a 16-byte secret gives 18 bytes.
Bytes SecretPlain(const Bytes& secret) {
    return WireBytes().U16(static_cast<uint16_t>(secret.size())).Raw(secret).bytes;
}

// Takes the plaintext ready-made rather than the bare secret, so that tests can pass lengths that
// do not match.
Bytes Challenge1(const Bytes& secretPlain, const Bytes& certificate) {
    WireBytes w;
    w.U32(203).U32(51);
    Block16(w, EncryptTo(TheKeys().user, secretPlain));
    Block16(w, certificate);
    return w.bytes;
}

Bytes ProxyCertificate2() {
    return SecondFormCertificate(TheKeys().proxy, Now() + 3600);
}

// The client after challenge 1 with a valid secret; returns the server secret.
struct Started {
    PeerAuthClient client;
    AuthPeerDataPtr peerData = MakePeerData(Now() + 3600);
    // 16 bytes lies inside the accepted range of 5 to 56.
    Bytes secret = Bytes(16, 0x5A);
    Bytes clientSecret;
};

// An ASSERT that fails here returns from this helper only: the test is marked failed, but its
// caller carries on. These macros also need the function to return void.
void Start(Started& s, int authType) {
    s.client.BuildAuthRequest(s.peerData, authType, 4);
    Bytes message = Challenge1(SecretPlain(s.secret), ProxyCertificate2());
    ASSERT_EQ(s.client.HandleMessage(message.data(), message.size()), WS_Success);
    Bytes frame = ToBytes(s.client.GetOutgoing());
    // 14 bytes come before the ciphertext: 4 of frame length, 8 of service and message number, and
    // 2 of ciphertext length.
    ASSERT_GT(frame.size(), 14u);
    Bytes plain;
    ASSERT_TRUE(DecryptWith(TheKeys().proxy, Bytes(frame.begin() + 14, frame.end()), plain));
    // With the 16-byte secret this is 2 + 16 + 8 = 26: the server's secret with its length, then
    // the client's 8 bytes with none.
    ASSERT_EQ(plain.size(), 2 + s.secret.size() + 8);
    s.clientSecret.assign(plain.end() - 8, plain.end());
}

Bytes Completion(const Bytes& echoPlain, int sessionId = -1) {
    WireBytes w;
    w.U32(203).U32(53).U16(0);
    Block16(w, EncryptTo(TheKeys().user, echoPlain));
    // The default of -1 leaves the field out altogether, while 0 would write a session id of zero.
    if (sessionId >= 0) {
        w.U16(static_cast<uint16_t>(sessionId));
    }
    return w.bytes;
}

StatusCode Handle(PeerAuthClient& client, const Bytes& message) {
    return client.HandleMessage(message.data(), static_cast<uint32_t>(message.size()));
}

} // namespace

TEST(PeerAuthClientTest, AuthenticationRequestLayout) {
    AuthPeerDataPtr both = MakePeerData(Now() + 3600);
    AuthPeerDataPtr firstOnly = MakePeerData(Now() + 3600, false);
    struct Case {
        int authType;
        bool secondFormAvailable;
        uint8_t mode, encrypt;
        uint16_t field;
    };
    // Authentication types 1 and 2 both ask for encryption but differ in mode and in the last
    // field; type 3 differs from type 2 only in the encrypt byte. The fourth row repeats type 2
    // without a second-form certificate, and only the certificate sent may change.
    const Case cases[] = {
        {1, true, 2, 1, 0}, {2, true, 1, 1, 1}, {3, true, 1, 0, 1}, {2, false, 1, 1, 1}};
    for (const Case& c : cases) {
        // True permits the second form but does not require it: where the peer data has none, the
        // client must fall back to the first.
        PeerAuthClient client(true);
        AuthPeerData* peerData = c.secondFormAvailable ? both.get() : firstOnly.get();
        SmartPtr<ByteBuffer> frame = client.BuildAuthRequest(peerData, c.authType, 4);
        // The two certificates have different types, so one side is cast to their common base for
        // the conditional to have a single type.
        const AuthBase* sent = c.secondFormAvailable
                                   ? static_cast<const AuthBase*>(peerData->GetCertificate2().get())
                                   : peerData->GetCertificate().get();
        WireBytes body;
        body.U32(203).U32(50).U8(c.mode).U8(c.encrypt).U16(c.field);
        Block16(body, ToBytes(sent->GetRaw()));
        EXPECT_EQ(ToBytes(frame), body.Framed()) << "auth type " << c.authType;
        EXPECT_EQ(client.GetState(), PeerAuthClient::kRequestBuilt);
        EXPECT_EQ(client.GetSendSecondFormCertificate(), c.secondFormAvailable);
    }
    // Told not to send the second form, the client sends the first.
    PeerAuthClient client(false);
    Bytes frame = ToBytes(client.BuildAuthRequest(both, 2, 2));
    WireBytes body;
    body.U32(203).U32(50).U8(1).U8(1).U16(1);
    Block16(body, ToBytes(both->GetCertificate()->GetRaw()));
    // The last argument of BuildAuthRequest sets the size of the length field, so the same kind of
    // body is now preceded by 2 bytes instead of 4.
    ASSERT_EQ(frame.size(), body.bytes.size() + 2) << "two-byte length field";
    EXPECT_EQ(Bytes(frame.begin() + 2, frame.end()), body.bytes);
}

TEST(PeerAuthClientTest, Challenge2CarriesBothSecretsToTheProxysKey) {
    Started s;
    Start(s, 2);
    EXPECT_EQ(s.client.GetState(), PeerAuthClient::kChallenge2Built);
    Bytes frame = ToBytes(s.client.GetOutgoing());
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 12), WireBytes().U32(203).U32(52).bytes);
    // The length at offsets 12 and 13, low byte first, must account for the rest of the frame, so
    // nothing may follow the ciphertext.
    EXPECT_EQ(frame.size(), 14u + (frame[12] | frame[13] << 8));
    Bytes plain;
    ASSERT_TRUE(DecryptWith(TheKeys().proxy, Bytes(frame.begin() + 14, frame.end()), plain));
    // The first 18 bytes repeat the server's secret with its length prefix, which shows that the
    // client could decrypt challenge 1.
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 18), SecretPlain(s.secret));
    // Two exchanges never share a client secret.
    Started other;
    Start(other, 2);
    // Both runs use the same server secret, so the difference can come only from the client's own
    // choice.
    EXPECT_NE(s.clientSecret, other.clientSecret);
}

TEST(PeerAuthClientTest, Challenge1Refusals) {
    Keys& k = TheKeys();
    const Bytes good = ProxyCertificate2();
    Bytes truncatedCertificate(good.begin(), good.begin() + 20);
    struct Case {
        const char* name;
        Bytes message;
        StatusCode expected;
    };
    WireBytes garbage;
    garbage.U32(203).U32(51);
    // The field is well formed, so unpacking succeeds and the failure comes from decryption.
    Block16(garbage, Bytes(520, 0x33));
    Block16(garbage, good);
    // Each row spoils one thing and keeps the rest valid, so the status names the check that
    // caught it. Secrets of 4 and 57 bytes lie just outside the accepted range, and the row with
    // length 9 has only 8 bytes behind it. The expired certificate ended one second ago and is
    // otherwise properly signed.
    const Case cases[] = {
        {"ciphertext not for our key", garbage.bytes, WS_PeerAuthClient_Challenge1DecryptFailure},
        {"plaintext of one byte", Challenge1({7}, good),
         WS_PeerAuthClient_Challenge1InvalidSecretLen},
        {"secret longer than the plaintext",
         Challenge1(WireBytes().U16(9).Raw(Bytes(8, 1)).bytes, good),
         WS_PeerAuthClient_Challenge1InvalidSecretLen},
        {"secret of 4 bytes", Challenge1(SecretPlain(Bytes(4, 1)), good),
         WS_PeerAuthClient_Challenge1InvalidSecretKey},
        {"secret of 57 bytes", Challenge1(SecretPlain(Bytes(57, 1)), good),
         WS_PeerAuthClient_Challenge1InvalidSecretKey},
        {"certificate cut short", Challenge1(SecretPlain(Bytes(8, 1)), truncatedCertificate),
         WS_PeerAuthClient_Challenge1CertificateUnpackFailure},
        {"first-form certificate where the second was sent",
         Challenge1(SecretPlain(Bytes(8, 1)), FirstFormCertificate(k.proxy, Now() + 3600)),
         WS_PeerAuthClient_Challenge1CertificateUnpackFailure},
        {"certificate of a foreign signer",
         Challenge1(SecretPlain(Bytes(8, 1)),
                    SecondFormCertificate(k.proxy, Now() + 3600, &k.stranger)),
         WS_PeerAuthClient_Challenge1CertificateVerifyFailure},
        {"certificate expired",
         Challenge1(SecretPlain(Bytes(8, 1)), SecondFormCertificate(k.proxy, Now() - 1)),
         WS_PeerAuthClient_Challenge1CertificateVerifyFailure},
        {"no certificate", WireBytes{Challenge1(SecretPlain(Bytes(8, 1)), {})}.bytes,
         WS_PeerAuthClient_Challenge1CertificateUnpackFailure},
        {"cut inside the ciphertext", WireBytes().U32(203).U32(51).U16(100).Raw(Bytes(10, 0)).bytes,
         WS_PeerAuthClient_MsgUnpackFailure},
        {"header only", WireBytes().U32(203).U32(51).bytes, WS_PeerAuthClient_MsgUnpackFailure},
        {"another service", WireBytes().U32(14).U32(51).bytes,
         WS_PeerAuthClient_InvalidServiceType},
        {"challenge 2 from the server", WireBytes().U32(203).U32(52).bytes,
         WS_PeerAuthClient_InvalidMessage},
        {"half a header", WireBytes().U32(203).U16(51).bytes, WS_PeerAuthClient_MsgUnpackFailure},
    };
    AuthPeerDataPtr peerData = MakePeerData(Now() + 3600);
    for (const Case& c : cases) {
        // A new client for each row, since challenge 1 is accepted only straight after a request.
        // The peer data can be shared between rows.
        PeerAuthClient client;
        client.BuildAuthRequest(peerData, 2, 4);
        EXPECT_EQ(Handle(client, c.message), c.expected) << c.name;
        // A refused challenge must leave nothing to send, so the client's secret does not go to a
        // peer that failed a check.
        EXPECT_FALSE(client.GetOutgoing()) << c.name;
        EXPECT_FALSE(client.GetSession()) << c.name;
    }
}

TEST(PeerAuthClientTest, SecretLengthsAtTheBlowfishLimitsAndChallengeOrder) {
    AuthPeerDataPtr peerData = MakePeerData(Now() + 3600);
    // The shortest and longest accepted secrets; the refusal test covers one byte less and one
    // byte more.
    for (size_t length : {size_t{5}, size_t{56}}) {
        PeerAuthClient client;
        client.BuildAuthRequest(peerData, 2, 4);
        // Bytes after the secret are ignored.
        Bytes plain = SecretPlain(Bytes(length, 0x42));
        plain.push_back(0xEE);
        EXPECT_EQ(Handle(client, Challenge1(plain, ProxyCertificate2())), WS_Success) << length;
        ASSERT_TRUE(client.GetOutgoing());
        // A second challenge 1 (state 2) is out of order; so is one before any request.
        EXPECT_EQ(Handle(client, Challenge1(SecretPlain(Bytes(8, 1)), ProxyCertificate2())),
                  WS_PeerAuthClient_UnexpectedChallenge);
        EXPECT_FALSE(client.GetOutgoing()) << "every message clears the outgoing frame";
    }
    // This client has built no request, so even a well-formed challenge is out of order.
    PeerAuthClient idle;
    EXPECT_EQ(Handle(idle, Challenge1(SecretPlain(Bytes(8, 1)), ProxyCertificate2())),
              WS_PeerAuthClient_UnexpectedChallenge);
}

TEST(PeerAuthClientTest, CompletionInEachAuthType) {
    for (int authType : {1, 2, 3}) {
        Started s;
        Start(s, authType);
        // The echo is the 8-byte client secret with its length; the 0x99 after it must be ignored.
        Bytes echo = WireBytes().U16(8).Raw(s.clientSecret).Raw({0x99}).bytes;
        // Only type 1 carries a session id in the completion; the others are sent without the
        // field.
        EXPECT_EQ(Handle(s.client, Completion(echo, authType == 1 ? 0x4321 : -1)), WS_Success);
        EXPECT_FALSE(s.client.GetOutgoing());
        if (authType == 3) {
            EXPECT_FALSE(s.client.GetSession()) << "authentication only: no session";
            continue;
        }
        AuthSessionPtr session = s.client.GetSession();
        ASSERT_TRUE(session) << authType;
        EXPECT_EQ(session->GetMode(), authType);
        // Type 2 received no id, so its session reports 0.
        EXPECT_EQ(session->GetSessionId(), authType == 1 ? 0x4321 : 0);
        EXPECT_EQ(session->GetLengthFieldSize(), 4);
        // The session is keyed with the server's secret: a frame sealed with it opens.
        Blowfish cipher;
        // Uses the server's secret from challenge 1, not the client secret that was echoed.
        cipher.setKey(s.secret.data(), s.secret.size());
        Bytes body = WireBytes().U8(5).U16(14).U16(1).U16(2).bytes;
        WireBytes plain;
        // Type 1 has two additions: a 16-bit value of 1 ahead of the body inside the ciphertext,
        // and the session id in the clear ahead of the ciphertext. Decrypt must remove both.
        if (authType == 1) {
            plain.U16(1);
        }
        plain.Raw(body);
        SmartPtr<ByteBuffer> sealed = cipher.encrypt(plain.bytes.data(), plain.bytes.size());
        WireBytes frame;
        frame.U8(12);
        if (authType == 1) {
            frame.U16(0x4321);
        }
        frame.Raw(ToBytes(sealed));
        SmartPtr<ByteBuffer> received = MakeRef<ByteBuffer>(frame.bytes.data(), frame.bytes.size());
        ASSERT_EQ(session->Decrypt(received), WS_Success);
        // Decrypt replaces the buffer's contents, so the object that held the frame now holds just
        // the body.
        EXPECT_EQ(ToBytes(received), body);
    }
}

// One client takes all the bad completions in turn, which also shows that a refusal does not end
// the exchange: the good completion at the end still succeeds.
TEST(PeerAuthClientTest, CompletionRefusals) {
    Started s;
    Start(s, 1);
    Bytes wrongByte = s.clientSecret;
    // Changes the last of the 8 bytes, so a comparison that stops early would let it through.
    wrongByte[7] ^= 0x01;
    WireBytes refusal;
    // A negative status is followed by a count of texts, each with its own length: here two, "abc"
    // and an empty one.
    refusal.U32(203).U32(53).U16(static_cast<uint16_t>(-19)).U16(2).U16(3).Text("abc").U16(0);
    WireBytes garbage;
    garbage.U32(203).U32(53).U16(0);
    Block16(garbage, Bytes(520, 0x44));
    struct Case {
        const char* name;
        Bytes message;
        StatusCode expected;
    };
    // The length rows separate two failures. A plaintext of one byte cannot hold the length field,
    // while a length of 7, or of 8 with only 2 bytes present, is read and then rejected as a wrong
    // key. In the last row the echo is right, but type 1 also needs a session id.
    const Case cases[] = {
        {"server refusal with its texts", refusal.bytes, WS_CommServ_ExpiredPeerCertificate},
        {"refusal with a text cut short",
         WireBytes().U32(203).U32(53).U16(static_cast<uint16_t>(-4)).U16(1).U16(5).Text("ab").bytes,
         WS_PeerAuthClient_MsgUnpackFailure},
        {"echo with one wrong byte", Completion(WireBytes().U16(8).Raw(wrongByte).bytes, 1),
         WS_PeerAuthClient_CompleteInvalidSecretKey},
        {"echo of another length",
         Completion(
             WireBytes().U16(7).Raw(Bytes(s.clientSecret.begin(), s.clientSecret.end() - 1)).bytes,
             1),
         WS_PeerAuthClient_CompleteInvalidSecretKey},
        {"echo longer than its plaintext", Completion(WireBytes().U16(8).Raw({1, 2}).bytes, 1),
         WS_PeerAuthClient_CompleteInvalidSecretKey},
        {"plaintext of one byte", Completion({8}, 1), WS_PeerAuthClient_CompleteInvalidSecretLen},
        {"not for our key", garbage.bytes, WS_PeerAuthClient_CompleteDecryptFailure},
        {"mode 1 without a session id", Completion(WireBytes().U16(8).Raw(s.clientSecret).bytes),
         WS_PeerAuthClient_MsgUnpackFailure},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Handle(s.client, c.message), c.expected) << c.name;
        EXPECT_FALSE(s.client.GetSession()) << c.name;
    }
    // The same echo as in the last refused row, now with a session id of 9.
    EXPECT_EQ(Handle(s.client, Completion(WireBytes().U16(8).Raw(s.clientSecret).bytes, 9)),
              WS_Success);
    EXPECT_TRUE(s.client.GetSession());
}

TEST(PeerAuthClientTest, ACompletionBeforeTheChallengesIsRefused) {
    // A server that answers the request with a positive completion has not proved
    // anything: nothing it could echo was ever sent.
    AuthPeerDataPtr peerData = MakePeerData(Now() + 3600);
    // State 0 has sent nothing and state 1 has sent only its request, so in neither does a client
    // secret exist.
    for (int state = 0; state < 2; ++state) {
        PeerAuthClient client;
        if (state == 1) {
            client.BuildAuthRequest(peerData, 2, 4);
        }
        // The echo has length zero, which would equal a secret not yet made if the two were simply
        // compared. The test asks only that the status is not success, without fixing which error
        // it is.
        EXPECT_NE(Handle(client, Completion(WireBytes().U16(0).bytes)), WS_Success) << state;
        EXPECT_FALSE(client.GetSession());
    }
    // A refusal is taken in any state.
    PeerAuthClient idle;
    // A refusal with a text count of zero is complete as it stands, and its -4 comes back as the
    // matching status even though no request was built.
    EXPECT_EQ(
        Handle(idle, WireBytes().U32(203).U32(53).U16(static_cast<uint16_t>(-4)).U16(0).bytes),
        WS_CommServ_InvalidParameters);
}
