/*
 * A colour table whose indexed reads and writes are checked against its size, which is fixed at
 * construction.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/core/RefCount.h"

namespace VYKAPI {

// The colours (0x00RRGGBB) of an 8-bit image.
class Palette : public RefCount {
public:
    // A negative count gives an empty palette.
    explicit Palette(int32_t count = 0) : mColours(count > 0 ? count : 0, 0) {}
    // Copies the colours unmasked, unlike SetColour; the array must hold at least count entries.
    Palette(const uint32_t* colours, int32_t count)
        : mColours(colours, colours + (count > 0 ? count : 0)) {}

    int32_t GetCount() const { return static_cast<int32_t>(mColours.size()); }
    const uint32_t* GetColours() const { return mColours.data(); }
    // Black for an index outside the palette.
    uint32_t GetColour(int32_t index) const {
        return index >= 0 && index < GetCount() ? mColours[index] : 0;
    }
    void SetColour(int32_t index, uint32_t colour) {
        if (index >= 0 && index < GetCount()) {
            // Drops the top byte: 0xFF102030 is stored as 0x102030.
            mColours[index] = colour & 0xFFFFFF;
        }
    }

private:
    std::vector<uint32_t> mColours;
};

} // namespace VYKAPI
