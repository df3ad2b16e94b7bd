#include "VYKAPI/gui/win32/MSModuleIcon.h"
#include "app/AppIcon.h"

namespace vyktransfer {

// On Windows the icon is the program's own icon resource, compiled in by the resource
// compiler from the same pixels.
VYKAPI::SmartPtr<VYKAPI::NativeIcon> LoadIconResource(int32_t number) {
    return VYKAPI::LoadModuleIcon(number);
}

} // namespace vyktransfer
