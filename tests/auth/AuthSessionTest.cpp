/*
 * Checks AuthSession against frames assembled from separately sealed bytes, so an error that
 * Encrypt and Decrypt share still shows. Encrypt is given a whole frame with its length prefix,
 * while Decrypt is given a body whose prefix has already been taken off. Both leave their result
 * in the SmartPtr they are handed, and the failure tests look there to see that nothing changed.
 * In mode 1 a session also keeps a send count and a receive count, so the order of calls on one
 * session matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VYKAPI/auth/AuthSession.h"
#include "VYKAPI/auth/CryptTransform.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23};
constexpr uint16_t kSessionId = 0xBEEF;

// Uses EXPECT_TRUE because gtest's ASSERT macros work only in functions that return void.
Blowfish KeyedCipher(const Bytes& key = kKey) {
    Blowfish cipher;
    EXPECT_TRUE(cipher.setKey(key.data(), key.size()));
    return cipher;
}

Bytes ToBytes(const ByteBuffer* buffer) {
    return Bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize());
}

SmartPtr<ByteBuffer> Buffer(const Bytes& bytes) {
    return new ByteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The frame a request would send: a small database-proxy header and some data.
Bytes SampleBody(uint8_t fill = 0x41) {
    // The body is 1 + 2 + 2 + 2 + 9 = 16 bytes, two whole Blowfish blocks. Mode 1 puts a 2-byte
    // sequence number in front, which makes 18 bytes, so the two modes cover a length that fills
    // its blocks and one that does not.
    return WireBytes().U8(5).U16(14).U16(1005).U16(5).Raw(Bytes(9, fill)).bytes;
}

SmartPtr<ByteBuffer> Framed(const Bytes& body) {
    return Buffer(WireBytes{body}.Framed());
}

// Blowfish ciphertext of plain, made with a separate cipher object.
Bytes Seal(const Bytes& plain, const Bytes& key = kKey) {
    Blowfish cipher = KeyedCipher(key);
    SmartPtr<ByteBuffer> sealed = cipher.encrypt(plain.data(), plain.size());
    return ToBytes(sealed);
}

// An encrypted body as the server sends it in mode 1: [12][id][sealed([seq][plain])].
Bytes ServerFrameMode1(uint16_t sequence, const Bytes& plain, uint16_t id = kSessionId,
                       uint8_t header = 12) {
    // The header byte and the id stay in the clear, and the sequence number is inside the sealed
    // part. No length prefix is added, because Decrypt expects the body alone.
    return WireBytes()
        .U8(header)
        .U16(id)
        .Raw(Seal(WireBytes().U16(sequence).Raw(plain).bytes))
        .bytes;
}

} // namespace

TEST(AuthSessionTest, EncryptedFrameLayoutInBothModes) {
    const Bytes body = SampleBody();

    SmartPtr<AuthSession> reusable = MakeRef<AuthSession>(1, kSessionId, KeyedCipher(), 4);
    // The first frame carries number 1, not 0, and GetSendSequence gives the number last used
    // rather than the next one.
    for (uint16_t sequence = 1; sequence <= 2; ++sequence) {
        SmartPtr<ByteBuffer> frame = Framed(body);
        ASSERT_EQ(reusable->Encrypt(frame), WS_Success);
        WireBytes expected;
        expected.U8(12).U16(kSessionId).Raw(Seal(WireBytes().U16(sequence).Raw(body).bytes));
        EXPECT_EQ(ToBytes(frame), expected.Framed()) << "sequence " << sequence;
        EXPECT_EQ(reusable->GetSendSequence(), sequence);
    }

    SmartPtr<AuthSession> perConnection = MakeRef<AuthSession>(2, kSessionId, KeyedCipher(), 4);
    EXPECT_EQ(perConnection->GetSessionId(), 0) << "only mode 1 carries a session id";
    SmartPtr<ByteBuffer> frame = Framed(body);
    ASSERT_EQ(perConnection->Encrypt(frame), WS_Success);
    // In mode 2 the ciphertext follows the header byte directly. There is no id and no sequence
    // number, so the send count stays at 0.
    EXPECT_EQ(ToBytes(frame), WireBytes().U8(12).Raw(Seal(body)).Framed());
    EXPECT_EQ(perConnection->GetSendSequence(), 0);
}

TEST(AuthSessionTest, FramesOfOneSideDecryptOnTheOther) {
    for (int mode : {1, 2}) {
        SmartPtr<AuthSession> sender = MakeRef<AuthSession>(mode, 7, KeyedCipher(), 4);
        // Sender and receiver are separate objects, so the receiver has to follow the numbers by
        // its own count. Three rounds in mode 1 take both sides through 1, 2 and 3.
        SmartPtr<AuthSession> receiver = MakeRef<AuthSession>(mode, 7, KeyedCipher(), 4);
        for (uint8_t round = 0; round < 3; ++round) {
            const Bytes body = SampleBody(round);
            SmartPtr<ByteBuffer> frame = Framed(body);
            ASSERT_EQ(sender->Encrypt(frame), WS_Success);
            Bytes wire = ToBytes(frame);
            // Drops the 4-byte length prefix, matching the 4 passed to both sessions.
            SmartPtr<ByteBuffer> received = Buffer(Bytes(wire.begin() + 4, wire.end()));
            ASSERT_EQ(receiver->Decrypt(received), WS_Success) << "mode " << mode;
            EXPECT_EQ(ToBytes(received), body) << "mode " << mode;
        }
    }
}

TEST(AuthSessionTest, HeaderByteTable) {
    struct Case {
        uint8_t header;
        std::vector<uint8_t> prefix;
    };
    // Headers 2 and 12 give back the plaintext alone. Headers 4, 6 and 8 put a byte one lower than
    // themselves in front of it: header 4 turns AA BB CC into 03 AA BB CC.
    const Case cases[] = {{2, {}}, {12, {}}, {4, {3}}, {6, {5}}, {8, {7}}};
    const Bytes plain = {0xAA, 0xBB, 0xCC};
    for (const Case& c : cases) {
        for (int mode : {1, 2}) {
            // Each case needs a new session, because the mode 1 frames all carry sequence number
            // 1.
            SmartPtr<AuthSession> session =
                MakeRef<AuthSession>(mode, kSessionId, KeyedCipher(), 4);
            Bytes body = mode == 1 ? ServerFrameMode1(1, plain, kSessionId, c.header)
                                   : WireBytes().U8(c.header).Raw(Seal(plain)).bytes;
            SmartPtr<ByteBuffer> buffer = Buffer(body);
            ASSERT_EQ(session->Decrypt(buffer), WS_Success) << int(c.header) << " mode " << mode;
            Bytes expected = c.prefix;
            expected.insert(expected.end(), plain.begin(), plain.end());
            EXPECT_EQ(ToBytes(buffer), expected) << int(c.header) << " mode " << mode;
        }
    }
}

TEST(AuthSessionTest, PlainFramesOnAnEncryptedSession) {
    // This is 4 + 4 + 2 = 10 bytes, the shortest length accepted in plain form. The next one ends
    // in a single byte, has 9 bytes and is refused.
    const Bytes notice = WireBytes().U32(1).U32(15).U16(0).bytes;
    const Bytes shortNotice = WireBytes().U32(1).U32(15).U8(0).bytes;
    const Bytes forgedReply =
        WireBytes().U8(5).U16(14).U16(1005).U16(5).U16(0).U16(0).U8(0x80).bytes;
    struct Case {
        const char* name;
        Bytes body;
        StatusCode expected;
    };
    const Case cases[] = {
        {"session-expired notice", notice, WS_Success},
        {"notice shorter than 10 bytes", shortNotice, WS_AuthSession_DecryptFailure},
        {"plain reply with the small header", forgedReply, WS_AuthSession_DecryptFailure},
        {"wide header of another service", WireBytes().U32(203).U32(53).U16(0).bytes,
         WS_AuthSession_DecryptFailure},
    };
    for (const Case& c : cases) {
        for (int mode : {1, 2}) {
            SmartPtr<AuthSession> session =
                MakeRef<AuthSession>(mode, kSessionId, KeyedCipher(), 4);
            SmartPtr<ByteBuffer> buffer = Buffer(c.body);
            // Keeps the raw pointer so the check is on the identity of the buffer, not just on
            // equal contents. This holds for the accepted notice too, which is handed on
            // undecrypted.
            const ByteBuffer* before = buffer.get();
            EXPECT_EQ(session->Decrypt(buffer), c.expected) << c.name << " mode " << mode;
            EXPECT_EQ(buffer.get(), before) << c.name << ": the body stays as it was";
        }
    }
}

TEST(AuthSessionTest, DecryptFailuresLeaveTheBodyAlone) {
    const Bytes plain = SampleBody();
    Bytes garbled = ServerFrameMode1(1, plain);
    // Bytes 0 to 2 are the header and the id, so index 5 is the third ciphertext byte, inside the
    // first block. The frame must fail as a decryption, before its sequence number is judged.
    garbled[5] ^= 0x01;
    struct Case {
        const char* name;
        int mode;
        Bytes body;
        StatusCode expected;
    };
    // Each mode 1 body departs from a good first frame in one respect, so the status tells which
    // check stopped it. A lone header byte fails differently by mode: mode 1 cannot read the id,
    // while mode 2 has read all its fields and fails on the absent ciphertext.
    const Case cases[] = {
        {"another session's frame", 1, ServerFrameMode1(1, plain, kSessionId + 1),
         WS_AuthSession_DecryptSessionIdMismatch},
        {"out of sequence", 1, ServerFrameMode1(2, plain),
         WS_AuthSession_DecryptInvalidSequenceNum},
        {"no room for the sequence number", 1,
         WireBytes().U8(12).U16(kSessionId).Raw(Seal({0x01})).bytes, WS_AuthSession_DecryptBadLen},
        {"header byte only", 1, {12}, WS_AuthSession_DecryptUnpackFailure},
        {"half a session id", 1, {12, 0xEF}, WS_AuthSession_DecryptUnpackFailure},
        {"ciphertext not whole blocks", 1, WireBytes().U8(12).U16(kSessionId).Raw({1, 2, 3}).bytes,
         WS_AuthSession_DecryptFailure},
        {"garbled ciphertext", 1, garbled, WS_AuthSession_DecryptFailure},
        {"sealed with another key", 2,
         WireBytes().U8(12).Raw(Seal(plain, {9, 9, 9, 9, 9, 9})).bytes,
         WS_AuthSession_DecryptFailure},
        {"no ciphertext", 2, {12}, WS_AuthSession_DecryptFailure},
        {"empty body", 2, {}, WS_AuthSession_DecryptUnpackFailure},
    };
    for (const Case& c : cases) {
        SmartPtr<AuthSession> session = MakeRef<AuthSession>(c.mode, kSessionId, KeyedCipher(), 4);
        SmartPtr<ByteBuffer> buffer = Buffer(c.body);
        EXPECT_EQ(session->Decrypt(buffer), c.expected) << c.name;
        EXPECT_EQ(ToBytes(buffer), c.body) << c.name;
    }
}

TEST(AuthSessionTest, SequenceNumbersAdvancePastRefusalsAndWrap) {
    SmartPtr<AuthSession> session = MakeRef<AuthSession>(1, kSessionId, KeyedCipher(), 4);
    const Bytes plain = {1, 2, 3};
    // A repeated frame is refused and the count moves on, so the frame after it
    // must carry the next number.
    SmartPtr<ByteBuffer> first = Buffer(ServerFrameMode1(1, plain));
    ASSERT_EQ(session->Decrypt(first), WS_Success);
    SmartPtr<ByteBuffer> replay = Buffer(ServerFrameMode1(1, plain));
    EXPECT_EQ(session->Decrypt(replay), WS_AuthSession_DecryptInvalidSequenceNum);
    // The first frame used number 1 and the refused repeat used up number 2, so 3 is now due.
    SmartPtr<ByteBuffer> third = Buffer(ServerFrameMode1(3, plain));
    EXPECT_EQ(session->Decrypt(third), WS_Success);
    EXPECT_EQ(session->GetReceiveSequence(), 3);

    // The cast turns 65536 into 0 and 65537 into 1, so the loop crosses the 16-bit limit and ends
    // two frames after 65535.
    for (uint32_t next = 4; next <= 65536 + 1; ++next) {
        SmartPtr<ByteBuffer> frame = Buffer(ServerFrameMode1(static_cast<uint16_t>(next), plain));
        ASSERT_EQ(session->Decrypt(frame), WS_Success) << next;
    }
    EXPECT_EQ(session->GetReceiveSequence(), 1) << "65535 is followed by 0, then 1";

    SmartPtr<AuthSession> sender = MakeRef<AuthSession>(1, kSessionId, KeyedCipher(), 4);
    // The send count wraps the same way: frame 65535 carries 65535 and frame 65536 carries 0.
    for (uint32_t sent = 1; sent <= 65536; ++sent) {
        SmartPtr<ByteBuffer> frame = Framed(plain);
        ASSERT_EQ(sender->Encrypt(frame), WS_Success);
        if (sent == 65535) {
            EXPECT_EQ(sender->GetSendSequence(), 65535);
        }
    }
    EXPECT_EQ(sender->GetSendSequence(), 0);
}

TEST(AuthSessionTest, LongTwoByteFramesLoseTheirSixPrefixBytes) {
    // The sizes lie on both sides of the switch to the long prefix: 65532 + 2 = 65534 keeps the
    // 2-byte prefix, while 65533 + 2 = 65535 takes 6 bytes.
    for (uint32_t bodySize : {65532u, 65533u, 70000u}) {
        Bytes body(bodySize);
        for (uint32_t i = 0; i < bodySize; ++i) {
            // A varying pattern makes leftover or missing prefix bytes visible, since a body
            // shifted by a few bytes no longer matches.
            body[i] = static_cast<uint8_t>(i * 7);
        }
        WriteBuffer writer(2, true);
        writer.AppendBytes(body.data(), bodySize);
        SmartPtr<ByteBuffer> frame = writer.ToByteBuffer(true);
        ASSERT_EQ(frame->GetSize(), bodySize + (bodySize + 2 >= 0xFFFF ? 6u : 2u));

        SmartPtr<AuthSession> sender = MakeRef<AuthSession>(2, 0, KeyedCipher(), 2);
        ASSERT_EQ(sender->Encrypt(frame), WS_Success);
        // The encrypted frame is longer still, so it too has the long prefix.
        Bytes wire = ToBytes(frame);
        // Two 0xFF bytes mark the long prefix. Even the 65532-byte body needs 8192 cipher blocks,
        // or 65536 bytes, plus the header byte. All 6 prefix bytes must go before Decrypt sees the
        // body.
        ASSERT_EQ(wire[0], 0xFF);
        ASSERT_EQ(wire[1], 0xFF);
        SmartPtr<ByteBuffer> received = Buffer(Bytes(wire.begin() + 6, wire.end()));
        SmartPtr<AuthSession> receiver = MakeRef<AuthSession>(2, 0, KeyedCipher(), 2);
        ASSERT_EQ(receiver->Decrypt(received), WS_Success) << bodySize;
        EXPECT_EQ(ToBytes(received), body) << bodySize;
    }
}

TEST(AuthSessionTest, ModesWithoutSessionAndCipherWithoutKey) {
    // In modes 0 and 3 both calls succeed and leave the very same buffer in place.
    for (int mode : {0, 3}) {
        SmartPtr<AuthSession> session = MakeRef<AuthSession>(mode, 0, KeyedCipher(), 4);
        SmartPtr<ByteBuffer> frame = Framed(SampleBody());
        const ByteBuffer* before = frame.get();
        EXPECT_EQ(session->Encrypt(frame), WS_Success);
        EXPECT_EQ(session->Decrypt(frame), WS_Success);
        EXPECT_EQ(frame.get(), before) << "mode " << mode;
    }
    // This cipher never had setKey called, so Encrypt must report a failure and not send the frame
    // on in plain form as modes 0 and 3 do.
    SmartPtr<AuthSession> keyless = MakeRef<AuthSession>(2, 0, Blowfish(), 4);
    SmartPtr<ByteBuffer> frame = Framed(SampleBody());
    const ByteBuffer* before = frame.get();
    EXPECT_EQ(keyless->Encrypt(frame), WS_AuthSession_EncryptFailure);
    EXPECT_EQ(frame.get(), before);
}

TEST(AuthSessionTest, CryptTransformPassesThroughItsSession) {
    SmartPtr<AuthSession> session = MakeRef<AuthSession>(1, kSessionId, KeyedCipher(), 4);
    CryptTransform transform(session);
    SmartPtr<ByteBuffer> frame = Framed(SampleBody());
    EXPECT_EQ(transform.TransformSend(frame), WS_Success);
    EXPECT_EQ(session->GetSendSequence(), 1);
    // A frame with a foreign id does not use up a number: the next frame still carries 1 and is
    // accepted. A repeated frame with the right id does move the count on.
    SmartPtr<ByteBuffer> wrong = Buffer(ServerFrameMode1(1, {1}, kSessionId + 1));
    EXPECT_EQ(transform.TransformRecv(wrong), WS_AuthSession_DecryptSessionIdMismatch);
    SmartPtr<ByteBuffer> good = Buffer(ServerFrameMode1(1, {1, 2}));
    EXPECT_EQ(transform.TransformRecv(good), WS_Success);
    EXPECT_EQ(ToBytes(good), (Bytes{1, 2}));
}
