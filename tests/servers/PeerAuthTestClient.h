#pragma once

// The client end of the peer authentication and of the encrypted session, written for
// the tests from the protocol, with GMP for the public-key side: an independent peer
// for the daemon's server end.

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/crypto/Blowfish.h"
#include "tests/crypto/GmpOracle.h"

namespace testpki {

using oracle::Bytes;

// [4-byte length counting itself][body]
Bytes FrameOf(const Bytes& body);
// The body of a frame with a 4-byte length field (checked).
Bytes BodyOf(const Bytes& frame);

class PeerAuthTestClient {
public:
    // authType 1 (reusable session), 2 (session per connection) or 3 (no encryption).
    PeerAuthTestClient(const oracle::KeyPair& clientKey, Bytes certificate, int authType,
                       const oracle::KeyPair& proxyKey);

    Bytes AuthRequest() const;
    // Empty on success (challenge2 then holds the frame to send), else what was wrong.
    std::string OnChallenge1(const Bytes& body, Bytes& challenge2);
    // Empty when the completion was read: status is the server's, and on 0 the client
    // secret checked and the session set up. Else what was wrong.
    std::string OnCompletion(const Bytes& body, int16_t& status, std::vector<std::string>& texts);

    // The session: frames as the client library builds and reads them.
    Bytes Seal(const Bytes& body);
    // False when the reply is not an encrypted frame of this session in sequence.
    bool Open(const Bytes& body, Bytes& plain);

    const Bytes& ProxyCertificate() const { return mProxyCertificate; }
    const Bytes& ServerSecret() const { return mServerSecret; }
    uint16_t SessionId() const { return mSessionId; }
    void SetSessionId(uint16_t id) { mSessionId = id; }
    uint16_t sendSequence = 0;
    uint16_t receiveSequence = 0;

private:
    const oracle::KeyPair& mClientKey;
    Bytes mCertificate;
    int mAuthType;
    const oracle::KeyPair& mProxyKey;
    Bytes mServerSecret;
    Bytes mClientSecret;
    Bytes mProxyCertificate;
    uint16_t mSessionId = 0;
    VYKAPI::Blowfish mCipher;
};

// Small-header database-proxy request body: [5][14][message type][sub-type][data].
Bytes ProxyRequest(uint16_t messageType, uint16_t subType, const Bytes& data = {});

// A database-proxy reply part, read field by field.
struct ProxyReply {
    bool ok = false; // the part was readable
    uint8_t headerType = 0;
    uint16_t serviceType = 0, messageType = 0, subType = 0;
    int16_t status = 0;
    std::string text;
    uint8_t flags = 0;
    Bytes data;
};
ProxyReply ReadProxyReply(const Bytes& body);

} // namespace testpki
