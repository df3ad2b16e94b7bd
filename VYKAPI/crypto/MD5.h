#pragma once

#include <cstddef>
#include <cstdint>

#include "VYKAPI/crypto/ByteString.h"

namespace VYKAPI {

// The MD5 message digest (RFC 1321). A new or finished object is in the initial state.
class MD5 {
public:
    static constexpr size_t kDigestSize = 16;

    MD5();

    void update(const uint8_t* bytes, size_t length);
    void update(const ByteString& bytes) { update(bytes.data(), bytes.size()); }
    // The 16-byte digest of everything fed since the last finish; resets the object.
    ByteString finish();
    // update then finish.
    ByteString digest(const uint8_t* bytes, size_t length);

private:
    void reset();
    // Runs the compression function over count consecutive 64-byte blocks, the state
    // held in registers from one block to the next.
    void processBlocks(const uint8_t* blocks, size_t count);

    uint32_t mState[4];
    uint64_t mBitCount;
    uint8_t mBuffer[64];
};

} // namespace VYKAPI
