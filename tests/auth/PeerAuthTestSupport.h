#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VYKAPI/auth/AuthPeerData.h"
#include "tests/crypto/GmpOracle.h"
#include "tests/support/ScriptedServer.h"

// Keys, certificates and a scripted database proxy behind peer authentication, for the
// client's tests. Everything the server side does is computed with the GMP oracle and
// written field by field here, not with the library's exchange code.
namespace peertest {

using oracle::Bytes;
using VYKAPI::test::ScriptedServer;

uint32_t Now();

struct Keys {
    oracle::Random random{2718};
    oracle::KeyPair verifier = oracle::MakeKeyPair(random);
    oracle::KeyPair server = oracle::MakeKeyPair(random); // the key block's one key
    oracle::KeyPair user = oracle::MakeKeyPair(random);
    oracle::KeyPair proxy = oracle::MakeKeyPair(random);
    oracle::KeyPair stranger = oracle::MakeKeyPair(random);
    std::mutex lock; // the oracle's generator is not shared between threads
};
Keys& TheKeys();

Bytes Signed(const Bytes& data, const oracle::KeyPair& signer);
Bytes KeyBlockBytes();
// Certificates of a public key, signed by the key block's key unless said otherwise.
Bytes FirstFormCertificate(const oracle::KeyPair& subject, uint32_t expire,
                           const oracle::KeyPair* signer = nullptr);
Bytes SecondFormCertificate(const oracle::KeyPair& subject, uint32_t expire,
                            const oracle::KeyPair* signer = nullptr);
// The user's login result: both certificates (the second optional), key block, key.
VYKAPI::AuthPeerDataPtr MakePeerData(uint32_t expire, bool withSecondForm = true);

// ElGamal with the oracle, under the keys' lock.
Bytes EncryptTo(const oracle::KeyPair& key, const Bytes& plain);
bool DecryptWith(const oracle::KeyPair& key, const Bytes& cipher, Bytes& plain);

// A database proxy behind peer authentication (service 203), over ScriptedServer.
class PeerAuthProxy {
public:
    enum class Tamper { None, PlainInjected, OutOfSequence, OtherSession };
    struct Behaviour {
        // Completion statuses for the next exchanges, one per exchange, before the
        // challenges (for example -19: certificate refused).
        std::vector<int16_t> refusals;
        size_t secretLength = 16;
        // The certificate sent in challenge 1 (second form unless the client sent the
        // first); empty: a valid one of the proxy's key.
        Bytes proxyCertificate;
        bool wrongEcho = false;
        // Applied to the first reply of every connection.
        Tamper tamper = Tamper::None;
        // The plain reply bodies to one plain request body.
        std::function<std::vector<Bytes>(const Bytes&)> answer;
    };

    explicit PeerAuthProxy(Behaviour behaviour);
    std::string Address() const { return mServer.Address(); }
    int Accepted() const { return mServer.Accepted(); }
    int Exchanges() const { return mExchanges.load(); }
    // Connections that came with a session of an earlier one.
    int Resumed() const { return mResumed.load(); }
    // Forgets every session, as after the server's idle limit.
    void ForgetSessions();
    std::vector<Bytes> PlainRequests();
    std::vector<Bytes> AuthRequests();
    // Something the client sent that the proxy could not accept.
    std::vector<std::string> Errors();

private:
    struct Session {
        int mode = 0;
        uint16_t id = 0;
        Bytes key;
        uint16_t receiveSequence = 0;
        uint16_t sendSequence = 0;
    };
    void Serve(ScriptedServer::Connection& connection, const std::atomic<bool>& stopping);
    bool Exchange(ScriptedServer::Connection& connection, const Bytes& request, Session& session);
    bool Open(Session& session, const Bytes& body, Bytes& plain);
    Bytes Seal(Session& session, const Bytes& body, Tamper tamper);
    void Error(const std::string& what);

    Behaviour mBehaviour;
    std::mutex mMutex;
    std::map<uint16_t, Session> mSessions;
    uint16_t mNextSessionId = 0x0100;
    std::vector<Bytes> mPlainRequests;
    std::vector<Bytes> mAuthRequests;
    std::vector<std::string> mErrors;
    std::atomic<int> mExchanges{0};
    std::atomic<int> mResumed{0};
    ScriptedServer mServer; // last: its threads stop before the state above goes
};

// A database-proxy reply part: small header, status, text, flags, data.
Bytes ProxyReply(int16_t status, const std::string& text, uint8_t flags, const Bytes& data);

} // namespace peertest
