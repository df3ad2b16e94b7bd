#include "servers/proxy/PeerSession.h"

#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"

namespace vykd {

using namespace VYKAPI;

PeerSession::PeerSession(int mode, uint16_t id, const uint8_t* key, size_t keyLength,
                         uint8_t lengthFieldSize, uint64_t nowMs)
    : mMode(mode), mId(mode == kReusable ? id : 0), mLengthFieldSize(lengthFieldSize),
      mLastUse(nowMs) {
    mCipher.setKey(key, keyLength);
}

uint64_t PeerSession::LastUse() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mLastUse;
}

int32_t PeerSession::Seal(const Frame& plain, Frame& sealed, uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    mLastUse = nowMs;
    // The plain frame's own length field; the long form of the 2-byte field (FF FF
    // and four more bytes) for bodies of 65535 bytes and more.
    size_t skip = mLengthFieldSize;
    if (mLengthFieldSize == 2 && plain.size() >= 65535) {
        skip = 6;
    }
    if (plain.size() < skip) {
        return WS_AuthSession_EncryptFailure;
    }
    std::vector<uint8_t> data;
    data.reserve(plain.size() - skip + 2);
    uint16_t sequence = 0;
    if (mMode == kReusable) {
        sequence = static_cast<uint16_t>(mSendSequence + 1);
        data.push_back(static_cast<uint8_t>(sequence));
        data.push_back(static_cast<uint8_t>(sequence >> 8));
    }
    data.insert(data.end(), plain.begin() + static_cast<std::ptrdiff_t>(skip), plain.end());
    SmartPtr<ByteBuffer> cipher = mCipher.encrypt(data.data(), data.size());
    if (!cipher) {
        return WS_AuthSession_EncryptFailure;
    }
    WriteBuffer out(mLengthFieldSize, true);
    out.AppendByte(kEncryptedHeader);
    if (mMode == kReusable) {
        out.AppendShort(mId);
    }
    out.AppendBytes(cipher->GetData(), cipher->GetSize());
    SmartPtr<ByteBuffer> frame = out.ToByteBuffer(true);
    sealed.assign(frame->GetData(), frame->GetData() + frame->GetSize());
    if (mMode == kReusable) {
        mSendSequence = sequence;
    }
    return 0;
}

bool PeerSession::PeekSessionId(const std::vector<uint8_t>& body, uint16_t& id) {
    if (body.size() < 3 || body[0] != kEncryptedHeader) {
        return false;
    }
    id = static_cast<uint16_t>(body[1] | (body[2] << 8));
    return true;
}

int32_t PeerSession::Open(const std::vector<uint8_t>& body, std::vector<uint8_t>& plain,
                          uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(mLock);
    if (body.empty() || body[0] != kEncryptedHeader) {
        return WS_AuthSession_DecryptFailure;
    }
    size_t position = 1;
    if (mMode == kReusable) {
        if (body.size() < 3) {
            return WS_AuthSession_DecryptUnpackFailure;
        }
        uint16_t id = static_cast<uint16_t>(body[1] | (body[2] << 8));
        if (id != mId) {
            return WS_AuthSession_DecryptSessionIdMismatch;
        }
        position = 3;
    }
    SmartPtr<ByteBuffer> decrypted =
        mCipher.decrypt(body.data() + position, body.size() - position);
    if (!decrypted) {
        return WS_AuthSession_DecryptFailure;
    }
    const uint8_t* data = decrypted->GetData();
    size_t size = decrypted->GetSize();
    if (mMode == kReusable) {
        if (size < 2) {
            return WS_AuthSession_DecryptBadLen;
        }
        // Only a frame in sequence moves the counter on: a reusable session can be named
        // from any connection, and a frame replayed there must not put the client's own
        // next frame out of step.
        const uint16_t expected = static_cast<uint16_t>(mReceiveSequence + 1);
        uint16_t sequence = static_cast<uint16_t>(data[0] | (data[1] << 8));
        if (sequence != expected) {
            return WS_AuthSession_DecryptInvalidSequenceNum;
        }
        mReceiveSequence = expected;
        data += 2;
        size -= 2;
    }
    // Only a frame that opened is a use: anyone can name a reusable session, and frames
    // that fail must not keep it from expiring (nor save it from eviction).
    mLastUse = nowMs;
    plain.assign(data, data + size);
    return 0;
}

} // namespace vykd
