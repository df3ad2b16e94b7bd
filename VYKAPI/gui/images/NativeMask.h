#pragma once

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/DisplayContext.h"

namespace VYKAPI {

// The transparency of a native image, held by the platform: bit 1 leaves the destination
// unchanged when the image is drawn, bit 0 copies the image's pixel.
class NativeMask : public RefCount {
public:
    DisplayContext* GetDisplayContext() const { return mContext; }

protected:
    explicit NativeMask(DisplayContext* context) : mContext(context) {}

    SmartPtr<DisplayContext> mContext;
};

} // namespace VYKAPI
