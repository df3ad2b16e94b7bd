/*
 * Plays the server side of the login protocol for tests. A connection handler reads framed
 * requests, takes them apart with Reader, records what it saw and answers with messages built by
 * Writer. A connection goes from an optional key block request to a login request, then through
 * the configured number of challenges to the login reply. The session key decrypted from the login
 * request protects what follows on that connection. Counters and recorded messages sit behind one
 * mutex and the process-wide keys with their random source behind another; the two are not held
 * together.
 */
#include "tests/auth/LoginTestServer.h"

#include <ctime>
#include <stdexcept>

#include "VYKAPI/crypto/Blowfish.h"

namespace logintest {

// The pairs are drawn one after another from the one random source, so adding or reordering a line
// changes what the later pairs receive. No lock is taken here, because Keys() builds its object
// inside a static initialisation that a single thread performs.
TestKeys::TestKeys() {
    verifier = oracle::MakeKeyPair(random);
    server1 = oracle::MakeKeyPair(random);
    server2 = oracle::MakeKeyPair(random);
    user = oracle::MakeKeyPair(random);
    stranger = oracle::MakeKeyPair(random);
}

// Returns the data followed directly by its signature, with no length between them. The lock
// covers the draw from the random source and is not recursive, so a caller must not already hold
// it.
Bytes TestKeys::Sign(const Bytes& data, const oracle::KeyPair& signer) {
    std::lock_guard<std::mutex> guard(lock);
    Bytes out = data;
    const Bytes signature = oracle::Sign(signer, data.data(), data.size(), random);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

// Takes the same lock as Sign, since encryption also draws from the shared random source.
Bytes TestKeys::Encrypt(const oracle::KeyPair& key, const Bytes& data) {
    std::lock_guard<std::mutex> guard(lock);
    return oracle::EncryptMessage(key, data, random);
}

// Built on the first call, which the language makes safe when several threads arrive at once.
// Tests and server threads then see the same keys, so what one signs the other can check.
TestKeys& Keys() {
    static TestKeys keys;
    return keys;
}

Bytes VerifierPublicDer() {
    // The flag false asks for the public half; LoginReply passes true where it hands out the
    // user's private key.
    return oracle::EncodeKey(Keys().verifier, false);
}

Writer& Writer::U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
}
Writer& Writer::U16(uint16_t v) {
    // Low byte first: 0x1234 is written as 34 12. U32 builds on this, low half first, so
    // 0x0A0B0C0D becomes 0D 0C 0B 0A.
    return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8));
}
Writer& Writer::U32(uint32_t v) {
    return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
}
Writer& Writer::Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}
// The length field has 16 bits, so the block must not exceed 65535 bytes.
Writer& Writer::Block16(const Bytes& b) {
    return U16(static_cast<uint16_t>(b.size())).Raw(b);
}
Writer& Writer::Wide(const std::u16string& s) {
    // The count is in UTF-16 units, not bytes: "Tester" writes 6 and then 12 bytes. A character
    // outside the basic plane counts as two.
    U16(static_cast<uint16_t>(s.size()));
    for (char16_t c : s) {
        U16(static_cast<uint16_t>(c));
    }
    return *this;
}
Writer& Writer::Record(uint8_t kind, const Bytes& body) {
    return U8(kind).Block16(body);
}

uint8_t Reader::U8() {
    return Take(1)[0];
}
uint16_t Reader::U16() {
    Bytes b = Take(2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
uint32_t Reader::U32() {
    Bytes b = Take(4);
    // The top byte is widened to unsigned before the shift; as a promoted int, a value of 0x80 or
    // more would be shifted into the sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
Bytes Reader::Take(size_t n) {
    // Comparing with what is left, rather than adding n to the position, cannot overflow. The
    // position moves only after the check, so a failed read consumes nothing.
    if (n > Left()) {
        throw std::out_of_range("message too short");
    }
    Bytes out(mBytes.begin() + static_cast<std::ptrdiff_t>(mPos),
              mBytes.begin() + static_cast<std::ptrdiff_t>(mPos + n));
    mPos += n;
    return out;
}
std::u16string Reader::Wide() {
    const uint16_t count = U16();
    std::u16string out;
    for (uint16_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char16_t>(U16()));
    }
    return out;
}

Bytes Framed(const Bytes& body) {
    Writer frame;
    // The length counts its own four bytes: a body of 3 bytes is sent with length 7.
    frame.U32(static_cast<uint32_t>(body.size() + 4)).Raw(body);
    return frame.bytes;
}

Bytes Header(uint16_t messageType) {
    return Writer().U8(5).U16(12).U16(messageType).bytes;
}

namespace {

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// The session key's Blowfish frames, through the library's cipher (its frame layout and
// initial vector are what both sides must share; the cipher has its own vector tests).
Bytes SessionEncrypt(const Bytes& key, const Bytes& plain) {
    // A new cipher for each message, so no chaining state carries over from an earlier one.
    VYKAPI::Blowfish cipher;
    cipher.setKey(key.data(), key.size());
    auto out = cipher.encrypt(plain.data(), plain.size());
    return Bytes(out->GetData(), out->GetData() + out->GetSize());
}

bool SessionDecrypt(const Bytes& key, const Bytes& cipherText, Bytes& plain) {
    VYKAPI::Blowfish cipher;
    cipher.setKey(key.data(), key.size());
    auto out = cipher.decrypt(cipherText.data(), cipherText.size());
    // A null result means the frame did not decrypt; plain is then left as it was.
    if (!out) {
        return false;
    }
    plain.assign(out->GetData(), out->GetData() + out->GetSize());
    return true;
}

} // namespace

// The handler captures this and may run on a server thread, so it relies on mServer being the last
// member declared: the behaviour, lock and records are built before it and destroyed after it.
LoginTestServer::LoginTestServer(Behaviour behaviour)
    : mBehaviour(std::move(behaviour)),
      mServer(
          [this](VYKAPI::test::ScriptedServer::Connection& connection, const std::atomic<bool>&) {
              try {
                  Serve(connection);
              } catch (const std::out_of_range&) {
                  // a request too short for its fields: hang up, as a server would
              }
          }) {}

Bytes LoginTestServer::KeyBlock() {
    TestKeys& keys = Keys();
    // A negative clockAhead wraps in the cast and the addition wraps back, so -100 gives a clock
    // 100 seconds behind.
    const uint32_t now = Now() + static_cast<uint32_t>(mBehaviour.clockAhead);
    Writer data;
    data.U16(0x0001).U32(now - 60).U32(now + 86400).U16(mBehaviour.blockId).U16(2);
    // The order matters: Serve decrypts the session key with the first key, which also signs
    // Certificate2, and Certificate1 is signed by the second.
    data.Block16(oracle::EncodeKey(keys.server1, false));
    data.Block16(oracle::EncodeKey(keys.server2, false));
    // The faults change only the signature: a stranger signs the same bytes, or they go out with
    // nothing appended.
    switch (mBehaviour.blockFault) {
    case Behaviour::BlockFault::ForeignSigned:
        return keys.Sign(data.bytes, keys.stranger);
    case Behaviour::BlockFault::Unsigned:
        return data.bytes;
    case Behaviour::BlockFault::None:
        break;
    }
    return keys.Sign(data.bytes, keys.verifier);
}

// Carries the user's public key, whose private half LoginReply sends in the encrypted part, so a
// client can match the two.
Bytes LoginTestServer::Certificate1(uint32_t issue, uint32_t expire) {
    TestKeys& keys = Keys();
    Writer data;
    data.U16(0x0001).U32(issue).U32(expire).U32(mBehaviour.userId).U32(mBehaviour.communityId);
    data.U16(5).Block16(oracle::EncodeKey(keys.user, false));
    return keys.Sign(data.bytes,
                     mBehaviour.certificatesForeignSigned ? keys.stranger : keys.server2);
}

Bytes LoginTestServer::Certificate2(uint32_t issue, uint32_t expire) {
    TestKeys& keys = Keys();
    Writer identity;
    identity.U32(mBehaviour.userId).Block16(oracle::EncodeKey(keys.user, false));
    identity.Wide(u"Tester").U8(1).U32(mBehaviour.communityId).U16(5);
    Writer data;
    // The identity goes in as one length-prefixed block, so it is built on its own first and its
    // size is known here.
    data.U16(0x0002).U32(issue).U32(expire).U16(1).U16(0).Block16(identity.bytes);
    return keys.Sign(data.bytes,
                     mBehaviour.certificatesForeignSigned ? keys.stranger : keys.server1);
}

Bytes LoginTestServer::LoginReply(const Bytes& sessionKey) {
    // The override is the whole message body, so it must bring its own header. It also returns
    // before the issue and expire times are recorded, which keep their earlier values.
    if (!mBehaviour.replyOverride.empty()) {
        return mBehaviour.replyOverride;
    }
    Writer reply;
    reply.Raw(Header(6)).U16(static_cast<uint16_t>(mBehaviour.loginStatus));
    // A negative status ends the message right after the status field: 7 bytes in all, with no
    // certificates and no encrypted part.
    if (mBehaviour.loginStatus < 0) {
        return reply.bytes;
    }
    const uint32_t issue = Now() + static_cast<uint32_t>(mBehaviour.clockAhead);
    const uint32_t expire = issue + mBehaviour.lifetime;
    {
        // The scope ends before the certificates are made, because signing takes the keys' lock.
        std::lock_guard<std::mutex> guard(mLock);
        mLastIssue = issue;
        mLastExpire = expire;
    }
    // One text for a user interface, which the client skips.
    reply.U8(1).Block16({'h', 'i'});
    std::vector<std::pair<uint8_t, Bytes>> records;
    records.push_back({9, {1, 2, 3}}); // a kind the client does not know
    if (mBehaviour.sendCertificate) {
        records.push_back({1, Certificate1(issue, expire)});
    }
    if (mBehaviour.sendCertificate2) {
        records.push_back({6, Certificate2(issue, expire)});
    }
    // The count includes the unknown record, so it is 3 with both certificates and 1 with neither.
    reply.U8(static_cast<uint8_t>(records.size()));
    for (const auto& [kind, body] : records) {
        reply.Record(kind, body);
    }

    Writer secret;
    std::vector<std::pair<uint8_t, Bytes>> secretRecords;
    switch (mBehaviour.privateKey) {
    case Behaviour::PrivateKey::Good:
        secretRecords.push_back({2, oracle::EncodeKey(Keys().user, true)});
        break;
    case Behaviour::PrivateKey::Garbage:
        secretRecords.push_back({2, {0x31, 0x02, 0x02, 0x00}});
        break;
    case Behaviour::PrivateKey::Absent:
        break;
    }
    if (mBehaviour.confirm != Behaviour::Confirm::Absent) {
        Bytes confirm = {0xAB, 0xCD};
        confirm.insert(confirm.end(), sessionKey.begin(), sessionKey.end());
        if (mBehaviour.confirm == Behaviour::Confirm::Wrong) {
            // Flipping one bit of the last byte keeps the record's length right, so only a full
            // comparison of the key notices it.
            confirm.back() ^= 0x01;
        }
        secretRecords.push_back({4, confirm});
    }
    secretRecords.push_back({7, {0xEE}}); // unknown kind, skipped
    secret.U8(static_cast<uint8_t>(secretRecords.size()));
    for (const auto& [kind, body] : secretRecords) {
        secret.Record(kind, body);
    }
    Bytes encrypted = SessionEncrypt(sessionKey, secret.bytes);
    if (mBehaviour.garbleEncryptedPart) {
        // The encrypted part has no length field and runs to the end of the message, so dropping a
        // byte leaves the outer fields readable and damages only the ciphertext.
        encrypted.pop_back();
    }
    reply.Raw(encrypted);
    return reply.bytes;
}

// The session key and the challenge count are locals, so connections do not affect each other.
// mBehaviour is read without a lock because nothing changes it after construction.
void LoginTestServer::Serve(VYKAPI::test::ScriptedServer::Connection& connection) {
    TestKeys& keys = Keys();
    Bytes sessionKey;
    int challengesLeft = mBehaviour.challenges;
    Bytes body;
    while (connection.ReadFrame(body)) {
        Reader reader(body);
        if (reader.U8() != 5 || reader.U16() != 12) {
            return;
        }
        const uint16_t type = reader.U16();
        Bytes reply;
        if (type == 1) {
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mKeyBlockRequests;
            }
            Writer w;
            w.Raw(Header(2)).U16(static_cast<uint16_t>(mBehaviour.keyBlockStatus));
            // A refusal carries the status alone; the request has been counted either way.
            if (mBehaviour.keyBlockStatus >= 0) {
                w.Block16(KeyBlock());
            }
            reply = w.bytes;
        } else if (type == 3) {
            SeenLogin seen;
            seen.outerBlockId = reader.U16();
            const Bytes keyCipher = reader.Block16();
            if (keyCipher.size() >= 4 + 256) {
                // Skips 4 bytes and keeps the next 256, offsets 4 to 259. A shorter ciphertext
                // leaves the field empty.
                seen.firstBlockA.assign(keyCipher.begin() + 4, keyCipher.begin() + 4 + 256);
            }
            // The session key was encrypted to the block's first key.
            if (!oracle::DecryptMessage(keys.server1, keyCipher, sessionKey)) {
                return;
            }
            seen.sessionKey = sessionKey;
            Bytes inner;
            // The block is read before Left() is tested, as || evaluates left to right, so the
            // test means that nothing follows the block.
            if (!SessionDecrypt(sessionKey, reader.Block16(), inner) || reader.Left() != 0) {
                return;
            }
            Reader in(inner);
            const Bytes echo = in.Take(2);
            seen.sessionKeyEchoed =
                sessionKey.size() >= 2 && echo[0] == sessionKey[0] && echo[1] == sessionKey[1];
            seen.innerBlockId = in.U16();
            seen.loginKind = in.U32();
            seen.user = in.Wide();
            seen.password = in.Wide();
            seen.replacement = in.Wide();
            seen.contextByte = in.U8();
            const uint8_t communities = in.U8();
            for (uint8_t i = 0; i < communities; ++i) {
                seen.communities.push_back(in.Wide());
            }
            seen.recordCount = in.U16();
            for (uint16_t i = 0; i < seen.recordCount; ++i) {
                const uint8_t kind = in.U8();
                // The body is taken whatever the kind, which keeps the reader in step past records
                // that are not looked at. recordCount covers those too.
                Bytes record = in.Block16();
                if (kind == 6) {
                    Reader keysReader(record);
                    const uint8_t count = keysReader.U8();
                    for (uint8_t k = 0; k < count; ++k) {
                        Bytes key = keysReader.Take(8);
                        std::array<uint8_t, 8> entry{};
                        std::copy(key.begin(), key.end(), entry.begin());
                        seen.loginKeys.push_back(entry);
                    }
                }
            }
            if (in.Left() != 0) {
                return; // trailing bytes: the client wrote something this layout lacks
            }
            {
                std::lock_guard<std::mutex> guard(mLock);
                // Reached only once the whole request has been decoded, so a malformed login
                // leaves no entry.
                mLogins.push_back(seen);
            }
        } else if (type == 5) {
            Bytes plain;
            // The answer must decrypt to exactly one zero byte; Bytes{0} is a one-element list,
            // not an empty vector.
            if (!SessionDecrypt(sessionKey, reader.Block16(), plain) || plain != Bytes{0}) {
                return;
            }
            // Released at the end of this branch, before LoginReply locks the same mutex.
            std::lock_guard<std::mutex> guard(mLock);
            ++mChallengeAnswers;
        } else {
            return;
        }
        if (type == 3 || type == 5) {
            // With challenges set to 2, the login and the first answer each get a challenge, and
            // the second answer gets the login reply. The count is not reset by another login on
            // the same connection.
            if (challengesLeft > 0) {
                --challengesLeft;
                Bytes challenge;
                {
                    std::lock_guard<std::mutex> guard(keys.lock);
                    challenge = keys.random.BytesOf(16);
                }
                {
                    std::lock_guard<std::mutex> guard(mLock);
                    // Stored before it is sent, so a test that has seen the client answer will
                    // find it in Challenges().
                    mChallenges.push_back(challenge);
                }
                Bytes plain = challenge;
                plain.push_back(0x55); // bytes after the challenge are the server's business
                reply = Writer().Raw(Header(4)).Block16(SessionEncrypt(sessionKey, plain)).bytes;
            } else {
                reply = LoginReply(sessionKey);
            }
        }
        if (!connection.Send(Framed(reply))) {
            return;
        }
    }
}

int LoginTestServer::KeyBlockRequests() {
    std::lock_guard<std::mutex> guard(mLock);
    return mKeyBlockRequests;
}
int LoginTestServer::ChallengeAnswers() {
    std::lock_guard<std::mutex> guard(mLock);
    return mChallengeAnswers;
}
std::vector<SeenLogin> LoginTestServer::Logins() {
    // The accessors return copies made under the lock, so a test can go through them while
    // connections still add entries.
    std::lock_guard<std::mutex> guard(mLock);
    return mLogins;
}
std::vector<Bytes> LoginTestServer::Challenges() {
    std::lock_guard<std::mutex> guard(mLock);
    return mChallenges;
}
uint32_t LoginTestServer::LastIssue() {
    std::lock_guard<std::mutex> guard(mLock);
    // Zero until a login reply with a non-negative status has been built.
    return mLastIssue;
}
uint32_t LoginTestServer::LastExpire() {
    std::lock_guard<std::mutex> guard(mLock);
    return mLastExpire;
}

} // namespace logintest
