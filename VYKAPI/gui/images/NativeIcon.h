#pragma once

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/DisplayContext.h"

namespace VYKAPI {

// A window icon made from a native image and its mask.
class NativeIcon : public RefCount {
public:
    DisplayContext* GetDisplayContext() const { return mContext; }

protected:
    explicit NativeIcon(DisplayContext* context) : mContext(context) {}

    SmartPtr<DisplayContext> mContext;
};

} // namespace VYKAPI
