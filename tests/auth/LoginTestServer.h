#pragma once

// A scripted authentication server for the login tests, written from the message
// layouts with its own field reader and writer and GMP for the public-key work, so
// that what the client sends is checked by code that does not share the client's.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/crypto/GmpOracle.h"
#include "tests/support/ScriptedServer.h"

namespace logintest {

using Bytes = std::vector<uint8_t>;

// The keys of the test deployment: the verifier that signs key blocks, the two keys of
// the server key block, the user's key pair and a stranger's.
struct TestKeys {
    oracle::Random random{1307};
    oracle::KeyPair verifier;
    oracle::KeyPair server1;
    oracle::KeyPair server2;
    oracle::KeyPair user;
    oracle::KeyPair stranger;
    std::mutex lock; // the random source is shared by the server threads
    TestKeys();
    Bytes Sign(const Bytes& data, const oracle::KeyPair& signer);
    Bytes Encrypt(const oracle::KeyPair& key, const Bytes& data);
};
TestKeys& Keys();

// The verifier's public key as "_vykkver.pub" holds it.
Bytes VerifierPublicDer();

// Little-endian writer and bounds-checked reader (throw std::out_of_range).
class Writer {
public:
    Writer& U8(uint8_t v);
    Writer& U16(uint16_t v);
    Writer& U32(uint32_t v);
    Writer& Raw(const Bytes& b);
    Writer& Block16(const Bytes& b); // u16 length, bytes
    Writer& Wide(const std::u16string& s);
    Writer& Record(uint8_t kind, const Bytes& body); // [kind u8][length u16][body]
    Bytes bytes;
};
class Reader {
public:
    explicit Reader(const Bytes& b) : mBytes(b) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    Bytes Take(size_t n);
    Bytes Block16() { return Take(U16()); }
    std::u16string Wide();
    size_t Left() const { return mBytes.size() - mPos; }
    Bytes Rest() { return Take(Left()); }

private:
    const Bytes& mBytes;
    size_t mPos = 0;
};

// How the server behaves; the defaults make a well-behaved server.
struct Behaviour {
    int16_t keyBlockStatus = 0;
    enum class BlockFault { None, ForeignSigned, Unsigned } blockFault = BlockFault::None;
    // Verdict on the login request; -1 asks the client to try another server.
    int16_t loginStatus = 0;
    // Challenges sent before the verdict.
    int challenges = 0;
    bool sendCertificate = true;
    bool sendCertificate2 = true;
    bool certificatesForeignSigned = false;
    enum class Confirm { Right, Wrong, Absent } confirm = Confirm::Right;
    enum class PrivateKey { Good, Absent, Garbage } privateKey = PrivateKey::Good;
    bool garbleEncryptedPart = false;
    // Message sent in place of the login reply, when not empty.
    Bytes replyOverride;
    uint32_t lifetime = 3600;
    // How far the server's clock runs ahead of ours.
    int32_t clockAhead = 0;
    uint16_t blockId = 7;
    uint32_t userId = 4242;
    uint32_t communityId = 9;
};

// What the server saw of one login request, decoded.
struct SeenLogin {
    uint16_t outerBlockId = 0;
    uint16_t innerBlockId = 0;
    bool sessionKeyEchoed = false; // the inner block starts with the key's first 2 bytes
    uint32_t loginKind = 0;
    std::u16string user;
    std::u16string password;
    std::u16string replacement;
    uint8_t contextByte = 0xFF;
    std::vector<std::u16string> communities;
    std::vector<std::array<uint8_t, 8>> loginKeys;
    uint16_t recordCount = 0;
    Bytes sessionKey;
    Bytes firstBlockA; // the ElGamal a of the session key's first block
};

class LoginTestServer {
public:
    explicit LoginTestServer(Behaviour behaviour = {});
    std::string Address() const { return mServer.Address(); }
    int Accepted() const { return mServer.Accepted(); }
    // Every request body received, in arrival order.
    std::vector<Bytes> Requests() { return mServer.Requests(); }
    int KeyBlockRequests();
    int ChallengeAnswers();
    std::vector<SeenLogin> Logins();
    // The challenges sent, 16 bytes each.
    std::vector<Bytes> Challenges();
    // Issue and expire time of the last certificate sent (server clock).
    uint32_t LastIssue();
    uint32_t LastExpire();

    // The signed key block this server hands out.
    Bytes KeyBlock();

    // The login reply to a request made with this session key.
    Bytes LoginReply(const Bytes& sessionKey);
    // The certificates it hands out, signed by the block's second and first key.
    Bytes Certificate1(uint32_t issue, uint32_t expire);
    Bytes Certificate2(uint32_t issue, uint32_t expire);

private:
    void Serve(VYKAPI::test::ScriptedServer::Connection& connection);

    Behaviour mBehaviour;
    std::mutex mLock;
    int mKeyBlockRequests = 0;
    int mChallengeAnswers = 0;
    std::vector<SeenLogin> mLogins;
    std::vector<Bytes> mChallenges;
    uint32_t mLastIssue = 0;
    uint32_t mLastExpire = 0;
    VYKAPI::test::ScriptedServer mServer;
};

Bytes Framed(const Bytes& body);
Bytes Header(uint16_t messageType);

} // namespace logintest
