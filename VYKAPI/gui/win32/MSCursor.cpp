/*
 * Wraps either a shared system cursor or one built from the program's hand masks. The ownership
 * flag set at creation decides whether the destructor destroys the handle.
 */
#include "VYKAPI/gui/win32/MSCursor.h"

namespace VYKAPI {

SmartPtr<MSCursor> MSCursor::LoadSystem(LPCSTR name) {
    HCURSOR handle = LoadCursorA(nullptr, name);
    if (!handle) {
        return nullptr;
    }
    ICONINFO info{};
    int32_t hotX = 0;
    int32_t hotY = 0;
    // If this query fails, the cursor is still returned, with its hot spot at (0, 0).
    if (GetIconInfo(handle, &info)) {
        hotX = static_cast<int32_t>(info.xHotspot);
        hotY = static_cast<int32_t>(info.yHotspot);
        // GetIconInfo creates copies of both bitmaps for the caller, so they would leak without
        // these deletes.
        if (info.hbmMask) {
            DeleteObject(info.hbmMask);
        }
        if (info.hbmColor) {
            DeleteObject(info.hbmColor);
        }
    }
    return new MSCursor(handle, false, hotX, hotY);
}

SmartPtr<MSCursor> MSCursor::CreateHand(HINSTANCE instance) {
    const MaskPair& masks = GetHandMasks();
    HCURSOR handle = CreateCursor(instance, kHandHotSpotX, kHandHotSpotY, kMaskSize, kMaskSize,
                                  masks.andMask.data(), masks.xorMask.data());
    if (!handle) {
        return nullptr;
    }
    return new MSCursor(handle, true, kHandHotSpotX, kHandHotSpotY);
}

MSCursor::~MSCursor() {
    if (mOwned && mHandle) {
        DestroyCursor(mHandle);
    }
}

} // namespace VYKAPI
