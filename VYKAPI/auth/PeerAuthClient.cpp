/*
 * Runs the client's side of a mutual authentication: it builds the request, answers the server's
 * challenge and checks the completion. Each side proves that it holds its private key by
 * decrypting a secret and returning it, and the server's secret then becomes the session key.
 * BuildAuthRequest must come first, because it stores the peer data, auth type and prefix size
 * that the later steps use. HandleMessage takes each reply, and mState keeps a completion from
 * counting before the challenge was answered.
 */
#include "VYKAPI/auth/PeerAuthClient.h"

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/crypto/ElGamal.h"

namespace VYKAPI {

namespace {

constexpr uint8_t kPrefixWidth = 2;
constexpr int kAuthTypeReusable = 1;
constexpr int kAuthTypeAuthenticateOnly = 3;

} // namespace

PeerAuthClient::PeerAuthClient(bool sendSecondFormCertificate)
    : mSendSecondForm(sendSecondFormCertificate) {}

void PeerAuthClient::StartFrame(WriteBuffer& frame, uint32_t messageType) const {
    frame.AppendLong(kServiceType);
    frame.AppendLong(messageType);
}

SmartPtr<ByteBuffer> PeerAuthClient::BuildAuthRequest(AuthPeerData* peerData, int authType,
                                                      uint8_t lengthFieldSize) {
    mPeerData = peerData;
    mAuthType = authType;
    mLengthFieldSize = lengthFieldSize;
    // Dropping the old session and resetting the state lets the same object begin another
    // handshake.
    mSession = nullptr;
    mState = kRequestBuilt;

    WriteBuffer frame(mLengthFieldSize, true);
    StartFrame(frame, kAuthRequest);
    const bool reusable = authType == kAuthTypeReusable;
    const bool encrypted = authType == kAuthTypeReusable || authType == 2;
    // The three fields follow the auth type: type 1 writes 2, 1, 0; type 2 writes 1, 1, 1; type 3
    // writes 1, 0, 1.
    frame.AppendByte(reusable ? 2 : 1);
    frame.AppendByte(encrypted ? 1 : 0);
    frame.AppendShort(reusable ? 0 : 1);
    AuthCertificateBase* certificate = nullptr;
    if (mSendSecondForm && peerData && peerData->GetCertificate2()) {
        certificate = peerData->GetCertificate2();
    } else {
        // The fallback is remembered, because HandleChallenge1 parses the server's certificate in
        // the form we sent. It also holds for later requests from this object.
        mSendSecondForm = false;
        certificate = peerData ? peerData->GetCertificate().get() : nullptr;
    }
    frame.AppendBuffer(certificate ? certificate->GetRaw().get() : nullptr, kPrefixWidth);
    return frame.ToByteBuffer(true);
}

StatusCode PeerAuthClient::HandleMessage(const uint8_t* bytes, uint32_t length) {
    // After each message mOutgoing is set only if that message called for an answer.
    mOutgoing = nullptr;
    try {
        ReadBuffer reader(bytes, length);
        if (reader.ReadLong() != kServiceType) {
            return WS_PeerAuthClient_InvalidServiceType;
        }
        switch (reader.ReadLong()) {
        case kComplete:
            return HandleComplete(reader);
        case kChallenge1:
            return HandleChallenge1(reader);
        default:
            return WS_PeerAuthClient_InvalidMessage;
        }
    } catch (const ReadBufferException&) {
        return WS_PeerAuthClient_MsgUnpackFailure;
    }
}

StatusCode PeerAuthClient::HandleChallenge1(ReadBuffer& reader) {
    // Once challenge 2 has been started, a further challenge is refused, so the secrets cannot be
    // replaced halfway through.
    if (mState != kRequestBuilt) {
        return WS_PeerAuthClient_UnexpectedChallenge;
    }
    const uint32_t cipherLength = reader.ReadLength(kPrefixWidth);
    const uint8_t* ciphertext = reader.ReadBytes(cipherLength);
    if (!mPeerData) {
        return WS_PeerAuthClient_Challenge1DecryptFailure;
    }
    SmartPtr<ByteBuffer> plain = mPeerData->GetPrivateKey().decrypt(ciphertext, cipherLength);
    if (!plain) {
        return WS_PeerAuthClient_Challenge1DecryptFailure;
    }
    ReadBuffer secret(*plain);
    // Tested before the length is read, so a short secret gets its own status, and the subtraction
    // below cannot wrap. An 18-byte plaintext allows a secret of at most 16 bytes.
    if (plain->GetSize() < 2) {
        return WS_PeerAuthClient_Challenge1InvalidSecretLen;
    }
    const uint16_t secretLength = secret.ReadShort();
    if (secretLength > plain->GetSize() - 2) {
        return WS_PeerAuthClient_Challenge1InvalidSecretLen;
    }
    // A new secret for each challenge, so an echo from an earlier handshake does not match.
    mClientSecret.createRandomKey(kClientSecretBytes);
    // The server chooses the length of its secret, so setKey may refuse it. The key is kept for
    // the answer and for the session.
    if (!mServerSecret.setKey(secret.ReadBytes(secretLength), secretLength)) {
        return WS_PeerAuthClient_Challenge1InvalidSecretKey;
    }

    const uint32_t certificateLength = reader.ReadLength(kPrefixWidth);
    const uint8_t* certificateBytes = reader.ReadBytes(certificateLength);
    SmartPtr<AuthCertificateBase> certificate;
    if (mSendSecondForm) {
        certificate = new Auth2Certificate(certificateBytes, certificateLength);
    } else {
        certificate = new AuthCertificate(certificateBytes, certificateLength);
    }
    // Unpacking precedes the signature check, because the key block refuses a certificate that is
    // not valid.
    if (!certificate->Unpack()) {
        return WS_PeerAuthClient_Challenge1CertificateUnpackFailure;
    }
    // The certificate must come from our own service; an expired one (on the clock of
    // the server that logged us in) is refused like a forged one, so that a proxy key
    // that has leaked after its certificate ran out cannot impersonate the proxy.
    if (!mPeerData->VerifyWithKeyBlock(certificate) ||
        certificate->IsExpired(mPeerData->GetClockOffset())) {
        return WS_PeerAuthClient_Challenge1CertificateVerifyFailure;
    }
    mServerCertificate = certificate;
    return BuildChallenge2();
}

StatusCode PeerAuthClient::BuildChallenge2() {
    mState = kChallenge2Built;
    const ByteString& serverSecret = mServerSecret.getKey();
    const ByteString& clientSecret = mClientSecret.getKey();
    WriteBuffer plain;
    // Only the server's secret carries a length; ours takes the rest. A 16-byte server secret
    // therefore puts our secret at offset 18.
    plain.AppendShort(static_cast<uint16_t>(serverSecret.size()));
    plain.AppendBytes(serverSecret.data(), static_cast<uint32_t>(serverSecret.size()));
    plain.AppendBytes(clientSecret.data(), static_cast<uint32_t>(clientSecret.size()));

    // The certificate's key is shared with whoever else holds the certificate; our
    // copy draws its own random exponents.
    ElGamal serverKey = mServerCertificate->GetPublicKey();
    serverKey.renewGenerator();
    SmartPtr<ByteBuffer> ciphertext = serverKey.encrypt(plain.GetData(), plain.GetLength());
    if (!ciphertext || ciphertext->GetSize() > 0x7FFF) {
        return WS_PeerAuthClient_Challenge2EncryptFailure;
    }
    WriteBuffer frame(mLengthFieldSize, true);
    StartFrame(frame, kChallenge2);
    frame.AppendBuffer(ciphertext, kPrefixWidth);
    mOutgoing = frame.ToByteBuffer(true);
    return WS_Success;
}

StatusCode PeerAuthClient::HandleComplete(ReadBuffer& reader) {
    const int16_t status = static_cast<int16_t>(reader.ReadShort());
    if (status < 0) {
        const uint16_t count = reader.ReadShort();
        // The texts are read only to step through them. If the message ends early, the caller gets
        // the unpack failure instead of the server's status.
        for (uint16_t i = 0; i < count; ++i) {
            reader.ReadBytes(reader.ReadLength(kPrefixWidth));
        }
        return static_cast<StatusCode>(status);
    }
    const uint32_t cipherLength = reader.ReadLength(kPrefixWidth);
    const uint8_t* ciphertext = reader.ReadBytes(cipherLength);
    SmartPtr<ByteBuffer> plain =
        mPeerData ? mPeerData->GetPrivateKey().decrypt(ciphertext, cipherLength) : nullptr;
    if (!plain) {
        return WS_PeerAuthClient_CompleteDecryptFailure;
    }
    if (plain->GetSize() < 2) {
        return WS_PeerAuthClient_CompleteInvalidSecretLen;
    }
    // Only the server that read challenge 2 can echo our secret. Before challenge 2
    // there is no secret to echo, and a completion then would authenticate a server
    // whose certificate was never checked.
    if (mState != kChallenge2Built) {
        return WS_PeerAuthClient_CompleteInvalidSecretKey;
    }
    ReadBuffer echo(*plain);
    const uint16_t echoLength = echo.ReadShort();
    const ByteString& clientSecret = mClientSecret.getKey();
    // The order matters: the first test keeps the read inside the plaintext, and the second makes
    // both ranges equally long before they are compared.
    if (echoLength > plain->GetSize() - 2 || echoLength != clientSecret.size() ||
        !std::equal(clientSecret.begin(), clientSecret.end(), echo.ReadBytes(echoLength))) {
        return WS_PeerAuthClient_CompleteInvalidSecretKey;
    }
    // The session id stands in plain after the ciphertext and is read only for the reusable type;
    // the others use 0.
    const uint16_t sessionId = mAuthType == kAuthTypeReusable ? reader.ReadShort() : 0;
    if (mAuthType != kAuthTypeAuthenticateOnly) {
        // The session is keyed with the server's secret, while ours served only as proof. It
        // frames with the same prefix size as the handshake. Type 3 only authenticates and leaves
        // mSession null.
        mSession = new AuthSession(mAuthType, sessionId, mServerSecret, mLengthFieldSize);
    }
    return WS_Success;
}

} // namespace VYKAPI
