/*
 * Keeps one text in a WrappedText and draws it aligned inside the insets, over the background. A
 * new size, text or wrap setting reaches the layout first and then goes through FitHeight, which
 * resizes the label when fitting is on. Paint changes no layout: it reads the measured size and
 * works out the position anew.
 */
#include "VYKAPI/gui/controls/Label.h"

#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

namespace {

// A label whose insets leave no room still wraps to this width rather than to nothing.
constexpr int32_t kMinWrapWidth = 5;

} // namespace

Label::Label() : mText(new WrappedText) {
    SetFlag(ClipToBounds, true);
    if (WindowManager* manager = WindowManager::Get()) {
        mText->SetFont(manager->GetFont("Label"));
    }
    mText->SetWrap(false);
}

// The width must be set before FitHeight, since the height of a wrapped text follows from it. A
// label 10 wide with insets of 8 and 8 leaves -6, so the layout gets 5.
void Label::Sized() {
    Component::Sized();
    int32_t width = GetWidth() - leftInset - rightInset;
    mText->SetWidth(width < 0 ? kMinWrapWidth : width);
    FitHeight();
}

void Label::FitHeight() {
    if (!mFitHeight) {
        return;
    }
    int32_t textHeight = mText->GetHeight();
    // The comparison avoids a needless SetSize and ends the recursion if resizing leads back into
    // Sized.
    if (GetHeight() - topInset - bottomInset != textHeight) {
        SetSize(GetWidth(), textHeight + topInset + bottomInset, true);
    }
}

void Label::SetText(GUIStringData* text, bool invalidate) {
    mText->SetText(text);
    FitHeight();
    if (invalidate) {
        Invalidate();
    }
}

void Label::SetHAlign(int32_t align) {
    mHAlign = align;
    mText->SetCentered(align == Centre);
}

void Label::SetWrap(bool wrap) {
    mText->SetWrap(wrap);
    FitHeight();
}

void Label::SetFitHeight(bool fit) {
    mFitHeight = fit;
    FitHeight();
}

// The insets are not added, so a label that has them needs them counted in the extras.
void Label::SizeToText(int32_t extraWidth, int32_t extraHeight) {
    mText->SetWrap(false);
    SetSize(mText->GetWidth() + extraWidth, mText->GetHeight() + extraHeight, true);
}

void Label::Paint(Graphics& graphics) {
    Component::Paint(graphics);
    background.Paint(graphics, 0, 0, GetWidth(), GetHeight(), 0, 0);
    int32_t innerWidth = GetWidth() - leftInset - rightInset;
    int32_t innerHeight = GetHeight() - topInset - bottomInset;
    int32_t x = leftInset;
    if (mHAlign == Centre) {
        x += (innerWidth - mText->GetWidth()) / 2;
    } else if (mHAlign == End) {
        x += innerWidth - mText->GetWidth();
    }
    int32_t y = topInset;
    if (mVAlign == Centre) {
        y += (innerHeight - mText->GetHeight()) / 2;
    } else if (mVAlign == End) {
        y += innerHeight - mText->GetHeight();
    }
    graphics.SetColor(textColour);
    mText->Draw(graphics, x, y);
}

} // namespace VYKAPI
