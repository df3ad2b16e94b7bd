/*
 * Breaks a text into lines and draws them. Setters that affect the layout run Layout, which
 * records each finished line in mBreaks and leaves the last line outside it, known only by
 * mLastLineWidth. Layout needs a font and, when wrapping, a wrap width other than 0; otherwise it
 * returns without touching the earlier results. Draw then only walks the recorded breaks and
 * measures nothing but the line height.
 */
#include "VYKAPI/gui/graphics/WrappedText.h"

#include <algorithm>

#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

WrappedText::WrappedText() : mText(GUIStringData::Empty()) {}

void WrappedText::SetText(GUIStringData* text) {
    mText = text ? text : GUIStringData::Empty();
    Layout();
}

void WrappedText::SetFont(Font* font) {
    mFont = font;
    Layout();
}

void WrappedText::SetWrap(bool wrap) {
    if (wrap != mWrap) {
        mWrap = wrap;
        Layout();
    }
}

void WrappedText::SetWidth(int32_t width) {
    width = std::max(width, 0);
    if (width == mWrapWidth) {
        return;
    }
    bool widening = width > mWrapWidth;
    // Width 0 means no wrapped layout was made for it, so an empty mBreaks does not yet prove that
    // the text fits on one line.
    bool hadWidth = mWrapWidth != 0;
    mWrapWidth = width;
    if (!mWrap) {
        return;
    }
    // A single line that already fits stays as it is when there is more room.
    if (widening && mBreaks.empty() && hadWidth) {
        return;
    }
    Layout();
}

void WrappedText::Layout() {
    if (!mFont) {
        return;
    }
    const int32_t length = mText->GetLength();
    if (!mWrap) {
        mBreaks.clear();
        mWidth = mFont->GetStringWidth(mText, 0, length);
        mLastLineWidth = mWidth;
        mHeight = mFont->GetHeight();
        return;
    }
    if (mWrapWidth == 0) {
        return;
    }
    mBreaks.clear();
    int32_t w = 0;
    int32_t space = -1;
    int32_t widthBeforeSpace = 0;
    int32_t widest = 0;
    auto addBreak = [this, &widest](int32_t end, int32_t next, int32_t width) {
        mBreaks.push_back({static_cast<uint16_t>(end), static_cast<uint16_t>(next), width});
        widest = std::max(widest, width);
    };
    int32_t i = 0;
    while (i < length) {
        uint16_t ch = (*mText)[i];
        if (ch == '\r' || ch == '\n') {
            int32_t next = i + 1;
            // A carriage return followed by a line feed counts as one break, not two.
            if (ch == '\r' && next < length && (*mText)[next] == '\n') {
                ++next;
            }
            addBreak(i, next, w);
            w = 0;
            space = -1;
            widthBeforeSpace = 0;
            i = next;
            continue;
        }
        if (ch == ' ') {
            space = i;
            // Taken before the space's own advance is added, so a line broken here is measured
            // without its trailing space.
            widthBeforeSpace = w;
        }
        // With 10-pixel characters and wrap width 50, "abc defg" reaches 50 at 'd'; 'e' would make
        // 60, so the line ends at index 3 with width 30 and scanning resumes at index 4, measuring
        // 'd' again.
        int32_t widened = w + mFont->GetCharAdvance(ch);
        if (widened <= mWrapWidth) {
            w = widened;
            ++i;
            continue;
        }
        if (space >= 0) {
            // Break at the last space; the space itself is dropped.
            addBreak(space, space + 1, widthBeforeSpace);
            i = space + 1;
            w = 0;
            space = -1;
            widthBeforeSpace = 0;
            continue;
        }
        if (w == 0) {
            // Not even one character fits: it takes the line by itself, so the scan moves on.
            w = widened;
            ++i;
            continue;
        }
        // The word has no space to break at, so the line ends before this character and nothing is
        // dropped. The index stays put, and the character is measured again on the new line.
        addBreak(i, i, w);
        w = 0;
    }
    widest = std::max(widest, w);
    mLastLineWidth = w;
    mWidth = widest != 0 ? widest : w;
    mHeight = mFont->GetHeight() * (static_cast<int32_t>(mBreaks.size()) + 1);
}

void WrappedText::Draw(Graphics& graphics, int32_t x, int32_t y) {
    if (!mFont) {
        return;
    }
    graphics.SetFont(mFont);
    const int32_t lineHeight = mFont->GetHeight();
    int32_t start = 0;
    for (const LineBreak& line : mBreaks) {
        // Lines are centred within the widest line, not the wrap width: a 60-pixel line in a
        // 100-pixel layout moves right by 20.
        int32_t left = mCentered ? x + (mWidth - line.width) / 2 : x;
        graphics.DrawString(mText, start, line.end - start, left, y);
        y += lineHeight;
        start = line.nextStart;
    }
    // Text ending in a line break leaves nothing to draw here, though GetHeight still counts that
    // empty last line.
    int32_t rest = mText->GetLength() - start;
    if (rest > 0) {
        int32_t left = x;
        if (mCentered && !mBreaks.empty()) {
            left = x + (mWidth - mLastLineWidth) / 2;
        }
        graphics.DrawString(mText, start, rest, left, y);
    }
}

} // namespace VYKAPI
