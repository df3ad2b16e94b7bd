/*
 * Deletes the mask bitmap, if there is one, with its object.
 */
#include "VYKAPI/gui/win32/MSNativeMask.h"

namespace VYKAPI {

MSNativeMask::~MSNativeMask() {
    if (mBitmap) {
        DeleteObject(mBitmap);
    }
}

} // namespace VYKAPI
