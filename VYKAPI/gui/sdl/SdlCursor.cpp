/*
 * Makes SDL cursors from system shapes or from AND/XOR mask pairs, and holds the picture of the
 * hand from which one such pair is built. GetHandMasks supplies that pair, and CreateFromMasks
 * translates a pair into SDL's own two masks. Both creation paths acquire the SdlRuntime before
 * calling SDL and pass it to the cursor, which holds it until its handle has been freed.
 */
#include "VYKAPI/gui/sdl/SdlCursor.h"

#include <SDL.h>

namespace VYKAPI {

namespace {

// The hand, drawn as it shows: 'X' black, 'o' white, '.' transparent.
constexpr const char* kHandPicture[SdlCursor::kMaskSize] = {
    "................................", //  0
    "................................", //  1
    "................................", //  2
    "................................", //  3
    "...........XXX..................", //  4  finger tip; hot spot at column 12
    "..........XoooX.................", //  5
    "..........XoooX.................", //  6
    "..........XoooX.................", //  7
    "..........XoooX.................", //  8
    "..........XoooXXX...............", //  9
    "..........XoooXooXXX............", // 10
    "..........XoooXooXooXX..........", // 11
    "......XX..XoooXooXooXoX.........", // 12
    "......XoX.XoooooooooXooX........", // 13
    "......XooXXooooooooooooX........", // 14
    ".......XoXoooooooooooooX........", // 15
    ".......XooooooooooooooX.........", // 16
    "........XoooooooooooooX.........", // 17
    "........XooooooooooooX..........", // 18
    ".........XoooooooooooX..........", // 19
    ".........XooooooooooX...........", // 20
    "..........XoooooooooX...........", // 21
    "..........XoooooooooX...........", // 22
    "..........XXXXXXXXXXX...........", // 23
    "................................", // 24
    "................................", // 25
    "................................", // 26
    "................................", // 27
    "................................", // 28
    "................................", // 29
    "................................", // 30
    "................................", // 31
};

// Starts from zeroed masks and sets bits only where the picture needs them.
SdlCursor::MaskPair MakeHandMasks() {
    SdlCursor::MaskPair masks{};
    for (int32_t y = 0; y < SdlCursor::kMaskSize; ++y) {
        for (int32_t x = 0; x < SdlCursor::kMaskSize; ++x) {
            // Column 12 of row 4 is pixel 140, so byte 17 and bit 0x08. Using x alone for the bit
            // works because a row of 32 pixels fills whole bytes.
            const size_t byte = static_cast<size_t>(y * SdlCursor::kMaskSize + x) / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
            switch (kHandPicture[y][x]) {
            case 'X':
                // Black is 0 in both masks, which they already hold.
                break;
            case 'o':
                masks.xorMask[byte] |= bit;
                break;
            default:
                masks.andMask[byte] |= bit;
                break;
            }
        }
    }
    return masks;
}

} // namespace

// The masks are built on the first call and kept, so the reference stays valid for later callers.
const SdlCursor::MaskPair& SdlCursor::GetHandMasks() {
    static const MaskPair masks = MakeHandMasks();
    return masks;
}

SmartPtr<SdlCursor> SdlCursor::CreateSystem(int systemCursor) {
    SmartPtr<SdlRuntime> runtime = SdlRuntime::Acquire();
    if (!runtime) {
        return nullptr;
    }
    SDL_Cursor* handle = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(systemCursor));
    if (!handle) {
        return nullptr;
    }
    // The handle belongs to the new object from here on. The zeros are just the hot spot recorded
    // in Cursor; the system shape brings its own.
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
        // White (AND 0, XOR 1) gives mask 1 and data 0; transparent (1, 0) gives 0 and 0; inverted
        // (1, 1) gives 0 and 1. Whole bytes can be converted because both forms put the leftmost
        // pixel in the top bit.
        mask[i] = static_cast<uint8_t>(~masks.andMask[i]);
        data[i] = static_cast<uint8_t>(~(masks.andMask[i] ^ masks.xorMask[i]));
    }
    // SDL builds the cursor from the arrays during the call, so they can be locals. It needs a
    // width that is a multiple of 8, which 32 is.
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
    // The destructor body runs before mRuntime is released, so the handle is freed while the
    // runtime is still held.
    SDL_FreeCursor(mHandle);
}

} // namespace VYKAPI
