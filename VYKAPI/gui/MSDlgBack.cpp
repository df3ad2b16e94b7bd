/*
 * Fills the component with the scheme's face colour, after the base paint has captured any saved
 * background.
 */
#include "VYKAPI/gui/MSDlgBack.h"

#include "VYKAPI/gui/ColorScheme.h"
#include "VYKAPI/gui/Graphics.h"

namespace VYKAPI {

void MSDlgBack::Paint(Graphics& graphics) {
    Component::Paint(graphics);
    graphics.SetColor(GetSchemeColor(ColorScheme::Face));
    graphics.FillRect(0, 0, GetWidth(), GetHeight());
}

} // namespace VYKAPI
