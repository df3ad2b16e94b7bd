#pragma once

#include <array>
#include <cstdint>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/windows/Cursor.h"

struct SDL_Cursor;

namespace VYKAPI {

// A native cursor shown by SDL: one of the system's standard shapes, or one made from a
// monochrome mask pair.
class SdlCursor : public Cursor {
public:
    // Mask pair of the classic desktop, 32 x 32, one bit per pixel, rows top first, the
    // leftmost pixel in the top bit: AND 1 / XOR 0 transparent, 0 / 0 black, 0 / 1 white,
    // 1 / 1 inverted.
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

    // A standard shape (an SDL_SystemCursor value); null when SDL has none.
    static SmartPtr<SdlCursor> CreateSystem(int systemCursor);
    // A cursor from a mask pair; null when SDL cannot make it.
    static SmartPtr<SdlCursor> CreateFromMasks(const MaskPair& masks, int32_t hotSpotX,
                                               int32_t hotSpotY);
    ~SdlCursor() override;

    SDL_Cursor* GetHandle() const { return mHandle; }

private:
    SdlCursor(SmartPtr<SdlRuntime> runtime, SDL_Cursor* handle, int32_t hotSpotX, int32_t hotSpotY);

    SmartPtr<SdlRuntime> mRuntime;
    SDL_Cursor* mHandle;
};

} // namespace VYKAPI
