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
    length = std::min(length, text->GetLength() - start);
    return length > 0;
}

const WCHAR* Units(GUIStringData* text, int32_t start) {
    return reinterpret_cast<const WCHAR*>(text->GetChars() + start);
}

} // namespace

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
    mPreviousFont = SelectObject(mMemory, mFont);
    TEXTMETRICA metrics{};
    if (GetTextMetricsA(mMemory, &metrics)) {
        mHeight = metrics.tmHeight;
        mAscent = metrics.tmAscent;
        mDescent = metrics.tmDescent;
    }
}

MSFont::~MSFont() {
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
    TextOutW(target->GetHandle(), x, y, Units(text, start), length);
    DrawUnderline(context, text, start, length, x, y);
}

int32_t MSFont::GetStringWidth(GUIStringData* text, int32_t start, int32_t length) {
    if (!Range(text, start, length)) {
        return 0;
    }
    SIZE size{};
    if (!GetTextExtentPoint32W(mMemory, Units(text, start), length, &size)) {
        return 0;
    }
    return size.cx;
}

int32_t MSFont::GetCharAdvance(uint16_t ch) {
    INT width = 0;
    if (!GetCharWidthW(mMemory, ch, ch, &width)) {
        return 0;
    }
    return width;
}

} // namespace VYKAPI
