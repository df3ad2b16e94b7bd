#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "VYKAPI/gui/windows/Cursor.h"
#include "VYKAPI/gui/windows/CursorMasks.h"

namespace VYKAPI {

// A native cursor as a GDI cursor handle: a shared system cursor (not owned) or one the
// program made (owned, destroyed with the object).
class MSCursor : public Cursor {
public:
    // The shared monochrome shapes, under this class's names.
    static constexpr int32_t kMaskSize = CursorMasks::kMaskSize;
    using MaskBits = CursorMasks::MaskBits;
    using MaskPair = CursorMasks::MaskPair;
    static constexpr int32_t kHandHotSpotX = CursorMasks::kHandHotSpotX;
    static constexpr int32_t kHandHotSpotY = CursorMasks::kHandHotSpotY;
    static const MaskPair& GetHandMasks() { return CursorMasks::GetHandMasks(); }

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
