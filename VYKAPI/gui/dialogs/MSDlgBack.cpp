/*
 * Fills the component's whole area with the scheme's Face colour, after the base class has
 * painted.
 */
#include "VYKAPI/gui/dialogs/MSDlgBack.h"

#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

void MSDlgBack::Paint(Graphics& graphics) {
    Component::Paint(graphics);
    graphics.SetColor(GetSchemeColor(ColorScheme::Face));
    graphics.FillRect(0, 0, GetWidth(), GetHeight());
}

} // namespace VYKAPI
