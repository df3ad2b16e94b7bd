#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "VYKAPI/gui/windows/Cursor.h"

namespace VYKAPI {

// A native cursor as a GDI cursor handle: a shared system cursor (not owned) or one the
// program made (owned, destroyed with the object).
class MSCursor : public Cursor {
public:
    // 32 x 32 mask planes, one bit per pixel, rows top first, the leftmost pixel in the top
    // bit: AND 1 / XOR 0 transparent, 0 / 0 black, 0 / 1 white.
    static constexpr int32_t kMaskSize = 32;
    using MaskBits = std::array<uint8_t, kMaskSize * kMaskSize / 8>;
    struct MaskPair {
        MaskBits andMask;
        MaskBits xorMask;
    };
    // The pointing hand: hot spot at the tip of the raised index finger.
    static constexpr int32_t kHandHotSpotX = 12;
    static constexpr int32_t kHandHotSpotY = 4;
    static const MaskPair& GetHandMasks();

    // One of the system's cursors (IDC_ARROW and so on); null when there is none.
    static SmartPtr<MSCursor> LoadSystem(LPCSTR name);
    // The pointing hand, made from the program's mask pair; null when it cannot be made.
    static SmartPtr<MSCursor> CreateHand(HINSTANCE instance);

    MSCursor(HCURSOR handle, bool owned, int32_t hotSpotX, int32_t hotSpotY)
        : Cursor(hotSpotX, hotSpotY), mHandle(handle), mOwned(owned) {}
    ~MSCursor() override;
    MSCursor(const MSCursor&) = delete;
    MSCursor& operator=(const MSCursor&) = delete;

    HCURSOR GetHandle() const { return mHandle; }
    bool IsOwned() const { return mOwned; }

private:
    HCURSOR mHandle;
    bool mOwned;
};

} // namespace VYKAPI
