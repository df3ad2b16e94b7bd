#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/Font.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"

namespace VYKAPI {

class Graphics;

// A text laid out in lines: broken at carriage returns and line feeds, and (with wrapping on
// and a wrap width set) at the last space that fits or between characters of a word that is
// too long.
class WrappedText : public RefCount {
public:
    struct LineBreak {
        uint16_t end = 0;       // index of the first character not on the line
        uint16_t nextStart = 0; // index where the next line starts
        int32_t width = 0;      // pixel width of the line
    };

    WrappedText();

    void SetText(GUIStringData* text);
    void SetFont(Font* font);
    // Re-lays the text only when the value changes.
    void SetWrap(bool wrap);
    void SetCentered(bool centered) { mCentered = centered; }
    // Clamps to at least 0. Widening a text that has no line breaks keeps its layout.
    void SetWidth(int32_t width);

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetWrapWidth() const { return mWrapWidth; }
    bool IsWrapping() const { return mWrap; }
    bool IsCentered() const { return mCentered; }
    GUIStringData* GetText() const { return mText; }
    Font* GetFont() const { return mFont; }
    const std::vector<LineBreak>& GetLineBreaks() const { return mBreaks; }
    int32_t GetLineCount() const { return static_cast<int32_t>(mBreaks.size()) + 1; }

    void Draw(Graphics& graphics, int32_t x, int32_t y);

private:
    void Layout();

    SmartPtr<GUIStringData> mText;
    SmartPtr<Font> mFont;
    std::vector<LineBreak> mBreaks;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mWrapWidth = 0;
    bool mWrap = true;
    bool mCentered = false;
    int32_t mLastLineWidth = 0;
};

} // namespace VYKAPI
