#pragma once

#include <atomic>
#include <cstdint>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/requests/ConnectionSession.h"

namespace VYKAPI {

// The encrypted session of one authenticated connection: every frame sent is wrapped
// as [prefix][12][session id, mode 1][Blowfish frame of ([sequence, mode 1][body])],
// and every frame received is unwrapped the same way. A session serves one connection
// at a time and has no lock; a mode-1 session moves from connection to connection
// through the auth context's cache and keeps counting its sequence numbers.
class AuthSession : public ConnectionSession {
public:
    // The auth types that make a session; the others leave frames as they are.
    static constexpr int kModeReusable = 1;
    static constexpr int kModePerConnection = 2;
    // First byte of every encrypted frame.
    static constexpr uint8_t kEncryptedHeader = 12;

    AuthSession(int mode, uint16_t sessionId, const Blowfish& cipher, uint8_t lengthFieldSize);
    ~AuthSession() override;

    // A complete outgoing frame, length prefix included; replaced by the encrypted frame.
    // On failure the frame stays as it was.
    StatusCode Encrypt(SmartPtr<ByteBuffer>& frame);
    // An incoming body without its length prefix; replaced by the plain body. On
    // failure the body stays as it was.
    StatusCode Decrypt(SmartPtr<ByteBuffer>& body);

    int GetMode() const { return mMode; }
    uint16_t GetSessionId() const { return mSessionId; }
    uint16_t GetSendSequence() const { return mSendSequence; }
    uint16_t GetReceiveSequence() const { return mReceiveSequence; }
    uint8_t GetLengthFieldSize() const { return mLengthFieldSize; }
    // Seconds since 1970 (UTC) of the last Encrypt or Decrypt, or of construction.
    uint32_t GetLastUse() const { return mLastUse.load(std::memory_order_relaxed); }
    // For the cache's tests, which cannot wait five minutes for a session to go stale.
    void SetLastUse(uint32_t seconds) { mLastUse.store(seconds, std::memory_order_relaxed); }

private:
    bool Transforms() const { return mMode == kModeReusable || mMode == kModePerConnection; }
    void Touch();
    StatusCode DecryptEncrypted(SmartPtr<ByteBuffer>& body, uint8_t plainHeader);

    const int mMode;
    const uint16_t mSessionId;
    uint16_t mReceiveSequence = 0;
    uint16_t mSendSequence = 0;
    const uint8_t mLengthFieldSize;
    Blowfish mCipher;
    // Read by the cache's purge while the session sits idle in it.
    std::atomic<uint32_t> mLastUse{0};
};

using AuthSessionPtr = SmartPtr<AuthSession>;

} // namespace VYKAPI
