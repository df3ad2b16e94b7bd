#pragma once

#include <array>
#include <cstdint>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/windows/Cursor.h"
#include "VYKAPI/gui/windows/CursorMasks.h"

struct SDL_Cursor;

namespace VYKAPI {

// A native cursor shown by SDL: one of the system's standard shapes, or one made from a
// monochrome mask pair.
class SdlCursor : public Cursor {
public:
    // The shared monochrome shapes, under this class's names.
    static constexpr int32_t kMaskSize = CursorMasks::kMaskSize;
    using MaskBits = CursorMasks::MaskBits;
    using MaskPair = CursorMasks::MaskPair;
    static constexpr int32_t kHandHotSpotX = CursorMasks::kHandHotSpotX;
    static constexpr int32_t kHandHotSpotY = CursorMasks::kHandHotSpotY;
    static const MaskPair& GetHandMasks() { return CursorMasks::GetHandMasks(); }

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
