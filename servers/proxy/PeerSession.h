#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "VYKAPI/crypto/Blowfish.h"
#include "servers/loop/Service.h"

namespace vykd {

// The server end of one encrypted session, keyed by the secret that the peer
// authentication agreed on. A reusable session (mode 1) carries an id and two
// sequence counters that continue from one connection to the next; a per-connection
// session (mode 2) has neither.
//
// Frames on the wire: [length][12][id u16, mode 1][cipher of ([sequence u16, mode 1]
// [plain body])]. The plain body keeps its own header byte.
class PeerSession {
public:
    static constexpr int kReusable = 1;
    static constexpr int kPerConnection = 2;
    static constexpr uint8_t kEncryptedHeader = 12;

    PeerSession(int mode, uint16_t id, const uint8_t* key, size_t keyLength,
                uint8_t lengthFieldSize, uint64_t nowMs);

    int Mode() const { return mMode; }
    uint16_t Id() const { return mId; }
    bool HasKey() const { return mCipher.isKeySet(); }

    // Wraps a complete plain frame (length field included) into an encrypted frame.
    // Returns 0 or WS_AuthSession_EncryptFailure (sealed untouched).
    int32_t Seal(const Frame& plain, Frame& sealed, uint64_t nowMs);
    // Unwraps a received body. A body that is not an encrypted message is refused:
    // on an authenticated connection nothing travels in the clear, so nobody on the
    // path can slip a request in. Returns 0 or a WS_AuthSession_ status.
    int32_t Open(const std::vector<uint8_t>& body, std::vector<uint8_t>& plain, uint64_t nowMs);

    // Milliseconds since 1970 of the last Seal or successful Open (or of the making).
    uint64_t LastUse() const;

    // The account whose certificate made the session; set before the session is
    // shared, read-only afterwards.
    void SetUserId(uint32_t userId) { mUserId = userId; }
    uint32_t UserId() const { return mUserId; }

    // The session id of an encrypted mode-1 body, if it is one (for finding the
    // session of a connection that skipped the exchange).
    static bool PeekSessionId(const std::vector<uint8_t>& body, uint16_t& id);

private:
    mutable std::mutex mLock; // one reusable session may be named by two connections at once
    int mMode;
    uint16_t mId;
    uint8_t mLengthFieldSize;
    uint16_t mSendSequence = 0;
    uint16_t mReceiveSequence = 0;
    uint64_t mLastUse;
    uint32_t mUserId = 0;
    VYKAPI::Blowfish mCipher;
};

} // namespace vykd
