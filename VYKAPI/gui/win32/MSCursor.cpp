#include "VYKAPI/gui/win32/MSCursor.h"

namespace VYKAPI {

namespace {

// The hand as it shows: 'X' black, 'o' white, '.' transparent.
constexpr const char* kHandPicture[MSCursor::kMaskSize] = {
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

MSCursor::MaskPair MakeHandMasks() {
    MSCursor::MaskPair masks{};
    for (int32_t y = 0; y < MSCursor::kMaskSize; ++y) {
        for (int32_t x = 0; x < MSCursor::kMaskSize; ++x) {
            const size_t byte = static_cast<size_t>(y * MSCursor::kMaskSize + x) / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
            switch (kHandPicture[y][x]) {
            case 'X':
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

const MSCursor::MaskPair& MSCursor::GetHandMasks() {
    static const MaskPair masks = MakeHandMasks();
    return masks;
}

SmartPtr<MSCursor> MSCursor::LoadSystem(LPCSTR name) {
    HCURSOR handle = LoadCursorA(nullptr, name);
    if (!handle) {
        return nullptr;
    }
    ICONINFO info{};
    int32_t hotX = 0;
    int32_t hotY = 0;
    if (GetIconInfo(handle, &info)) {
        hotX = static_cast<int32_t>(info.xHotspot);
        hotY = static_cast<int32_t>(info.yHotspot);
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
