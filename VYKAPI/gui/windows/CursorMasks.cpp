/*
 * Turns a 32 by 32 character picture of a hand cursor into the two one-bit mask planes that
 * CursorMasks.h describes. The picture is the single source of the shape: GetHandMasks converts it
 * on its first call and hands out the same pair from then on.
 */
#include "VYKAPI/gui/windows/CursorMasks.h"

#include <cstddef>

namespace VYKAPI {

namespace {

// The hand, drawn as it shows: 'X' black, 'o' white, '.' transparent.
constexpr const char* kHandPicture[CursorMasks::kMaskSize] = {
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

CursorMasks::MaskPair MakeHandMasks() {
    CursorMasks::MaskPair masks{};
    for (int32_t y = 0; y < CursorMasks::kMaskSize; ++y) {
        for (int32_t x = 0; x < CursorMasks::kMaskSize; ++x) {
            // Pixels are numbered row by row and packed eight to a byte, leftmost in the top bit.
            // The finger tip at row 4, column 12 is pixel 4 * 32 + 12 = 140, which lands in byte
            // 17 with bit 0x80 >> 4 = 0x08.
            const size_t byte = static_cast<size_t>(y * CursorMasks::kMaskSize + x) / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
            switch (kHandPicture[y][x]) {
            case 'X':
                // Black is 0 in both planes, which the zeroed masks already hold.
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

const CursorMasks::MaskPair& CursorMasks::GetHandMasks() {
    // Built once, even when several threads make the first call together; the reference stays
    // valid until the program ends.
    static const MaskPair masks = MakeHandMasks();
    return masks;
}

} // namespace VYKAPI
