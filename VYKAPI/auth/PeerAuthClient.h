#pragma once

#include <cstdint>

#include "VYKAPI/auth/AuthCertificateBase.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/auth/AuthSession.h"
#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/protocol/PeerAuthProtocol.h"

namespace VYKAPI {

// The client side of one peer-authentication exchange (service 203): the
// authentication request with our certificate; challenge 1 with the server's secret,
// encrypted to our key, and the server's certificate, checked against our key block;
// challenge 2 with both secrets, encrypted to the server's key; and the completion,
// which must echo our secret. A successful completion leaves the session.
class PeerAuthClient {
public:
    static constexpr uint32_t kServiceType = PeerAuthProtocol::kServiceType;
    using MessageType = PeerAuthProtocol::MessageType;
    using enum PeerAuthProtocol::MessageType;
    enum State : int {
        kIdle = 0,
        kRequestBuilt = 1,
        kChallenge2Built = 2,
    };
    static constexpr size_t kClientSecretBytes = PeerAuthProtocol::kClientSecretBytes;

    explicit PeerAuthClient(bool sendSecondFormCertificate = true);

    // Stores the three values and builds the authentication request (state 1).
    SmartPtr<ByteBuffer> BuildAuthRequest(AuthPeerData* peerData, int authType,
                                          uint8_t lengthFieldSize);
    // Judges a message of the server; the frame to answer with, if any, is left in
    // GetOutgoing (cleared first).
    StatusCode HandleMessage(const uint8_t* bytes, uint32_t length);
    void ResetExchange() { mState = kIdle; }

    const SmartPtr<ByteBuffer>& GetOutgoing() const { return mOutgoing; }
    const AuthSessionPtr& GetSession() const { return mSession; }
    int GetState() const { return mState; }
    bool GetSendSecondFormCertificate() const { return mSendSecondForm; }
    const SmartPtr<AuthCertificateBase>& GetServerCertificate() const { return mServerCertificate; }

private:
    StatusCode HandleChallenge1(ReadBuffer& reader);
    StatusCode BuildChallenge2();
    StatusCode HandleComplete(ReadBuffer& reader);
    // A frame of this service with the socket's length field: header filled in.
    void StartFrame(class WriteBuffer& frame, uint32_t messageType) const;

    AuthPeerDataPtr mPeerData;
    int mAuthType = 0;
    Blowfish mClientSecret;
    Blowfish mServerSecret;
    uint8_t mLengthFieldSize = 4;
    bool mSendSecondForm;
    SmartPtr<AuthCertificateBase> mServerCertificate;
    AuthSessionPtr mSession;
    int mState = kIdle;
    SmartPtr<ByteBuffer> mOutgoing;
};

} // namespace VYKAPI
