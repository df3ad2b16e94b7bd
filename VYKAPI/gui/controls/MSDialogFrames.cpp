#include "VYKAPI/gui/controls/MSDialogFrames.h"

#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI::MSDialogFrames {

uint32_t Colour(const ColorScheme* scheme, int32_t role) {
    static const ColorScheme defaults;
    return (scheme ? *scheme : defaults).GetColor(role);
}

void DrawRaised(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h) {
    graphics.SetColor(Colour(scheme, ColorScheme::Highlight3D));
    graphics.DrawRect(0, 0, w, h);
    graphics.SetColor(Colour(scheme, ColorScheme::DarkShadow));
    graphics.DrawLine(w - 1, 0, w - 1, h - 1);
    graphics.DrawLine(0, h - 1, w - 1, h - 1);
    graphics.SetColor(Colour(scheme, ColorScheme::Shadow));
    graphics.DrawLine(1, h - 2, w - 2, h - 2);
    graphics.DrawLine(w - 2, h - 2, w - 2, 1);
}

void DrawPushed(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h) {
    graphics.SetColor(Colour(scheme, ColorScheme::Highlight3D));
    graphics.DrawRect(0, 0, w, h);
    graphics.SetColor(Colour(scheme, ColorScheme::DarkShadow));
    graphics.DrawLine(0, 0, w - 1, 0);
    graphics.DrawLine(0, 0, 0, h - 1);
    graphics.SetColor(Colour(scheme, ColorScheme::Face));
    graphics.DrawLine(w - 2, 1, w - 2, h - 2);
    graphics.DrawLine(w - 2, h - 2, 2, h - 2);
    graphics.SetColor(Colour(scheme, ColorScheme::Shadow));
    graphics.DrawLine(1, 1, w - 2, 1);
    graphics.DrawLine(1, 1, 1, h - 2);
}

void DrawFlat(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h, bool pressed) {
    if (pressed) {
        graphics.SetColor(Colour(scheme, ColorScheme::Shadow));
        graphics.DrawRect(0, 0, w, h);
        return;
    }
    graphics.SetColor(Colour(scheme, ColorScheme::DarkShadow));
    graphics.DrawLine(w - 1, 0, w - 1, h - 1);
    graphics.DrawLine(0, h - 1, w - 1, h - 1);
    graphics.SetColor(Colour(scheme, ColorScheme::Highlight3D));
    graphics.DrawLine(1, 1, 1, h - 2);
    graphics.DrawLine(1, 1, w - 2, 1);
    graphics.SetColor(Colour(scheme, ColorScheme::Shadow));
    graphics.DrawLine(1, h - 2, w - 2, h - 2);
    graphics.DrawLine(w - 2, h - 2, w - 2, 1);
}

void DrawSunken(Graphics& graphics, const ColorScheme* scheme, int32_t w, int32_t h) {
    graphics.SetColor(Colour(scheme, ColorScheme::DarkShadow));
    graphics.DrawRect(0, 0, w, h);
    graphics.SetColor(Colour(scheme, ColorScheme::Highlight3D));
    graphics.DrawLine(w - 1, 0, w - 1, h - 1);
    graphics.DrawLine(0, h - 1, w - 1, h - 1);
    graphics.SetColor(Colour(scheme, ColorScheme::Shadow));
    graphics.DrawLine(1, 1, w - 2, 1);
    graphics.DrawLine(1, 1, 1, h - 2);
    graphics.SetColor(Colour(scheme, ColorScheme::Face));
    graphics.DrawLine(w - 2, 1, w - 2, h - 2);
    graphics.DrawLine(1, h - 2, w - 2, h - 2);
}

} // namespace VYKAPI::MSDialogFrames
