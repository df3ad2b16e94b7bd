#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/controls/Button.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/WrappedText.h"

namespace VYKAPI {

// The classic-look text controls built on Button: a text laid out inside insets with an
// alignment, drawn grey and embossed when disabled, with a dotted focus mark when the focus
// came from the keyboard.
class MSButtonBase : public Button {
public:
    enum Align : uint8_t { Start = 0, Centre = 1, End = 2 };
    enum FocusStyle : uint8_t { NoFocusMark = 0, FocusInset = 1, FocusAroundText = 2 };

    MSButtonBase();

    void Sized() override;
    // Slot 38: insets plus text plus the extras.
    virtual void SizeToText(int32_t extraWidth, int32_t extraHeight);

    void SetText(GUIStringData* text);
    GUIStringData* GetText() const { return mText->GetText(); }
    WrappedText* GetTextLayout() const { return mText; }
    // Centring also centres each line of a wrapped text.
    void SetHAlign(uint8_t align);
    void SetVAlign(uint8_t align) { mVAlign = align; }
    void SetWrap(bool wrap);
    void SetFitHeight(bool fit);
    bool IsFitHeight() const { return mFitHeight; }
    void SetColorScheme(ColorScheme* scheme) { mScheme = scheme; }
    // The override if set, else the window's scheme (null when there is none).
    ColorScheme* GetScheme() const;
    uint32_t SchemeColour(int32_t role) const;

    uint32_t textColour = 0;
    uint8_t focusStyle = FocusInset;
    uint8_t topInset = 2;
    uint8_t bottomInset = 2;
    uint8_t leftInset = 2;
    uint8_t rightInset = 2;
    // While false the face colour is filled before drawing.
    bool transparent = false;

protected:
    // Draws the text at its aligned position plus (dx, dy), and the focus mark.
    void DrawText(Graphics& graphics, int32_t dx, int32_t dy);
    void FitHeight();

private:
    SmartPtr<WrappedText> mText;
    uint8_t mHAlign = Centre;
    uint8_t mVAlign = Centre;
    SmartPtr<ColorScheme> mScheme;
    bool mFitHeight = false;
};

} // namespace VYKAPI
