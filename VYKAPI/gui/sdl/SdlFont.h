#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "VYKAPI/gui/graphics/Font.h"
#include "VYKAPI/gui/sdl/SdlRuntime.h"

typedef struct _TTF_Font TTF_Font;

namespace VYKAPI {

class RasterDisplayContext;

// A scalable font drawn through SDL_ttf into raster contexts. The character height in pixels
// is size x 96 / 72 (rounded), as the classic desktop asks for at 96 dpi. Every character is
// drawn at the pen position that the sum of the advances before it gives, without kerning, so
// string widths and per-character advances agree with what is drawn.
class SdlFont : public Font {
public:
    enum class Rendering {
        // Hinted to the pixel grid and drawn without smoothing: each pixel is on or off.
        HintedUnsmoothed,
        // Hinted and drawn with grey levels blended over the background.
        Smoothed
    };

    // The font of the descriptor's face found through fontconfig; the built-in bitmap font
    // when no installed face has that name or the file cannot be opened.
    static SmartPtr<Font> Create(const FontDescriptor& descriptor, Rendering rendering);
    // Character height in pixels for a size in points.
    static int32_t PixelHeight(int32_t points);

    ~SdlFont() override;

    void Select(DisplayContext* context) override;
    void RenderText(DisplayContext* context, GUIStringData* text, int32_t start, int32_t length,
                    int32_t x, int32_t y) override;
    int32_t GetStringWidth(GUIStringData* text, int32_t start, int32_t length) override;
    int32_t GetCharAdvance(uint16_t ch) override;
    int32_t GetHeight() override;
    int32_t GetAscent() override;
    int32_t GetDescent() override;

    const std::string& GetFile() const { return mFile; }
    Rendering GetRendering() const { return mRendering; }

private:
    // One character's coverage (0 = background, 255 = full text colour), placed relative to
    // the pen position at the top of the line.
    struct Glyph {
        int32_t advance = 0;
        int32_t left = 0;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> coverage;
    };

    SdlFont(const FontDescriptor& descriptor, SmartPtr<SdlRuntime> runtime, TTF_Font* font,
            std::string file, Rendering rendering);
    // The line's ascent and descent as the classic desktop reports them: the face's
    // Windows ascent and descent scaled to the pixel height, rounded. False without them.
    static bool ReadClassicMetrics(const std::string& file, int faceIndex, int32_t pixels,
                                   int32_t& ascent, int32_t& descent);
    const Glyph& GetGlyph(uint16_t ch);
    void DrawGlyph(RasterDisplayContext& context, const Glyph& glyph, int32_t x, int32_t y,
                   uint32_t colour) const;

    SmartPtr<SdlRuntime> mRuntime;
    TTF_Font* mFont;
    std::string mFile;
    Rendering mRendering;
    int32_t mAscent = 0;
    int32_t mDescent = 0;
    // How far the renderer's line top lies below ours (its ascent is smaller).
    int32_t mBaselineShift = 0;
    std::unordered_map<uint16_t, Glyph> mGlyphs;
};

} // namespace VYKAPI
