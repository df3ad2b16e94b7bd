#pragma once

#include <cstdint>
#include <vector>

namespace VYKAPI {

// A plain, owned run of bytes for the cryptographic code: keys, digests, big-endian
// integer forms and the random source's pool.
using ByteString = std::vector<uint8_t>;

} // namespace VYKAPI
