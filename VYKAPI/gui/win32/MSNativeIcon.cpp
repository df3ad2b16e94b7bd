/*
 * Destroys the icon handle, if there is one, with its object.
 */
#include "VYKAPI/gui/win32/MSNativeIcon.h"

namespace VYKAPI {

MSNativeIcon::~MSNativeIcon() {
    if (mIcon) {
        DestroyIcon(mIcon);
    }
}

} // namespace VYKAPI
