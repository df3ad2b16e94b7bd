#pragma once

#include "VYKAPI/gui/images/NativeIcon.h"
#include "VYKAPI/gui/images/NativeImage.h"

namespace VYKAPI {

// An icon: a copy of the image it was made from, with that image's mask.
class RasterNativeIcon : public NativeIcon {
public:
    explicit RasterNativeIcon(NativeImage* image)
        : NativeIcon(image ? image->GetDisplayContext() : nullptr), mImage(image) {}

    NativeImage* GetImage() const { return mImage; }

private:
    SmartPtr<NativeImage> mImage;
};

} // namespace VYKAPI
