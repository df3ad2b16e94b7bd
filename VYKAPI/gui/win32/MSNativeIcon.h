#pragma once

#include <windows.h>

#include "VYKAPI/gui/images/NativeIcon.h"

namespace VYKAPI {

// A window icon as a GDI icon handle, destroyed with the object.
class MSNativeIcon : public NativeIcon {
public:
    MSNativeIcon(DisplayContext* context, HICON icon) : NativeIcon(context), mIcon(icon) {}
    ~MSNativeIcon() override;
    MSNativeIcon(const MSNativeIcon&) = delete;
    MSNativeIcon& operator=(const MSNativeIcon&) = delete;

    HICON GetHandle() const { return mIcon; }

private:
    HICON mIcon;
};

} // namespace VYKAPI
