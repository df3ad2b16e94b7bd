#include "VYKAPI/gui/win32/MSModuleIcon.h"

#include <windows.h>

#include "VYKAPI/gui/win32/MSNativeIcon.h"

namespace VYKAPI {

SmartPtr<NativeIcon> LoadModuleIcon(int32_t number) {
    // Not shared (LR_SHARED): the icon belongs to the object, which destroys it.
    HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(number), IMAGE_ICON, 0, 0,
                             LR_DEFAULTSIZE);
    if (!icon) {
        return nullptr;
    }
    return new MSNativeIcon(nullptr, static_cast<HICON>(icon));
}

} // namespace VYKAPI
