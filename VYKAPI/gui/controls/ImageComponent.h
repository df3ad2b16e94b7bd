#pragma once

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

// Shows an image at its top-left corner, or tiled over the whole component.
class ImageComponent : public Component {
public:
    explicit ImageComponent(Image* image = nullptr, bool tiled = false);

    void Paint(Graphics& graphics) override;

    // A non-null image also sizes the component to the image (with notification).
    void SetImage(Image* image, bool tiled);
    Image* GetImage() const { return mImage; }
    bool IsTiled() const { return mTiled; }

private:
    SmartPtr<Image> mImage;
    bool mTiled = false;
};

} // namespace VYKAPI
