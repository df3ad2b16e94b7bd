#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace VYKAPI {

// What a font is asked for by: face, style bits and size in points. Fonts are cached by
// descriptor, ordered by size, then style, then face name.
struct FontDescriptor {
    enum Style : int32_t { Bold = 0x1, Italic = 0x2, Underline = 0x4 };

    std::string face;
    int32_t style = 0;
    int32_t size = 0;

    bool operator<(const FontDescriptor& other) const {
        return std::tie(size, style, face) < std::tie(other.size, other.style, other.face);
    }
    bool operator==(const FontDescriptor& other) const = default;
};

} // namespace VYKAPI
