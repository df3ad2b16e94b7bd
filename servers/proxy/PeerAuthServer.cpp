#include "servers/proxy/PeerAuthServer.h"

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/platform/SecureRandom.h"

namespace vykd {

using namespace VYKAPI;

namespace {

// Statuses of the completion that a client acts on: an invalid request or an expired
// certificate make it fetch a new certificate and try once more.
constexpr int16_t kInvalidParameters = WS_CommServ_InvalidParameters;
constexpr int16_t kDecryptionFailed = WS_CommServ_DecryptionFailed;
constexpr int16_t kInvalidMessage = WS_CommServ_InvalidMessage;
constexpr int16_t kBadPeerCertificate = WS_CommServ_BadPeerCertificate;
constexpr int16_t kExpiredPeerCertificate = WS_CommServ_ExpiredPeerCertificate;
constexpr int16_t kResourcesLow = WS_CommServ_ResourcesLow;

Frame ToFrame(WriteBuffer& buffer) {
    SmartPtr<ByteBuffer> bytes = buffer.ToByteBuffer(true);
    return Frame(bytes->GetData(), bytes->GetData() + bytes->GetSize());
}

} // namespace

PeerAuthServer::PeerAuthServer(const ProxyIdentity& identity, SessionTable* sessions,
                               uint8_t lengthFieldSize, const BlockKeyVerifier* verifier)
    : mIdentity(identity), mSessions(sessions), mVerifier(verifier),
      mLengthFieldSize(lengthFieldSize) {}

bool PeerAuthServer::IsPeerAuthMessage(const std::vector<uint8_t>& body) {
    return body.size() >= 4 && body[0] == (kServiceType & 0xFF) && body[1] == 0 && body[2] == 0 &&
           body[3] == 0;
}

PeerAuthServer::Result PeerAuthServer::HandleMessage(const uint8_t* data, size_t size,
                                                     uint64_t nowMs) {
    try {
        ReadBuffer reader(data, static_cast<uint32_t>(size));
        uint32_t serviceType = reader.ReadLong();
        if (serviceType != kServiceType) {
            return Refuse(WS_PeerAuthServer_InvalidServiceType, kInvalidMessage,
                          "not a peer-authentication message");
        }
        uint32_t messageType = reader.ReadLong();
        if (messageType == kAuthRequest) {
            if (mState != State::AwaitingRequest) {
                return Refuse(WS_PeerAuthServer_UnexpectedRequest, kInvalidMessage,
                              "authentication request out of turn");
            }
            return OnAuthRequest(reader, nowMs);
        }
        if (messageType == kChallenge2) {
            if (mState != State::AwaitingChallenge2) {
                return Refuse(WS_PeerAuthServer_UnexpectedChallenge, kInvalidMessage,
                              "challenge out of turn");
            }
            return OnChallenge2(reader, nowMs);
        }
        return Refuse(WS_PeerAuthServer_InvalidMessage, kInvalidMessage,
                      "unknown peer-authentication message " + std::to_string(messageType));
    } catch (const ReadBufferException&) {
        return Refuse(WS_PeerAuthServer_MsgUnpackFailure, kInvalidParameters,
                      "peer-authentication message too short");
    }
}

bool PeerAuthServer::UnpackClientCertificate(const uint8_t* bytes, uint16_t length,
                                             int32_t& status) {
    // Nothing on the wire says which form was sent: the form whose parse verifies with
    // a key of the block is the one. The second form is tried first, as clients send it
    // whenever they have it.
    SmartPtr<AuthCertificateBase> second = MakeRef<Auth2Certificate>(bytes, length);
    SmartPtr<AuthCertificateBase> first = MakeRef<AuthCertificate>(bytes, length);
    bool anyUnpacked = false;
    for (auto [candidate, isSecond] : {std::pair{second, true}, std::pair{first, false}}) {
        if (!candidate->Unpack()) {
            continue;
        }
        anyUnpacked = true;
        if (mVerifier ? mVerifier->VerifyCertificate(candidate.get())
                      : mIdentity.keyBlock->VerifyCertificate(candidate.get())) {
            mClientCertificate = candidate;
            mSecondForm = isSecond;
            return true;
        }
    }
    status = anyUnpacked ? WS_PeerAuthServer_FailedToVerifyClientCertificate
                         : WS_PeerAuthServer_InvalidClientCertificate;
    return false;
}

PeerAuthServer::Result PeerAuthServer::OnAuthRequest(ReadBuffer& reader, uint64_t nowMs) {
    uint8_t authMode = reader.ReadByte();
    uint8_t encryptType = reader.ReadByte();
    reader.ReadShort(); // 0 for reusable sessions, else 1; the mode already says so
    uint16_t certificateLength = static_cast<uint16_t>(reader.ReadLength(2));
    const uint8_t* certificateBytes = reader.ReadBytes(certificateLength);

    if (authMode != 1 && authMode != 2) {
        return Refuse(WS_PeerAuthServer_InvalidAuthMode, kInvalidParameters,
                      "unknown authentication mode " + std::to_string(authMode));
    }
    if (encryptType > 1 || (authMode == 2 && encryptType != 1)) {
        return Refuse(WS_PeerAuthServer_InvalidEncryptType, kInvalidParameters,
                      "unknown encryption type " + std::to_string(encryptType));
    }
    mAuthType = authMode == 2 ? 1 : (encryptType == 1 ? 2 : 3);

    int32_t status = 0;
    if (!UnpackClientCertificate(certificateBytes, certificateLength, status)) {
        return Refuse(status, kBadPeerCertificate, "certificate not accepted");
    }
    // Judged on this server's clock: the certificate's own times come from the
    // authentication servers, which share it.
    if (static_cast<uint64_t>(mClientCertificate->GetExpireTime()) * 1000 <= nowMs) {
        return Refuse(WS_PeerAuthServer_ExpiredClientCertificate, kExpiredPeerCertificate,
                      "certificate expired");
    }

    mServerSecret.assign(kServerSecretBytes, 0);
    if (!SecureRandom::Fill(mServerSecret.data(), mServerSecret.size())) {
        return Refuse(WS_PeerAuthServer_FailedToEncryptWithClientPubKey, kResourcesLow,
                      "no random numbers");
    }
    WriteBuffer secret;
    secret.AppendShort(static_cast<uint16_t>(mServerSecret.size()));
    secret.AppendBytes(mServerSecret.data(), static_cast<uint32_t>(mServerSecret.size()));
    mClientKey = std::make_shared<const ClientKeyCipher>(mClientCertificate->GetPublicKey());
    Bytes cipher;
    if (!mClientKey->Encrypt(secret.GetData(), secret.GetLength(), cipher) ||
        cipher.size() > 0xFFFF) {
        return Refuse(WS_PeerAuthServer_FailedToEncryptWithClientPubKey, kBadPeerCertificate,
                      "cannot encrypt to the certificate's key");
    }

    const std::vector<uint8_t>& own = mSecondForm ? mIdentity.certificate2 : mIdentity.certificate;
    WriteBuffer reply(mLengthFieldSize, true);
    MsgHeader::AppendWide(reply, kServiceType, kChallenge1);
    reply.AppendLength(static_cast<uint32_t>(cipher.size()), 2);
    reply.AppendBytes(cipher.data(), static_cast<uint32_t>(cipher.size()));
    reply.AppendLength(static_cast<uint32_t>(own.size()), 2);
    reply.AppendBytes(own.data(), static_cast<uint32_t>(own.size()));
    mState = State::AwaitingChallenge2;
    Result result;
    result.reply = ToFrame(reply);
    return result;
}

PeerAuthServer::Result PeerAuthServer::OnChallenge2(ReadBuffer& reader, uint64_t nowMs) {
    uint16_t cipherLength = static_cast<uint16_t>(reader.ReadLength(2));
    const uint8_t* cipher = reader.ReadBytes(cipherLength);
    Bytes plain;
    if (!mIdentity.privateKey.Decrypt(cipher, cipherLength, plain)) {
        return Refuse(WS_PeerAuthServer_FailedToDecryptWithPrivateKey, kDecryptionFailed,
                      "challenge does not decrypt");
    }
    ReadBuffer secrets(plain.data(), static_cast<uint32_t>(plain.size()));
    std::vector<uint8_t> clientSecret;
    try {
        uint16_t length = secrets.ReadShort();
        const uint8_t* serverSecret = secrets.ReadBytes(length);
        if (length != mServerSecret.size() ||
            !std::equal(mServerSecret.begin(), mServerSecret.end(), serverSecret)) {
            return Refuse(WS_PeerAuthServer_InvalidSecretA, kDecryptionFailed,
                          "server secret not returned");
        }
        const uint8_t* client = secrets.ReadBytes(kClientSecretBytes);
        clientSecret.assign(client, client + kClientSecretBytes);
    } catch (const ReadBufferException&) {
        return Refuse(WS_PeerAuthServer_InvalidSecretB, kDecryptionFailed, "client secret missing");
    }

    uint16_t sessionId = 0;
    if (mAuthType == 1) {
        sessionId = mSessions ? mSessions->Reserve(nowMs, UserId()) : 0;
        if (sessionId == 0) {
            return Refuse(WS_PeerAuthServer_NotStarted, kResourcesLow, "no free session");
        }
    }
    WriteBuffer echo;
    echo.AppendShort(static_cast<uint16_t>(clientSecret.size()));
    echo.AppendBytes(clientSecret.data(), static_cast<uint32_t>(clientSecret.size()));
    Bytes sealed;
    if (!mClientKey->Encrypt(echo.GetData(), echo.GetLength(), sealed) || sealed.size() > 0xFFFF) {
        return Refuse(WS_PeerAuthServer_FailedToEncryptWithClientPubKey, kBadPeerCertificate,
                      "cannot encrypt to the certificate's key");
    }
    WriteBuffer reply(mLengthFieldSize, true);
    MsgHeader::AppendWide(reply, kServiceType, kCompletion);
    reply.AppendShort(0);
    reply.AppendLength(static_cast<uint32_t>(sealed.size()), 2);
    reply.AppendBytes(sealed.data(), static_cast<uint32_t>(sealed.size()));
    if (mAuthType == 1) {
        reply.AppendShort(sessionId);
    }
    if (mAuthType != 3) {
        mSession = std::make_shared<PeerSession>(mAuthType, sessionId, mServerSecret.data(),
                                                 mServerSecret.size(), mLengthFieldSize, nowMs);
        mSession->SetUserId(UserId());
        if (mAuthType == 1) {
            mSessions->Store(mSession);
        }
    }
    mState = State::Complete;
    Result result;
    result.reply = ToFrame(reply);
    result.authenticated = true;
    return result;
}

PeerAuthServer::Result PeerAuthServer::Refuse(int32_t status, int16_t serverStatus,
                                              const std::string& text) const {
    WriteBuffer reply(mLengthFieldSize, true);
    MsgHeader::AppendWide(reply, kServiceType, kCompletion);
    reply.AppendShort(static_cast<uint16_t>(serverStatus));
    reply.AppendShort(1);
    reply.AppendString(text, 2);
    Result result;
    result.status = status;
    result.reply = ToFrame(reply);
    result.close = true;
    return result;
}

} // namespace vykd
