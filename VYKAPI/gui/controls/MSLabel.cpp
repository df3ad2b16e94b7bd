/*
 * Uses the button base for a plain text: the Inert flag is set, and the text is drawn with no
 * pressed shift. The insets are zeroed before SizeToText, so the label takes exactly the size of
 * its text.
 */
#include "VYKAPI/gui/controls/MSLabel.h"

#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

MSLabel::MSLabel(GUIStringData* text) {
    leftInset = 0;
    rightInset = 0;
    topInset = 0;
    bottomInset = 0;
    SetButtonFlag(Inert, true);
    textColour = GetSchemeColor(ColorScheme::WindowFrame);
    if (text) {
        SetText(text);
        SizeToText(0, 0);
    }
}

void MSLabel::Paint(Graphics& graphics) {
    MSButtonBase::Paint(graphics);
    if (!transparent) {
        graphics.SetColor(SchemeColour(ColorScheme::Face));
        graphics.FillRect(0, 0, GetWidth(), GetHeight());
    }
    DrawText(graphics, 0, 0);
}

} // namespace VYKAPI
