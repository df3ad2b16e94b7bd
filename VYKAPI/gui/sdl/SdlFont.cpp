/*
 * Draws and measures text with SDL_ttf, one 16-bit unit at a time. Create finds and opens a face,
 * or falls back to a bitmap font, and where it can replaces the renderer's line metrics with those
 * in the font's OS/2 table. GetGlyph renders a character once into a colourless coverage map and
 * caches it with its advance. RenderText and GetStringWidth both add up these advances, so drawn
 * and measured widths agree, and DrawGlyph mixes the text colour into the surface.
 */
#include "VYKAPI/gui/sdl/SdlFont.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"
#include "VYKAPI/gui/sdl/SdlFontFinder.h"

namespace VYKAPI {

// Adding half of 72 before the division rounds it: 10 points give (960 + 36) / 72 = 13 pixels.
// Negative sizes subtract it instead, since division cuts towards zero.
int32_t SdlFont::PixelHeight(int32_t points) {
    // Rounded to nearest, as the classic desktop's MulDiv(points, 96, 72) does.
    int64_t scaled = static_cast<int64_t>(points) * 96;
    return static_cast<int32_t>(scaled >= 0 ? (scaled + 36) / 72 : (scaled - 36) / 72);
}

SmartPtr<Font> SdlFont::Create(const FontDescriptor& descriptor, Rendering rendering) {
    SmartPtr<SdlRuntime> runtime = SdlRuntime::Acquire();
    const bool bold = (descriptor.style & FontDescriptor::Bold) != 0;
    const bool italic = (descriptor.style & FontDescriptor::Italic) != 0;
    SdlFontFinder::Match match;
    int32_t pixels = PixelHeight(descriptor.size);
    // No runtime, a size that rounds to nothing, no matching face or a file that does not open all
    // lead to a bitmap font, so the caller gets a font and not null.
    if (!runtime || pixels <= 0 || !SdlFontFinder::Find(descriptor.face, bold, italic, match)) {
        return new RasterBitmapFont(descriptor);
    }
    // At 72 dpi SDL_ttf's point size is the em height in pixels.
    TTF_Font* font = TTF_OpenFontIndexDPI(match.file.c_str(), pixels, match.faceIndex, 72, 72);
    if (!font) {
        return new RasterBitmapFont(descriptor);
    }
    int style = TTF_STYLE_NORMAL;
    // Styles the face file does not have are made up by the renderer. Underline is drawn by
    // the toolkit's own rule, never by the renderer.
    if (bold && !match.bold) {
        style |= TTF_STYLE_BOLD;
    }
    if (italic && !match.italic) {
        style |= TTF_STYLE_ITALIC;
    }
    TTF_SetFontStyle(font, style);
    // Characters are measured and drawn singly, so an advance must not depend on its neighbour.
    TTF_SetFontKerning(font, 0);
    TTF_SetFontHinting(font, rendering == Rendering::HintedUnsmoothed ? TTF_HINTING_MONO
                                                                      : TTF_HINTING_NORMAL);
    SmartPtr<SdlFont> made = new SdlFont(descriptor, runtime, font, match.file, rendering);
    int32_t ascent = 0;
    int32_t descent = 0;
    if (ReadClassicMetrics(match.file, match.faceIndex, pixels, ascent, descent)) {
        // The renderer places the baseline at its own ascent, so glyphs move by the difference.
        // With a table ascent of 15 and a renderer ascent of 12 they are drawn 3 pixels lower. The
        // shift must be computed before mAscent is overwritten.
        made->mBaselineShift = ascent - made->mAscent;
        made->mAscent = ascent;
        made->mDescent = descent;
    }
    return made;
}

// Opens the file a second time with FreeType to read the OS/2 table. On false the outputs may
// already have been written and must be ignored.
bool SdlFont::ReadClassicMetrics(const std::string& file, int faceIndex, int32_t pixels,
                                 int32_t& ascent, int32_t& descent) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return false;
    }
    bool ok = false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), faceIndex, &face) == 0) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const int64_t unitsPerEm = face->units_per_EM;
        // FreeType marks a missing OS/2 table with version 0xFFFF.
        if (os2 && unitsPerEm > 0 && os2->version != 0xFFFF) {
            // Scales font units to pixels, rounded to nearest: 1900 of 2048 units at 16 pixels
            // gives (30400 + 1024) / 2048 = 15.
            ascent = static_cast<int32_t>((int64_t{os2->usWinAscent} * pixels + unitsPerEm / 2) /
                                          unitsPerEm);
            descent = static_cast<int32_t>((int64_t{os2->usWinDescent} * pixels + unitsPerEm / 2) /
                                           unitsPerEm);
            ok = ascent > 0;
        }
        // The table belongs to the face, so it has to be read before this call.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

SdlFont::SdlFont(const FontDescriptor& descriptor, SmartPtr<SdlRuntime> runtime, TTF_Font* font,
                 std::string file, Rendering rendering)
    : Font(descriptor), mRuntime(std::move(runtime)), mFont(font), mFile(std::move(file)),
      mRendering(rendering) {
    mAscent = TTF_FontAscent(mFont);
    // SDL_ttf reports the descent as a negative number, while mDescent counts pixels below the
    // baseline as positive.
    mDescent = -TTF_FontDescent(mFont);
}

SdlFont::~SdlFont() {
    // The font is closed before the mRuntime member is released.
    TTF_CloseFont(mFont);
}

// Nothing to select: RenderText uses this object's font and the context's colour directly.
void SdlFont::Select(DisplayContext*) {}

const SdlFont::Glyph& SdlFont::GetGlyph(uint16_t ch) {
    auto found = mGlyphs.find(ch);
    if (found != mGlyphs.end()) {
        return found->second;
    }
    // The entry is made before the metrics are asked for, so a character that fails is remembered
    // too and not tried again.
    Glyph& glyph = mGlyphs[ch];
    // A lone surrogate is no character: it gets the missing-character box of the font.
    uint32_t codePoint = (ch >= 0xD800 && ch <= 0xDFFF) ? 0xFFFD : ch;
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
    int advance = 0;
    if (TTF_GlyphMetrics32(mFont, codePoint, &minX, &maxX, &minY, &maxY, &advance) != 0) {
        return glyph;
    }
    glyph.advance = advance;
    SDL_Color white = {255, 255, 255, 255};
    SDL_Color black = {0, 0, 0, 255};
    // The white here is not the text colour. It yields pure coverage, so one cached glyph serves
    // every colour.
    SDL_Surface* surface = mRendering == Rendering::HintedUnsmoothed
                               ? TTF_RenderGlyph32_Solid(mFont, codePoint, white)
                               : TTF_RenderGlyph32_Shaded(mFont, codePoint, white, black);
    if (!surface) {
        // A character without ink (a space) has an advance and nothing to draw.
        return glyph;
    }
    // The renderer lays a single character out like a line of text: the surface starts at
    // the pen position, or further left when the character reaches left of it.
    glyph.left = std::min(0, minX);
    glyph.width = surface->w;
    glyph.height = surface->h;
    // Starts as all zeros, so if the surface cannot be locked the glyph keeps its advance but
    // shows nothing.
    glyph.coverage.assign(static_cast<size_t>(surface->w) * surface->h, 0);
    if (SDL_LockSurface(surface) == 0) {
        const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
        for (int32_t row = 0; row < surface->h; ++row) {
            // SDL may pad its rows to a pitch wider than the glyph; the copy drops that padding.
            const uint8_t* in = pixels + static_cast<size_t>(row) * surface->pitch;
            uint8_t* out = glyph.coverage.data() + static_cast<size_t>(row) * surface->w;
            for (int32_t col = 0; col < surface->w; ++col) {
                // Unsmoothed: index 1 is ink. Smoothed: the index is the grey level.
                out[col] =
                    mRendering == Rendering::HintedUnsmoothed ? (in[col] ? 255 : 0) : in[col];
            }
        }
        SDL_UnlockSurface(surface);
    }
    SDL_FreeSurface(surface);
    return glyph;
}

// Here y is the top of the glyph's surface and not the baseline. The colour must already be cut to
// 24 bits, because full coverage stores it unchanged.
void SdlFont::DrawGlyph(RasterDisplayContext& context, const Glyph& glyph, int32_t x, int32_t y,
                        uint32_t colour) const {
    RasterBitmap* surface = context.GetSurface();
    if (!surface || glyph.coverage.empty()) {
        return;
    }
    Rect area = Rect(x + glyph.left, y, glyph.width, glyph.height).Intersect(context.GetClip());
    if (area.IsEmpty()) {
        return;
    }
    const uint32_t red = (colour >> 16) & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = colour & 0xFF;
    for (int32_t py = area.y; py < area.Bottom(); ++py) {
        const uint8_t* cover =
            glyph.coverage.data() + static_cast<size_t>(py - y) * glyph.width - (x + glyph.left);
        uint32_t* row = surface->GetRow(py);
        for (int32_t px = area.x; px < area.Right(); ++px) {
            uint32_t a = cover[px];
            if (a == 0) {
                continue;
            }
            if (a == 255) {
                row[px] = colour;
                continue;
            }
            uint32_t under = row[px];
            // Weights text and background by coverage; the 127 rounds to nearest. Red 200 over 50
            // at coverage 100 gives (20000 + 7750 + 127) / 255 = 109.
            uint32_t r = (red * a + ((under >> 16) & 0xFF) * (255 - a) + 127) / 255;
            uint32_t g = (green * a + ((under >> 8) & 0xFF) * (255 - a) + 127) / 255;
            uint32_t b = (blue * a + (under & 0xFF) * (255 - a) + 127) / 255;
            row[px] = (r << 16) | (g << 8) | b;
        }
    }
}

void SdlFont::RenderText(DisplayContext* context, GUIStringData* text, int32_t start,
                         int32_t length, int32_t x, int32_t y) {
    RasterDisplayContext* raster = dynamic_cast<RasterDisplayContext*>(context);
    if (!raster || !text || start < 0 || length <= 0 || start >= text->GetLength()) {
        return;
    }
    // Cuts a length that runs past the end: start 3 and length 10 in a text of 8 leaves 5. The
    // test above guarantees that at least 1 remains.
    length = std::min(length, text->GetLength() - start);
    const uint32_t colour = raster->GetTextColor() & 0xFFFFFF;
    int32_t pen = x;
    for (int32_t i = 0; i < length; ++i) {
        const Glyph& glyph = GetGlyph((*text)[start + i]);
        // Only the glyphs take the baseline shift; the underline below gets the original y.
        DrawGlyph(*raster, glyph, pen, y + mBaselineShift, colour);
        pen += glyph.advance;
    }
    DrawUnderline(context, text, start, length, x, y);
}

// Limits the range as RenderText does, so the result is the distance its pen would travel.
int32_t SdlFont::GetStringWidth(GUIStringData* text, int32_t start, int32_t length) {
    if (!text || start < 0 || length <= 0 || start >= text->GetLength()) {
        return 0;
    }
    length = std::min(length, text->GetLength() - start);
    int32_t width = 0;
    for (int32_t i = 0; i < length; ++i) {
        width += GetGlyph((*text)[start + i]).advance;
    }
    return width;
}

// Asking for an advance also renders and caches the glyph if it is new.
int32_t SdlFont::GetCharAdvance(uint16_t ch) {
    return GetGlyph(ch).advance;
}

// Uses the OS/2 values when Create could read them, otherwise those of the renderer.
int32_t SdlFont::GetHeight() {
    return mAscent + mDescent;
}

int32_t SdlFont::GetAscent() {
    return mAscent;
}

int32_t SdlFont::GetDescent() {
    return mDescent;
}

} // namespace VYKAPI
