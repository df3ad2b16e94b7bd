#include "VYKAPI/auth/GetCertOp.h"

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/SecureWipe.h"
#include "VYKAPI/platform/SystemTime.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace VYKAPI {

namespace {

StatusCode ServerStatus(int16_t status) {
    // Widening keeps the sign: a wire value of 0xFFFF arrives here as -1 and stays -1, not 65535.
    return static_cast<StatusCode>(static_cast<int32_t>(status));
}

// Positive when the server is ahead: server 1000 and local 940 give 60. The 64-bit step lets a
// server that is behind give a negative offset instead of an unsigned wrap.
int32_t ClockOffset(uint32_t serverTime) {
    return static_cast<int32_t>(static_cast<int64_t>(serverTime) - GetUnixTime());
}

} // namespace

GetCertOp::GetCertOp(AuthContext* context)
    : ServerRequestOp(context ? context->GetServers().get() : nullptr), mContext(context) {
    SetLengthFieldSize(4);
}

GetCertOp::~GetCertOp() {
    SecureWipe(mReplacementPassword);
}

AuthPeerDataPtr GetCertOp::GetResult() {
    AutoCrit lock(mLock);
    return mResult;
}

void GetCertOp::RunHook() {
    {
        AutoCrit lock(mLock);
        // A run that fails must not leave the result of an earlier run behind.
        mResult = nullptr;
    }
    // Without the verifier key no key block could be checked, so the login ends before a server is
    // asked.
    if (!VerifierKey::IsValid()) {
        Finish(WS_GetCert_NeedVerifierKey);
        return;
    }
    if (!mContext) {
        Finish(WS_ServerReq_NeedAuthContext);
        return;
    }
    // Starting from the context's block lets GetNextRequest go straight to the login request when
    // that block is valid.
    mKeyBlock = mContext->GetPeerData()->GetKeyBlock();
    mContext->LoadLoginKeys();
    ServerRequestOp::RunHook();
}

// Forgets the attempt but keeps the key block, so the next server gets a login request at once if
// the block is valid. The challenge is cleared because it belongs to the server being left.
void GetCertOp::ResetForServer() {
    mMode = kModeNoLoginSent;
    mChallenge.clear();
}

// The real error goes to RecordServerError; the caller passes on only the wish for another server.
StatusCode GetCertOp::TryNext(StatusCode status) {
    RecordServerError(status);
    return WS_ServerReq_TryNextServer;
}

StatusCode GetCertOp::GetNextRequest() {
    if (!mKeyBlock || !mKeyBlock->IsValid()) {
        WriteBuffer message(mLengthFieldSize, true);
        MsgHeader::AppendSmall(message, MsgHeader::kAuthService, kKeyBlockRequest);
        mRequest = message.ToByteBuffer(true);
        mMode = kModeNoLoginSent;
        return WS_ServerReq_Recv;
    }
    if (mMode != kModeLoginSent) {
        StatusCode result = BuildLoginRequest();
        // The mode advances only when a request exists, because CheckResponse accepts login
        // messages on the strength of it.
        if (result == WS_ServerReq_Recv) {
            mMode = kModeLoginSent;
        }
        return result;
    }
    // With a valid block and a login already sent, the remaining reason to send is a challenge
    // that HandleChallenge accepted.
    return BuildChallengeAnswer();
}

StatusCode GetCertOp::BuildLoginRequest() {
    if (mKeyBlock->GetKeys().empty() || !mSessionKey.createRandomKey(kSessionKeyBytes)) {
        return WS_GetCert_PubKeyEncryptFailure;
    }
    const ByteString& sessionKey = mSessionKey.getKey();
    // The block's key is shared with every other login on this context: encrypt from
    // a copy with a generator of its own, never from a copy of the block's state.
    ElGamal serverKey = mKeyBlock->GetKeys().front();
    serverKey.renewGenerator();
    SmartPtr<ByteBuffer> encryptedKey = serverKey.encrypt(sessionKey.data(), sessionKey.size());
    if (!encryptedKey || encryptedKey->GetSize() > 0xFFFF) {
        return WS_GetCert_PubKeyEncryptFailure;
    }

    // A user name, password or community too long for its count, or for the message,
    // leaves a request that cannot be built: it ends the login, as a failed encryption
    // does, before anything is sent.
    // The plain inner part holds the password: every block it outgrows, and its last, is
    // zeroed when freed.
    WriteBuffer inner;
    inner.SetWipeOnFree(true);
    inner.AppendBytes(sessionKey.data(), 2);
    inner.AppendShort(mKeyBlock->GetBlockId());
    inner.AppendLong(kLoginKind);
    std::u16string password = mContext->GetPassword();
    bool built = inner.AppendWString(mContext->GetUserName(), 2) &&
                 inner.AppendWString(password, 2) && inner.AppendWString(mReplacementPassword, 2) &&
                 mContext->WriteLoginData(inner);
    SecureWipe(password);
    SmartPtr<ByteBuffer> encryptedInner =
        built ? mSessionKey.encrypt(inner.GetData(), inner.GetLength()) : nullptr;
    inner.Reset();
    if (!encryptedInner || encryptedInner->GetSize() > 0xFFFF) {
        return WS_GetCert_PubKeyEncryptFailure;
    }

    WriteBuffer message(mLengthFieldSize, true);
    MsgHeader::AppendSmall(message, MsgHeader::kAuthService, kLoginRequest);
    message.AppendShort(mKeyBlock->GetBlockId());
    message.AppendShort(static_cast<uint16_t>(encryptedKey->GetSize()));
    message.AppendBytes(encryptedKey->GetData(), encryptedKey->GetSize());
    message.AppendShort(static_cast<uint16_t>(encryptedInner->GetSize()));
    message.AppendBytes(encryptedInner->GetData(), encryptedInner->GetSize());
    mRequest = message.ToByteBuffer(true);
    return WS_ServerReq_Recv;
}

StatusCode GetCertOp::BuildChallengeAnswer() {
    // The answer is a single zero byte under the session key; the challenge itself is not sent
    // back.
    const uint8_t answer = 0;
    SmartPtr<ByteBuffer> encrypted = mSessionKey.encrypt(&answer, 1);
    if (!encrypted) {
        return WS_GetCert_PubKeyEncryptFailure;
    }
    WriteBuffer message(mLengthFieldSize, true);
    MsgHeader::AppendSmall(message, MsgHeader::kAuthService, kChallengeAnswer);
    message.AppendShort(static_cast<uint16_t>(encrypted->GetSize()));
    message.AppendBytes(encrypted->GetData(), encrypted->GetSize());
    mRequest = message.ToByteBuffer(true);
    return WS_ServerReq_Recv;
}

StatusCode GetCertOp::CheckResponse() {
    if (!mReply) {
        return InvalidReplyHeader();
    }
    ReadBuffer reader(*mReply);
    const uint8_t headerType = reader.ReadByte();
    const uint16_t serviceType = reader.ReadShort();
    const uint16_t messageType = reader.ReadShort();
    if (headerType != MsgHeader::kSmallHeaderType || serviceType != MsgHeader::kAuthService) {
        return InvalidReplyHeader();
    }
    // Before a login request there is no session key for this server, so only a key block reply is
    // accepted. Once the login is sent, a key block reply is refused in turn.
    if (mMode == kModeNoLoginSent) {
        if (messageType == kKeyBlockReply) {
            return HandleKeyBlockReply(reader);
        }
        return InvalidReplyHeader();
    }
    if (messageType == kLoginChallenge) {
        return HandleChallenge(reader);
    }
    if (messageType == kLoginReply) {
        return HandleLoginReply(reader);
    }
    return InvalidReplyHeader();
}

StatusCode GetCertOp::HandleKeyBlockReply(ReadBuffer& reader) {
    const int16_t status = static_cast<int16_t>(reader.ReadShort());
    if (status < 0) {
        return TryNext(ServerStatus(status));
    }
    const uint16_t length = reader.ReadShort();
    const uint8_t* bytes = reader.ReadBytes(length);
    SmartPtr<AuthPubKeyBlock> block = MakeRef<AuthPubKeyBlock>(bytes, length);
    // VerifyWithKey refuses a block that is not valid, so Unpack comes first. Certificates are
    // later judged by this block, hence nothing is stored until the verifier key has confirmed it.
    if (!block->Unpack() || !block->VerifyWithKey(VerifierKey::Get())) {
        return TryNext(WS_GetCert_InvalidPubKeyBlock);
    }
    mKeyBlock = block;
    // Asks for another request; with the block now valid, GetNextRequest builds the login.
    return WS_ServerReq_Send;
}

StatusCode GetCertOp::HandleChallenge(ReadBuffer& reader) {
    const uint16_t length = reader.ReadShort();
    const uint8_t* bytes = reader.ReadBytes(length);
    SmartPtr<ByteBuffer> plain = mSessionKey.decrypt(bytes, length);
    if (!plain) {
        return TryNext(WS_GetCert_DecryptFailure);
    }
    ReadBuffer plainReader(*plain);
    const uint8_t* challenge = plainReader.ReadBytes(kChallengeBytes);
    mChallenge.assign(challenge, challenge + kChallengeBytes);
    // The key is registered before the answer goes out. HandleLoginReply removes it on a negative
    // status and otherwise passes the certificate's times to the context.
    mContext->AddLoginKey(mChallenge.data());
    return WS_ServerReq_Send;
}

StatusCode GetCertOp::HandleLoginReply(ReadBuffer& reader) {
    const int16_t status = static_cast<int16_t>(reader.ReadShort());
    if (status < 0) {
        if (!mChallenge.empty()) {
            mContext->RemoveLoginKey(mChallenge.data());
        }
        if (status == kTryAnotherServer) {
            return TryNext(ServerStatus(status));
        }
        return ServerStatus(status);
    }

    const uint8_t messageCount = reader.ReadByte();
    for (uint8_t i = 0; i < messageCount; ++i) {
        reader.ReadBytes(reader.ReadShort()); // texts for a user interface; not shown
    }

    SmartPtr<AuthCertificate> certificate;
    SmartPtr<Auth2Certificate> certificate2;
    int32_t clockOffset = 0;
    const uint8_t recordCount = reader.ReadByte();
    for (uint8_t i = 0; i < recordCount; ++i) {
        const uint8_t kind = reader.ReadByte();
        const uint16_t length = reader.ReadShort();
        const uint8_t* body = reader.ReadBytes(length);
        switch (kind) {
        case kCertificateRecord: {
            SmartPtr<AuthCertificate> received = MakeRef<AuthCertificate>(body, length);
            if (!received->Unpack() || !mKeyBlock->VerifyCertificate(received)) {
                return TryNext(WS_GetCert_InvalidCertificate);
            }
            certificate = received;
            clockOffset = ClockOffset(received->GetIssueTime());
            break;
        }
        case kCertificate2Record: {
            SmartPtr<Auth2Certificate> received = MakeRef<Auth2Certificate>(body, length);
            if (!received->Unpack() || !mKeyBlock->VerifyCertificate(received)) {
                return TryNext(WS_GetCert_InvalidCertificate);
            }
            certificate2 = received;
            clockOffset = ClockOffset(received->GetIssueTime());
            break;
        }
        case kKeyBlockRecord: {
            SmartPtr<AuthPubKeyBlock> block = MakeRef<AuthPubKeyBlock>(body, length);
            if (!block->Unpack() || !block->VerifyWithKey(VerifierKey::Get())) {
                return TryNext(WS_GetCert_InvalidPubKeyBlock);
            }
            mKeyBlock = block;
            break;
        }
        default:
            break; // kinds this client does not use
        }
    }

    if (certificate) {
        mContext->UpdateLoginKeys(certificate->GetIssueTime(),
                                  certificate->GetExpireTime() - certificate->GetIssueTime());
    }

    ElGamal privateKey;
    StatusCode result = HandleEncryptedPart(reader, privateKey);
    if (result != WS_Success) {
        return result;
    }
    if (!certificate || !certificate2) {
        return TryNext(WS_GetCert_MissingCertificate);
    }

    AuthPeerDataPtr peerData =
        MakeRef<AuthPeerData>(certificate, mKeyBlock, privateKey, clockOffset, certificate2);
    if (!mReplacementPassword.empty()) {
        mContext->SetPassword(mReplacementPassword);
        SecureWipe(mReplacementPassword);
    }
    {
        AutoCrit lock(mLock);
        mResult = peerData;
    }
    mContext->SetPeerData(peerData);
    return WS_Success;
}

StatusCode GetCertOp::HandleEncryptedPart(ReadBuffer& reader, ElGamal& privateKey) {
    // The encrypted part has no length of its own and runs to the end of the reply. The count is
    // taken first because ReadBytes moves the reader and the order of argument evaluation is not
    // fixed.
    const uint32_t left = reader.BytesLeft();
    SmartPtr<ByteBuffer> plain = mSessionKey.decrypt(reader.ReadBytes(left), left);
    if (!plain) {
        return TryNext(WS_GetCert_DecryptFailure);
    }
    ReadBuffer secret(*plain);
    bool havePrivateKey = false;
    const uint8_t recordCount = secret.ReadByte();
    for (uint8_t i = 0; i < recordCount; ++i) {
        const uint8_t kind = secret.ReadByte();
        const uint16_t length = secret.ReadShort();
        const uint8_t* body = secret.ReadBytes(length);
        if (kind == kPrivateKeyRecord) {
            if (!privateKey.setPrivateKey(body, length)) {
                return TryNext(WS_GetCert_InvalidPrivateKey);
            }
            havePrivateKey = true;
        } else if (kind == kSecretConfirmRecord) {
            // Two bytes of the server's, then our session key: proof that the server
            // read the login request.
            const ByteString& sessionKey = mSessionKey.getKey();
            // With the 8-byte session key the record must be 10 bytes long. The length is tested
            // first so that the comparison cannot run past the body.
            if (length != sessionKey.size() + 2 ||
                !std::equal(sessionKey.begin(), sessionKey.end(), body + 2)) {
                return TryNext(WS_GetCert_InvalidSecretConfirm);
            }
        }
    }
    // A reply that delivers no private key cannot be used for anything the login is
    // for (every authenticated connection decrypts with it).
    if (!havePrivateKey) {
        return TryNext(WS_GetCert_InvalidPrivateKey);
    }
    return WS_Success;
}

void GetCertOp::CleanupHook() {
    // With the session key, the login request sent (still held) reads as the password.
    mSessionKey.wipeKey();
    if (GetStatus() != WS_Success && mKeyBlock && mKeyBlock->IsValid() && mContext &&
        !mContext->GetPeerData()->GetKeyBlock()->IsValid()) {
        mContext->SetPeerData(new AuthPeerData(mKeyBlock));
    }
    ServerRequestOp::CleanupHook();
}

} // namespace VYKAPI
