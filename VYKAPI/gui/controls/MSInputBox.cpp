/*
 * Paints the inherited input box, then a border around its full size.
 */
#include "VYKAPI/gui/controls/MSInputBox.h"

#include "VYKAPI/gui/controls/MSDialogFrames.h"
#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

void MSInputBox::Paint(Graphics& graphics) {
    InputBox::Paint(graphics);
    // Drawn last, so the base painting cannot cover the border.
    MSDialogFrames::DrawSunken(graphics, GetColorScheme(), GetWidth(), GetHeight());
}

} // namespace VYKAPI
