/*
 * Draws a sunken frame after the input box has painted, so the frame ends up on top.
 */
#include "VYKAPI/gui/MSInputBox.h"

#include "VYKAPI/gui/Graphics.h"
#include "VYKAPI/gui/MSDialogFrames.h"

namespace VYKAPI {

void MSInputBox::Paint(Graphics& graphics) {
    InputBox::Paint(graphics);
    MSDialogFrames::DrawSunken(graphics, GetColorScheme(), GetWidth(), GetHeight());
}

} // namespace VYKAPI
