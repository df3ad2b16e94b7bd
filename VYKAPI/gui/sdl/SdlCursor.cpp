/*
 * Each factory takes a reference to the SDL runtime before it asks SDL for a cursor handle,
 * returns null if either step fails, and otherwise gives both to an object that owns them until
 * its destruction.
 */
#include "VYKAPI/gui/sdl/SdlCursor.h"

#include <SDL.h>

namespace VYKAPI {

SmartPtr<SdlCursor> SdlCursor::CreateSystem(int systemCursor) {
    SmartPtr<SdlRuntime> runtime = SdlRuntime::Acquire();
    if (!runtime) {
        return nullptr;
    }
    SDL_Cursor* handle = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(systemCursor));
    if (!handle) {
        return nullptr;
    }
    return new SdlCursor(runtime, handle, 0, 0);
}

SmartPtr<SdlCursor> SdlCursor::CreateFromMasks(const MaskPair& masks, int32_t hotSpotX,
                                               int32_t hotSpotY) {
    SmartPtr<SdlRuntime> runtime = SdlRuntime::Acquire();
    if (!runtime) {
        return nullptr;
    }
    // SDL's pair means: data 1 / mask 1 black, 0 / 1 white, 0 / 0 transparent, 1 / 0
    // inverted. So mask = NOT and, data = NOT (and XOR xor).
    MaskBits data{};
    MaskBits mask{};
    for (size_t i = 0; i < data.size(); ++i) {
        mask[i] = static_cast<uint8_t>(~masks.andMask[i]);
        // With AND 0xF0 and XOR 0xCC, mask is 0x0F and data 0xC3: two pixels each inverted,
        // transparent, white and black, from the high bit down.
        data[i] = static_cast<uint8_t>(~(masks.andMask[i] ^ masks.xorMask[i]));
    }
    SDL_Cursor* handle =
        SDL_CreateCursor(data.data(), mask.data(), kMaskSize, kMaskSize, hotSpotX, hotSpotY);
    if (!handle) {
        return nullptr;
    }
    return new SdlCursor(runtime, handle, hotSpotX, hotSpotY);
}

SdlCursor::SdlCursor(SmartPtr<SdlRuntime> runtime, SDL_Cursor* handle, int32_t hotSpotX,
                     int32_t hotSpotY)
    : Cursor(hotSpotX, hotSpotY), mRuntime(std::move(runtime)), mHandle(handle) {}

SdlCursor::~SdlCursor() {
    // Runs before the mRuntime member is released, so SDL's video is still up even when this
    // cursor held the last reference.
    SDL_FreeCursor(mHandle);
}

} // namespace VYKAPI
