/*
 * Creates a GDI font and measures and draws text with it. Each font keeps a private memory context
 * with the font selected, so text can be measured without a target context. Measuring and drawing
 * take their character advances from the same cache, which keeps computed widths and drawn
 * positions in step. Drawing does not select the font, so Select must have been called on the
 * target first.
 */
#include "VYKAPI/gui/win32/MSFont.h"

#include <algorithm>

#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/win32/MSDisplayContext.h"

namespace VYKAPI {

namespace {

// The characters start..start+length of the text, limited to the text; false when none.
bool Range(GUIStringData* text, int32_t& start, int32_t& length) {
    if (!text || length <= 0 || start < 0 || start >= text->GetLength()) {
        return false;
    }
    // Start 3 and length 10 on a 5-character text leave length 2. Subtracting avoids the overflow
    // that start + length could cause.
    length = std::min(length, text->GetLength() - start);
    return length > 0;
}

const WCHAR* Units(GUIStringData* text, int32_t start) {
    return reinterpret_cast<const WCHAR*>(text->GetChars() + start);
}

} // namespace

// The returned object takes over both the font and the memory context. A size of 9 points becomes
// a height of -12, as 9 * 96 / 72 = 12.
SmartPtr<MSFont> MSFont::Create(const FontDescriptor& descriptor, HDC compatibleWith) {
    HDC memory = CreateCompatibleDC(compatibleWith);
    if (!memory) {
        return nullptr;
    }
    // Sizes are points at the classic 96 pixels per inch; a negative height asks for the
    // character height without the internal leading.
    HFONT font = CreateFontA(-MulDiv(descriptor.size, 96, 72), 0, 0, 0,
                             (descriptor.style & FontDescriptor::Bold) ? 700 : 400,
                             (descriptor.style & FontDescriptor::Italic) ? TRUE : FALSE, 0, 0, 0, 0,
                             0, 0, 0, descriptor.face.c_str());
    if (!font) {
        DeleteDC(memory);
        return nullptr;
    }
    return new MSFont(descriptor, font, memory);
}

MSFont::MSFont(const FontDescriptor& descriptor, HFONT font, HDC memory)
    : Font(descriptor), mFont(font), mMemory(memory) {
    // -1 marks a character not yet measured, since 0 is a valid advance.
    std::fill(std::begin(mLatinAdvances), std::end(mLatinAdvances), -1);
    mPreviousFont = SelectObject(mMemory, mFont);
    TEXTMETRICA metrics{};
    if (GetTextMetricsA(mMemory, &metrics)) {
        mHeight = metrics.tmHeight;
        mAscent = metrics.tmAscent;
        mDescent = metrics.tmDescent;
    }
}

MSFont::~MSFont() {
    // GDI does not delete a font that is still selected into a context, so the previous one goes
    // back first.
    SelectObject(mMemory, mPreviousFont);
    DeleteDC(mMemory);
    DeleteObject(mFont);
}

void MSFont::Select(DisplayContext* context) {
    MSDisplayContext* target = dynamic_cast<MSDisplayContext*>(context);
    if (target && target->GetHandle()) {
        SelectObject(target->GetHandle(), mFont);
    }
}

void MSFont::RenderText(DisplayContext* context, GUIStringData* text, int32_t start, int32_t length,
                        int32_t x, int32_t y) {
    MSDisplayContext* target = dynamic_cast<MSDisplayContext*>(context);
    if (!target || !target->GetHandle() || !Range(text, start, length)) {
        return;
    }
    const std::vector<INT>& advances = Advances(text, start, length);
    // Passing the advances makes GDI space the characters by the same numbers that GetStringWidth
    // adds up.
    ExtTextOutW(target->GetHandle(), x, y, 0, nullptr, Units(text, start),
                static_cast<UINT>(length), advances.data());
    DrawUnderline(context, text, start, length, x, y);
}

int32_t MSFont::GetStringWidth(GUIStringData* text, int32_t start, int32_t length) {
    if (!Range(text, start, length)) {
        return 0;
    }
    int32_t width = 0;
    for (INT advance : Advances(text, start, length)) {
        width += advance;
    }
    return width;
}

int32_t MSFont::GetCharAdvance(uint16_t ch) {
    return Advance(ch);
}

int32_t MSFont::Advance(uint16_t ch) {
    int32_t* known = nullptr;
    if (ch < 256) {
        known = &mLatinAdvances[ch];
    } else {
        auto found = mOtherAdvances.find(ch);
        if (found != mOtherAdvances.end()) {
            return found->second;
        }
        known = &mOtherAdvances.emplace(ch, -1).first->second;
    }
    if (*known >= 0) {
        return *known;
    }
    // The metrics of the glyph's monochrome bitmap; no buffer, so only its size is computed.
    static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS metrics{};
    // GetGlyphOutlineW works only for outline fonts, so bitmap fonts take the GetCharWidthW path.
    // If both fail, 0 is cached and the character is not measured again.
    if (GetGlyphOutlineW(mMemory, ch, GGO_BITMAP, &metrics, 0, nullptr, &kIdentity) != GDI_ERROR) {
        *known = metrics.gmCellIncX;
    } else {
        INT width = 0;
        *known = GetCharWidthW(mMemory, ch, ch, &width) ? width : 0;
    }
    return *known;
}

// The result refers to a buffer that the next call overwrites, so use it before measuring anything
// else with this font. Callers must have limited the range to the text already.
const std::vector<INT>& MSFont::Advances(GUIStringData* text, int32_t start, int32_t length) {
    mRun.resize(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        mRun[static_cast<size_t>(i)] = Advance((*text)[start + i]);
    }
    return mRun;
}

} // namespace VYKAPI
