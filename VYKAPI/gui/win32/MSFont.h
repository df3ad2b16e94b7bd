#pragma once

#include <windows.h>

#include <unordered_map>
#include <vector>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/Font.h"

namespace VYKAPI {

// A GDI font. It measures in a memory context of its own (compatible with the context it was
// made for) and draws into whichever context it is given.
//
// Every character advances by the width of its glyph as drawn into a monochrome bitmap, and
// text is drawn with exactly those advances. On Windows that is the width GDI reports
// anyway; Wine instead reports the hinted outline's width for a face that carries bitmap
// strikes of its own (Tahoma at 8 points: "m" 9 pixels where its bitmap is 8), while it
// draws and the SDL desktop measures the strike, so lines would break elsewhere.
class MSFont : public Font {
public:
    // Null when GDI gives no font or no memory context.
    static SmartPtr<MSFont> Create(const FontDescriptor& descriptor, HDC compatibleWith);
    ~MSFont() override;
    MSFont(const MSFont&) = delete;
    MSFont& operator=(const MSFont&) = delete;

    void Select(DisplayContext* context) override;
    void RenderText(DisplayContext* context, GUIStringData* text, int32_t start, int32_t length,
                    int32_t x, int32_t y) override;
    int32_t GetStringWidth(GUIStringData* text, int32_t start, int32_t length) override;
    int32_t GetCharAdvance(uint16_t ch) override;
    int32_t GetHeight() override { return mHeight; }
    int32_t GetAscent() override { return mAscent; }
    int32_t GetDescent() override { return mDescent; }

    HFONT GetHandle() const { return mFont; }

private:
    MSFont(const FontDescriptor& descriptor, HFONT font, HDC memory);
    int32_t Advance(uint16_t ch);
    // The advances of the characters start..start+length, which the caller has checked.
    const std::vector<INT>& Advances(GUIStringData* text, int32_t start, int32_t length);

    HFONT mFont;
    HDC mMemory;
    HGDIOBJ mPreviousFont = nullptr;
    int32_t mHeight = 0;
    int32_t mAscent = 0;
    int32_t mDescent = 0;
    // Advances of the Latin-1 characters (-1 while not yet asked) and of the others.
    int32_t mLatinAdvances[256];
    std::unordered_map<uint16_t, int32_t> mOtherAdvances;
    std::vector<INT> mRun;
};

} // namespace VYKAPI
