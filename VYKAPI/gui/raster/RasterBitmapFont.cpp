/*
 * Draws and measures text in fixed cells, taking each glyph from a table of one byte per row.
 * Rendering clamps the requested range to the text, then plots each character's set bits into the
 * context's surface, pixel by pixel, within the clip. Measuring clamps in the same way, so its
 * width matches the cells that are drawn.
 */
#include "VYKAPI/gui/raster/RasterBitmapFont.h"

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/raster/RasterBitmapFontGlyphs.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"

namespace VYKAPI {

void RasterBitmapFont::Select(DisplayContext*) {}

const uint8_t* RasterBitmapFont::GetGlyph(uint16_t ch) {
    if (ch >= 0x20 && ch <= 0x7E) {
        // The table starts at the space character, so 0x41 reads entry 0x21.
        return kAsciiGlyphs[ch - 0x20];
    }
    if (ch >= 0xA0 && ch <= 0xFF) {
        return kLatin1Glyphs[ch - 0xA0];
    }
    // Reached for control characters, 0x7F to 0x9F and anything above 0xFF.
    return kMissingGlyph;
}

void RasterBitmapFont::DrawGlyph(RasterDisplayContext& context, uint16_t ch, int32_t x, int32_t y,
                                 uint32_t colour, int32_t style) {
    RasterBitmap* surface = context.GetSurface();
    if (!surface) {
        return;
    }
    const uint8_t* glyph = GetGlyph(ch);
    // Surface pixels are 0x00RRGGBB, so the top byte is dropped.
    colour &= 0xFFFFFF;
    for (int32_t row = 0; row < kCellHeight; ++row) {
        uint32_t bits = glyph[row];
        if (style & FontDescriptor::Bold) {
            // Each stroke also covers the pixel to its right: 0x40 becomes 0x60.
            bits |= bits >> 1;
        }
        // Italic: rows above the baseline lean right, one pixel per four rows.
        int32_t slant = (style & FontDescriptor::Italic) ? (kAscent - row) / 4 : 0;
        for (int32_t col = 0; col < 8; ++col) {
            if (!(bits & (0x80u >> col))) {
                continue;
            }
            // In italics row 0 shifts by 11 / 4 = 2 pixels, while row 12 gives -1 / 4, which
            // truncates to 0.
            int32_t px = x + col + slant;
            int32_t py = y + row;
            // SetPixel does no bounds check, so this test is what keeps writes inside the surface.
            if (context.IsInClip(px, py)) {
                surface->SetPixel(px, py, colour);
            }
        }
    }
}

void RasterBitmapFont::RenderText(DisplayContext* context, GUIStringData* text, int32_t start,
                                  int32_t length, int32_t x, int32_t y) {
    // Another kind of context has no surface to plot into, so nothing is drawn there.
    RasterDisplayContext* raster = dynamic_cast<RasterDisplayContext*>(context);
    if (!raster || !text || start < 0 || length <= 0 || start >= text->GetLength()) {
        return;
    }
    // Comparing with the remaining length avoids the overflow that start + length could cause.
    if (length > text->GetLength() - start) {
        length = text->GetLength() - start;
    }
    const uint32_t colour = raster->GetTextColor();
    for (int32_t i = 0; i < length; ++i) {
        DrawGlyph(*raster, (*text)[start + i], x + i * kCellWidth, y, colour, mDescriptor.style);
    }
    DrawUnderline(context, text, start, length, x, y);
}

int32_t RasterBitmapFont::GetStringWidth(GUIStringData* text, int32_t start, int32_t length) {
    if (!text || length <= 0 || start < 0 || start >= text->GetLength()) {
        return 0;
    }
    if (length > text->GetLength() - start) {
        length = text->GetLength() - start;
    }
    return length * kCellWidth;
}

int32_t RasterBitmapFont::GetCharAdvance(uint16_t) {
    return kCellWidth;
}

int32_t RasterBitmapFont::GetHeight() {
    return kCellHeight;
}

int32_t RasterBitmapFont::GetAscent() {
    return kAscent;
}

int32_t RasterBitmapFont::GetDescent() {
    return kDescent;
}

} // namespace VYKAPI
