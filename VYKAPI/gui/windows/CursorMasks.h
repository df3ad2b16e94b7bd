#pragma once

#include <array>
#include <cstdint>

namespace VYKAPI {

// Monochrome cursor shapes shared by the platforms: 32 x 32 mask planes, one bit per pixel,
// rows top first, the leftmost pixel in the top bit: AND 1 / XOR 0 transparent, 0 / 0 black,
// 0 / 1 white, 1 / 1 inverted.
struct CursorMasks {
    static constexpr int32_t kMaskSize = 32;
    using MaskBits = std::array<uint8_t, kMaskSize * kMaskSize / 8>;
    struct MaskPair {
        MaskBits andMask;
        MaskBits xorMask;
    };

    // The pointing hand: hot spot (12, 4) at the tip of the raised index finger.
    static constexpr int32_t kHandHotSpotX = 12;
    static constexpr int32_t kHandHotSpotY = 4;
    static const MaskPair& GetHandMasks();
};

} // namespace VYKAPI
