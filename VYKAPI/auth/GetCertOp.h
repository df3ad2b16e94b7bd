#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/ByteString.h"
#include "VYKAPI/requests/ServerRequestOp.h"

namespace VYKAPI {

// The login: fetches a certificate for the context's user from one authentication
// server after another. Per server: [key block request -> key block reply] -> login
// request -> (login challenge -> challenge answer)* -> login reply. On success the
// context's peer data holds both certificates, the key block and the private key.
class GetCertOp : public ServerRequestOp {
public:
    enum MessageType : uint16_t {
        kKeyBlockRequest = 1,
        kKeyBlockReply = 2,
        kLoginRequest = 3,
        kLoginChallenge = 4,
        kChallengeAnswer = 5,
        kLoginReply = 6,
    };
    enum Mode : int {
        kModeNoLoginSent = 1,
        kModeLoginSent = 2,
    };
    // Record kinds of the login reply, in plain and in its encrypted part.
    enum RecordKind : uint8_t {
        kCertificateRecord = 1,
        kPrivateKeyRecord = 2,
        kKeyBlockRecord = 3,
        kSecretConfirmRecord = 4,
        kCertificate2Record = 6,
    };
    static constexpr uint32_t kLoginKind = 14;
    static constexpr size_t kSessionKeyBytes = 8;
    static constexpr size_t kChallengeBytes = 16;
    // The server's verdict that asks for another server.
    static constexpr int16_t kTryAnotherServer = -1;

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
