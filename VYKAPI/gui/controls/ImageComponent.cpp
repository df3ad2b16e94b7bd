/*
 * Draws an image once or repeats it in a clipped grid; SetImage sizes the component to the image,
 * so tiling shows only after the component is made larger.
 */
#include "VYKAPI/gui/controls/ImageComponent.h"

#include "VYKAPI/gui/graphics/Graphics.h"

namespace VYKAPI {

ImageComponent::ImageComponent(Image* image, bool tiled) {
    SetImage(image, tiled);
}

void ImageComponent::SetImage(Image* image, bool tiled) {
    mImage = image;
    mTiled = tiled;
    if (image) {
        SetSize(image->GetWidth(), image->GetHeight(), true);
    }
}

void ImageComponent::Paint(Graphics& graphics) {
    Component::Paint(graphics);
    if (!mImage) {
        return;
    }
    if (!mTiled) {
        graphics.DrawImage(mImage, 0, 0);
        return;
    }
    int32_t tileW = mImage->GetWidth();
    int32_t tileH = mImage->GetHeight();
    // A tile without width or height would keep the loops below from advancing.
    if (tileW <= 0 || tileH <= 0) {
        return;
    }
    // Tiles in the last row and column may reach past the edge and are cut off here.
    graphics.PushClipRect(0, 0, GetWidth(), GetHeight());
    for (int32_t y = 0; y < GetHeight(); y += tileH) {
        for (int32_t x = 0; x < GetWidth(); x += tileW) {
            graphics.DrawImage(mImage, x, y);
        }
    }
    graphics.PopClipRect();
}

} // namespace VYKAPI
