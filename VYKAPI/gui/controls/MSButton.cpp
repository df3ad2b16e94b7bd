#include "VYKAPI/gui/controls/MSButton.h"

#include "VYKAPI/gui/controls/MSDialogFrames.h"
#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

MSButton::MSButton(GUIStringData* text) {
    // The insets must be set before SizeToText, which adds them: a 40 by 12 text gives a 56 by 20
    // button.
    leftInset = 8;
    rightInset = 8;
    topInset = 4;
    bottomInset = 4;
    SetFlag(Focusable, true);
    if (text) {
        SetText(text);
        SizeToText(0, 0);
    }
}

void MSButton::Paint(Graphics& graphics) {
    MSButtonBase::Paint(graphics);
    ColorScheme* scheme = GetScheme();
    bool pressed = IsPressed();
    bool isDefault = HasButtonFlag(DefaultLook);
    int32_t width = GetWidth();
    int32_t height = GetHeight();
    if (!transparent) {
        graphics.SetColor(MSDialogFrames::Colour(scheme, ColorScheme::Face));
        graphics.FillRect(0, 0, width, height);
    }
    int32_t frameOffset = 0;
    if (isDefault) {
        graphics.SetColor(MSDialogFrames::Colour(scheme, ColorScheme::DarkShadow));
        graphics.DrawRect(0, 0, width, height);
        frameOffset = 1;
    }
    // The frame moves inside the outline, so a 60 by 20 default button has a 58 by 18 frame at (1,
    // 1). The move is undone before DrawText, which works in button coordinates.
    graphics.Translate(frameOffset, frameOffset);
    int32_t frameWidth = width - 2 * frameOffset;
    int32_t frameHeight = height - 2 * frameOffset;
    if (!(isDefault && pressed) && !mFlat) {
        if (pressed) {
            MSDialogFrames::DrawPushed(graphics, scheme, frameWidth, frameHeight);
        } else {
            MSDialogFrames::DrawRaised(graphics, scheme, frameWidth, frameHeight);
        }
    } else {
        MSDialogFrames::DrawFlat(graphics, scheme, frameWidth, frameHeight, pressed);
    }
    graphics.Translate(-frameOffset, -frameOffset);
    int32_t shift = pressed ? 1 : 0;
    DrawText(graphics, shift, shift);
}

} // namespace VYKAPI
