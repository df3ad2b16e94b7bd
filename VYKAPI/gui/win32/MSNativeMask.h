#pragma once

#include <windows.h>

#include "VYKAPI/gui/images/NativeMask.h"

namespace VYKAPI {

// A mask held as a monochrome bitmap: white (1) where the image is transparent, black (0)
// where it is drawn. The bitmap is deleted with the object.
class MSNativeMask : public NativeMask {
public:
    MSNativeMask(DisplayContext* context, HBITMAP bitmap) : NativeMask(context), mBitmap(bitmap) {}
    ~MSNativeMask() override;
    MSNativeMask(const MSNativeMask&) = delete;
    MSNativeMask& operator=(const MSNativeMask&) = delete;

    HBITMAP GetBitmap() const { return mBitmap; }

private:
    HBITMAP mBitmap;
};

} // namespace VYKAPI
