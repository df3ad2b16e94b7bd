#include "VYKAPI/auth/AuthSession.h"

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/platform/SystemTime.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace VYKAPI {

namespace {

// A two-byte prefix of 0xFFFF introduces a four-byte length: six bytes in all.
constexpr uint32_t kLongShortPrefixBytes = 6;
constexpr uint32_t kLongFormThreshold = 0xFFFF;

// The byte that an encrypted frame's first byte stands for in front of the plain
// content: 0 for the forms that carry their header byte inside the ciphertext, -1 for
// a frame that is not encrypted at all.
int PlainHeaderFor(uint8_t header) {
    switch (header) {
    case 2:
    case AuthSession::kEncryptedHeader:
        return 0;
    case 4:
        return 3;
    case 6:
        return 5;
    case 8:
        return 7;
    default:
        return -1;
    }
}

} // namespace

AuthSession::AuthSession(int mode, uint16_t sessionId, const Blowfish& cipher,
                         uint8_t lengthFieldSize)
    : mMode(mode), mSessionId(mode == kModeReusable ? sessionId : 0),
      mLengthFieldSize(lengthFieldSize), mCipher(cipher) {
    Touch();
}

AuthSession::~AuthSession() = default;

void AuthSession::Touch() {
    mLastUse.store(static_cast<uint32_t>(GetUnixTime()), std::memory_order_relaxed);
}

StatusCode AuthSession::Encrypt(SmartPtr<ByteBuffer>& frame) {
    Touch();
    if (!Transforms()) {
        return WS_Success;
    }
    if (!frame) {
        return WS_AuthSession_EncryptFailure;
    }
    uint32_t skip = mLengthFieldSize;
    if (mLengthFieldSize == 2 && frame->GetSize() >= kLongFormThreshold) {
        skip = kLongShortPrefixBytes;
    }
    if (skip > frame->GetSize()) {
        return WS_AuthSession_EncryptFailure;
    }
    const uint8_t* body = frame->GetData() + skip;
    const uint32_t bodyLength = frame->GetSize() - skip;

    WriteBuffer output(mLengthFieldSize, true);
    output.AppendByte(kEncryptedHeader);
    SmartPtr<ByteBuffer> ciphertext;
    if (mMode == kModeReusable) {
        output.AppendShort(mSessionId);
        const uint16_t sequence = static_cast<uint16_t>(mSendSequence + 1);
        WriteBuffer data;
        data.AppendShort(sequence);
        data.AppendBytes(body, bodyLength);
        ciphertext = mCipher.encrypt(data.GetData(), data.GetLength());
        if (ciphertext) {
            mSendSequence = sequence;
        }
    } else {
        ciphertext = mCipher.encrypt(body, bodyLength);
    }
    if (!ciphertext) {
        return WS_AuthSession_EncryptFailure;
    }
    output.AppendBytes(ciphertext->GetData(), ciphertext->GetSize());
    frame = output.ToByteBuffer(true);
    return WS_Success;
}

StatusCode AuthSession::Decrypt(SmartPtr<ByteBuffer>& body) {
    Touch();
    if (!Transforms()) {
        return WS_Success;
    }
    if (!body || body->GetSize() == 0) {
        return WS_AuthSession_DecryptUnpackFailure;
    }
    const int plainHeader = PlainHeaderFor(body->GetData()[0]);
    if (plainHeader < 0) {
        // A plain frame on an encrypted session: only the notice that the server has
        // forgotten the session may come unencrypted (it cannot be encrypted with a
        // session the server no longer has). Anything else could have been injected by
        // anyone on the path.
        return MsgHeader::IsSessionExpiredNotice(body) ? WS_Success : WS_AuthSession_DecryptFailure;
    }
    try {
        return DecryptEncrypted(body, static_cast<uint8_t>(plainHeader));
    } catch (const ReadBufferException&) {
        return WS_AuthSession_DecryptUnpackFailure;
    }
}

StatusCode AuthSession::DecryptEncrypted(SmartPtr<ByteBuffer>& body, uint8_t plainHeader) {
    ReadBuffer reader(*body);
    reader.ReadByte();
    WriteBuffer output;
    if (plainHeader != 0) {
        output.AppendByte(plainHeader);
    }
    if (mMode == kModeReusable && reader.ReadShort() != mSessionId) {
        return WS_AuthSession_DecryptSessionIdMismatch;
    }
    SmartPtr<ByteBuffer> plain = mCipher.decrypt(reader.GetCurrent(), reader.BytesLeft());
    if (!plain) {
        return WS_AuthSession_DecryptFailure;
    }
    if (mMode == kModeReusable) {
        if (plain->GetSize() < 2) {
            return WS_AuthSession_DecryptBadLen;
        }
        ReadBuffer plainReader(*plain);
        // The count advances even for a frame that is refused: after a lost or
        // repeated frame the connection is not to be trusted any further.
        ++mReceiveSequence;
        if (plainReader.ReadShort() != mReceiveSequence) {
            return WS_AuthSession_DecryptInvalidSequenceNum;
        }
        output.AppendBytes(plainReader.GetCurrent(), plainReader.BytesLeft());
    } else {
        output.AppendBytes(plain->GetData(), plain->GetSize());
    }
    body = output.ToByteBuffer(true);
    return WS_Success;
}

} // namespace VYKAPI
