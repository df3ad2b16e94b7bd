#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/images/NativeIcon.h"

namespace VYKAPI {

// The icon resource with that number of the program's own module, at the system's icon size;
// null when the module has none. (Declared without the platform's headers, for the program's
// own files.)
SmartPtr<NativeIcon> LoadModuleIcon(int32_t number);

} // namespace VYKAPI
