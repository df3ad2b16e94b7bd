#pragma once

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

// A transformation a caller applies to a decoded image. The base gives the image itself.
class ImageFilter : public RefCount {
public:
    virtual SmartPtr<Image> Apply(Image* image);
};

} // namespace VYKAPI
