#pragma once

#include <cstdint>

namespace VYKAPI {

constexpr int32_t kGlyphRows = 13;

// Characters 0x20..0x7E.
extern const uint8_t kAsciiGlyphs[95][kGlyphRows];
// Characters 0xA0..0xFF.
extern const uint8_t kLatin1Glyphs[96][kGlyphRows];
extern const uint8_t kMissingGlyph[kGlyphRows];

} // namespace VYKAPI
