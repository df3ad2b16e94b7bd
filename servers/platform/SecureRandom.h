#pragma once

#include <cstddef>
#include <cstdint>

namespace vykd {

// Secrets of the daemon (session keys of the peer authentication) come from the
// kernel's generator, not from a seeded one.
class SecureRandom {
public:
    // False only when the kernel cannot deliver (then nothing may be built on out).
    static bool Fill(uint8_t* out, size_t length);
};

} // namespace vykd
