#pragma once

#include <cstddef>
#include <cstdint>

namespace VYKAPI {

// Fills bytes with output of the operating system's random source (getrandom).
// Returns false when the source cannot deliver; bytes are then unspecified.
bool GetOSEntropy(uint8_t* bytes, size_t length);

} // namespace VYKAPI
