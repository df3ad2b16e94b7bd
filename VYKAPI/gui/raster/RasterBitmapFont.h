#pragma once

#include <cstdint>

#include "VYKAPI/gui/graphics/Font.h"

namespace VYKAPI {

class RasterDisplayContext;

// The built-in font: fixed 6 x 13 cells with real glyphs for printable ASCII and Latin-1, drawn
// straight into raster contexts in the context's text colour. It needs nothing from the system,
// so every raster platform can use it, as its only font or as the fallback when a face cannot
// be had. Every size draws at the same size; bold thickens the strokes and italic slants them;
// underline follows the font's usual rule.
class RasterBitmapFont : public Font {
public:
    static constexpr int32_t kCellWidth = 6;
    static constexpr int32_t kCellHeight = 13;
    static constexpr int32_t kAscent = 11;
    static constexpr int32_t kDescent = 2;

    explicit RasterBitmapFont(const FontDescriptor& descriptor) : Font(descriptor) {}

    void Select(DisplayContext* context) override;
    void RenderText(DisplayContext* context, GUIStringData* text, int32_t start, int32_t length,
                    int32_t x, int32_t y) override;
    int32_t GetStringWidth(GUIStringData* text, int32_t start, int32_t length) override;
    int32_t GetCharAdvance(uint16_t ch) override;
    int32_t GetHeight() override;
    int32_t GetAscent() override;
    int32_t GetDescent() override;

    // The 13 rows of a character's glyph, the leftmost pixel in bit 7; a hollow box for a
    // character without a glyph.
    static const uint8_t* GetGlyph(uint16_t ch);
    // Draws one glyph cell at (x, y) in the colour, within the context's clip.
    static void DrawGlyph(RasterDisplayContext& context, uint16_t ch, int32_t x, int32_t y,
                          uint32_t colour, int32_t style);
};

} // namespace VYKAPI
