#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/ByteString.h"
#include "VYKAPI/protocol/LoginProtocol.h"
#include "VYKAPI/requests/ServerRequestOp.h"

namespace VYKAPI {

// The login: fetches a certificate for the context's user from one authentication
// server after another. Per server: [key block request -> key block reply] -> login
// request -> (login challenge -> challenge answer)* -> login reply. On success the
// context's peer data holds both certificates, the key block and the private key.
class GetCertOp : public ServerRequestOp {
public:
    // The login's wire values, under the names the operation has always had.
    using MessageType = LoginProtocol::MessageType;
    using enum LoginProtocol::MessageType;
    using RecordKind = LoginProtocol::RecordKind;
    using enum LoginProtocol::RecordKind;
    enum Mode : int {
        kModeNoLoginSent = 1,
        kModeLoginSent = 2,
    };
    static constexpr uint32_t kLoginKind = LoginProtocol::kLoginKind;
    static constexpr size_t kSessionKeyBytes = LoginProtocol::kSessionKeyBytes;
    static constexpr size_t kChallengeBytes = LoginProtocol::kChallengeBytes;
    static constexpr int16_t kTryAnotherServer = LoginProtocol::kTryAnotherServer;

    explicit GetCertOp(AuthContext* context);
    ~GetCertOp() override;

    void RunHook() override;
    void CleanupHook() override;
    StatusCode GetNextRequest() override;
    StatusCode CheckResponse() override;
    void ResetForServer() override;

    // The peer data built by a successful login; null otherwise.
    AuthPeerDataPtr GetResult();
    const AuthContextPtr& GetContext() const { return mContext; }
    int GetMode() const { return mMode; }

private:
    StatusCode BuildLoginRequest();
    StatusCode BuildChallengeAnswer();
    StatusCode HandleKeyBlockReply(ReadBuffer& reader);
    StatusCode HandleChallenge(ReadBuffer& reader);
    StatusCode HandleLoginReply(ReadBuffer& reader);
    StatusCode HandleEncryptedPart(ReadBuffer& reader, ElGamal& privateKey);
    // Records the status for this server and abandons it.
    StatusCode TryNext(StatusCode status);

protected:
    // The state of the current attempt (protected for tests that drive CheckResponse).
    AuthContextPtr mContext;
    Blowfish mSessionKey;
    SmartPtr<AuthPubKeyBlock> mKeyBlock;
    AuthPeerDataPtr mResult;
    ByteString mChallenge;
    // Never set by this system's callers; a server could hand one out.
    std::u16string mReplacementPassword;
    int mMode = kModeNoLoginSent;
};

} // namespace VYKAPI
