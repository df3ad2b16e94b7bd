#pragma once

#include <windows.h>

#include <cstdint>

namespace VYKAPI {

// The toolkit keeps colours as 0x00RRGGBB, GDI as 0x00BBGGRR: every colour that crosses the
// boundary has its red and blue bytes swapped. The toolkit's top byte never reaches GDI (the
// application uses text colours such as 0xFFFFFFFF for white).
inline COLORREF ToColorRef(uint32_t colour) {
    return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

inline uint32_t FromColorRef(COLORREF colour) {
    return (static_cast<uint32_t>(GetRValue(colour)) << 16) |
           (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

} // namespace VYKAPI
