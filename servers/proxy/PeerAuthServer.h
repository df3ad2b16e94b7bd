#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VYKAPI/auth/AuthCertificateBase.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/protocol/PeerAuthProtocol.h"
#include "servers/keys/BlockKeyVerifier.h"
#include "servers/loop/Service.h"
#include "servers/proxy/ClientKeyCipher.h"
#include "servers/proxy/PeerSession.h"
#include "servers/proxy/ProxyIdentity.h"
#include "servers/proxy/SessionTable.h"

namespace vykd {

// The server end of one peer authentication (service 203) on one connection:
//   50 authentication request (the client's certificate)
//   51 challenge 1 (a fresh server secret encrypted to the client, the proxy's certificate)
//   52 challenge 2 (the server secret and a client secret, encrypted to the proxy)
//   53 completion (the client secret echoed, encrypted to the client; a refusal carries a
//      negative status and a text instead)
// Every step does public-key work, so it runs on a worker thread, never on the loop.
class PeerAuthServer {
public:
    // The exchange's service and message types are the library's, shared with the client.
    static constexpr uint32_t kServiceType = VYKAPI::PeerAuthProtocol::kServiceType;
    static constexpr uint32_t kAuthRequest = VYKAPI::PeerAuthProtocol::kAuthRequest;
    static constexpr uint32_t kChallenge1 = VYKAPI::PeerAuthProtocol::kChallenge1;
    static constexpr uint32_t kChallenge2 = VYKAPI::PeerAuthProtocol::kChallenge2;
    static constexpr uint32_t kCompletion = VYKAPI::PeerAuthProtocol::kComplete;
    // Server secrets are 16 bytes: a Blowfish key of 128 bits.
    static constexpr size_t kServerSecretBytes = 16;
    static constexpr size_t kClientSecretBytes = VYKAPI::PeerAuthProtocol::kClientSecretBytes;

    struct Result {
        // 0, or the WS_PeerAuthServer_ status that says what was wrong (for the log).
        int32_t status = 0;
        // The frame to answer with: challenge 1, the completion, or a refusal.
        std::optional<Frame> reply;
        // The exchange failed: send the reply, then close.
        bool close = false;
        // The exchange is complete.
        bool authenticated = false;
    };

    // verifier (optional) checks client certificates in place of the identity's key block.
    PeerAuthServer(const ProxyIdentity& identity, SessionTable* sessions, uint8_t lengthFieldSize,
                   const BlockKeyVerifier* verifier = nullptr);

    // True when a body is a message of this service (the wide header 203).
    static bool IsPeerAuthMessage(const std::vector<uint8_t>& body);

    // nowMs: the wall clock in milliseconds since 1970 (certificates expire by it).
    Result HandleMessage(const uint8_t* data, size_t size, uint64_t nowMs);

    // After a completion: the client's auth type (1, 2 or 3), its certificate and the
    // session (null for auth type 3).
    int AuthType() const { return mAuthType; }
    const VYKAPI::AuthCertificateBase* ClientCertificate() const {
        return mClientCertificate.get();
    }
    uint32_t UserId() const { return mClientCertificate ? mClientCertificate->GetUserId() : 0; }
    const std::shared_ptr<PeerSession>& Session() const { return mSession; }

private:
    enum class State { AwaitingRequest, AwaitingChallenge2, Complete };

    Result OnAuthRequest(VYKAPI::ReadBuffer& reader, uint64_t nowMs);
    Result OnChallenge2(VYKAPI::ReadBuffer& reader, uint64_t nowMs);
    // Refusal: a completion with a negative status and one text; the connection closes.
    Result Refuse(int32_t status, int16_t serverStatus, const std::string& text) const;
    bool UnpackClientCertificate(const uint8_t* bytes, uint16_t length, int32_t& status);

    const ProxyIdentity& mIdentity;
    SessionTable* mSessions;
    const BlockKeyVerifier* mVerifier;
    uint8_t mLengthFieldSize;
    State mState = State::AwaitingRequest;
    int mAuthType = 0;
    bool mSecondForm = false;
    VYKAPI::SmartPtr<VYKAPI::AuthCertificateBase> mClientCertificate;
    std::shared_ptr<const ClientKeyCipher> mClientKey;
    std::vector<uint8_t> mServerSecret;
    std::shared_ptr<PeerSession> mSession;
};

} // namespace vykd
