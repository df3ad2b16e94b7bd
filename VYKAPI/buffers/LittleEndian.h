#pragma once
// Loads and stores of the wire format's little-endian integers, byte by byte, so that
// they are independent of the host's byte order and alignment.
#include <cstdint>

namespace VYKAPI {

constexpr uint16_t LoadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

constexpr void StoreLE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void StoreLE32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

constexpr void StoreLE64(uint8_t* p, uint64_t value) {
    StoreLE32(p, static_cast<uint32_t>(value));
    StoreLE32(p + 4, static_cast<uint32_t>(value >> 32));
}

} // namespace VYKAPI
