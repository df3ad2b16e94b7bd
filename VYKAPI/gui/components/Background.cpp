#include "VYKAPI/gui/components/Background.h"

#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

namespace {

// The first tile's offset: minus the scroll modulo the tile size, kept in (-size, 0] so that
// the tiles cover the area whatever the sign of the scroll.
int32_t TileStart(int32_t scroll, int32_t size) {
    int32_t rest = scroll % size;
    if (rest < 0) {
        rest += size;
    }
    return -rest;
}

} // namespace

void Background::Paint(Graphics& graphics, int32_t x, int32_t y, int32_t w, int32_t h,
                       int32_t scrollX, int32_t scrollY) const {
    graphics.Translate(x, y);
    if (fillColour != kNone) {
        graphics.SetColor(static_cast<uint32_t>(fillColour));
        graphics.FillRect(0, 0, w, h);
    }
    if (borderColour != kNone) {
        graphics.SetColor(static_cast<uint32_t>(borderColour));
        graphics.DrawRect(0, 0, w, h);
    }
    if (image && image->GetWidth() > 0 && image->GetHeight() > 0) {
        int32_t tileW = image->GetWidth();
        int32_t tileH = image->GetHeight();
        int32_t startX = scrollAligned ? TileStart(scrollX, tileW) : 0;
        int32_t startY = scrollAligned ? TileStart(scrollY, tileH) : 0;
        graphics.PushClipRect(0, 0, w, h);
        for (int32_t ty = startY; ty < h; ty += tileH) {
            for (int32_t tx = startX; tx < w; tx += tileW) {
                graphics.DrawImage(image, tx, ty);
            }
        }
        graphics.PopClipRect();
    }
    if (component) {
        component->SetSize(w, h, true);
        component->Invalidate();
        component->Paint(graphics);
    }
    graphics.Translate(-x, -y);
}

} // namespace VYKAPI
