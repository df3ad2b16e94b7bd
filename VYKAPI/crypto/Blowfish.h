#pragma once

#include <cstddef>
#include <cstdint>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/crypto/ByteString.h"

namespace VYKAPI {

// Blowfish (64-bit blocks, 16 rounds) in CBC mode over a frame of
// [length, 4 bytes little-endian][data][1 to 8 zero bytes], restarting from the same
// initial vector for every frame. One object serves one call at a time.
class Blowfish {
public:
    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kMinKeyBytes = 5;  // 40 bits
    static constexpr size_t kMaxKeyBytes = 56; // 448 bits
    static constexpr size_t kRounds = 16;
    static constexpr size_t kPEntries = kRounds + 2;

    Blowfish();
    // The key and the tables derived from it are zeroed.
    ~Blowfish();
    Blowfish(const Blowfish&) = default;
    Blowfish& operator=(const Blowfish&) = default;

    // Accepts 5 to 56 bytes; any other length leaves the cipher without a key.
    bool setKey(const uint8_t* key, size_t length);
    bool setKey(const ByteString& key) { return setKey(key.data(), key.size()); }
    // A fresh key of length bytes from a new random source.
    bool createRandomKey(size_t length);
    const ByteString& getKey() const { return mKey; }
    bool isKeySet() const { return mKeySet; }
    // Zeroes the key and every table derived from it; the cipher is left without a key.
    void wipeKey();

    // Null when no key is set.
    SmartPtr<ByteBuffer> encrypt(const uint8_t* data, size_t length);
    // Null without a key, for a length that is zero or not a multiple of 8, or when
    // the frame's length field does not fit the ciphertext.
    SmartPtr<ByteBuffer> decrypt(const uint8_t* data, size_t length);

    // The raw block function; left holds bytes 0-3 and right bytes 4-7, big-endian.
    void encryptBlock(uint32_t& left, uint32_t& right) const;
    void decryptBlock(uint32_t& left, uint32_t& right) const;
    void encryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const;
    void decryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const;

    // The initial vector every frame starts from, in both directions.
    static void buildInitialVector(uint8_t out[kBlockSize]);

private:
    uint32_t mS[4][256];
    uint32_t mP[kPEntries];
    uint8_t mChain[kBlockSize];
    ByteString mKey;
    // The P-array copy the block functions read.
    uint32_t mRoundKeys[kPEntries];
    bool mKeySet = false;
};

} // namespace VYKAPI
