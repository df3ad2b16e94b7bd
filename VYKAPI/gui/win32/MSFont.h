#pragma once

#include <windows.h>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/Font.h"

namespace VYKAPI {

// A GDI font. It measures in a memory context of its own (compatible with the context it was
// made for) and draws into whichever context it is given.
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

    HFONT mFont;
    HDC mMemory;
    HGDIOBJ mPreviousFont = nullptr;
    int32_t mHeight = 0;
    int32_t mAscent = 0;
    int32_t mDescent = 0;
};

} // namespace VYKAPI
