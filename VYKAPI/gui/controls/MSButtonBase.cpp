#include "VYKAPI/gui/controls/MSButtonBase.h"

#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/controls/MSDialogFrames.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

MSButtonBase::MSButtonBase() : mText(new WrappedText) {
    if (WindowManager* manager = WindowManager::Get()) {
        mText->SetFont(manager->GetFont("MSButton"));
    }
    mText->SetWrap(false);
    // Taken once here: SetColorScheme does not touch textColour, so enabled text keeps this colour
    // until the field is set, while the disabled colours are looked up at each paint.
    textColour = GetSchemeColor(ColorScheme::ButtonText);
}

ColorScheme* MSButtonBase::GetScheme() const {
    return mScheme ? static_cast<ColorScheme*>(mScheme) : GetColorScheme();
}

uint32_t MSButtonBase::SchemeColour(int32_t role) const {
    return MSDialogFrames::Colour(GetScheme(), role);
}

void MSButtonBase::SetText(GUIStringData* text) {
    mText->SetText(text);
    FitHeight();
}

void MSButtonBase::SetHAlign(uint8_t align) {
    mHAlign = align;
    mText->SetCentered(align == Centre);
}

void MSButtonBase::SetWrap(bool wrap) {
    mText->SetWrap(wrap);
    FitHeight();
}

void MSButtonBase::SetFitHeight(bool fit) {
    mFitHeight = fit;
    FitHeight();
}

void MSButtonBase::FitHeight() {
    if (!mFitHeight) {
        return;
    }
    int32_t height = mText->GetHeight() + topInset + bottomInset;
    if (GetHeight() != height) {
        SetSize(GetWidth(), height, true);
    }
}

void MSButtonBase::Sized() {
    Button::Sized();
    mText->SetWidth(GetWidth() - leftInset - rightInset);
    FitHeight();
}

// Measures the layout as it stands, so wrapping stays on if it was on.
void MSButtonBase::SizeToText(int32_t extraWidth, int32_t extraHeight) {
    SetSize(leftInset + rightInset + mText->GetWidth() + extraWidth,
            topInset + bottomInset + mText->GetHeight() + extraHeight, true);
}

void MSButtonBase::DrawText(Graphics& graphics, int32_t dx, int32_t dy) {
    int32_t innerWidth = GetWidth() - leftInset - rightInset;
    int32_t innerHeight = GetHeight() - topInset - bottomInset;
    int32_t textWidth = mText->GetWidth();
    int32_t textHeight = mText->GetHeight();
    int32_t x = leftInset;
    if (mHAlign == Centre) {
        x += (innerWidth - textWidth) / 2;
    } else if (mHAlign == End) {
        x += innerWidth - textWidth;
    }
    int32_t y = topInset;
    if (mVAlign == Centre) {
        y += (innerHeight - textHeight) / 2;
    } else if (mVAlign == End) {
        y += innerHeight - textHeight;
    }
    x += dx;
    y += dy;
    if (!IsEnabled()) {
        // The highlight copy goes first, one pixel right and down, so that the grey text covers it
        // and leaves just an edge showing.
        graphics.SetColor(SchemeColour(ColorScheme::Highlight3D));
        mText->Draw(graphics, x + 1, y + 1);
        graphics.SetColor(SchemeColour(ColorScheme::GrayText));
        mText->Draw(graphics, x, y);
    } else {
        graphics.SetColor(textColour);
        mText->Draw(graphics, x, y);
    }
    Container* parent = GetParent();
    if (!HasFocusFlag() || !parent || !parent->IsTabInProgress()) {
        return;
    }
    graphics.SetColor(textColour);
    // In a 60 by 20 button the inset mark is 52 by 13 at (4, 3) and ignores dx and dy; the mark
    // around the text uses the shifted x and y, so it moves with the text.
    if (focusStyle == FocusInset) {
        graphics.DrawDottedRect(4, 3, GetWidth() - 8, GetHeight() - 7);
    } else if (focusStyle == FocusAroundText) {
        graphics.DrawDottedRect(x - 1, y - 1, textWidth + 2, textHeight + 2);
    }
}

} // namespace VYKAPI
