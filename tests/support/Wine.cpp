#include "tests/support/Wine.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace VYKAPI::test {

bool RunningUnderWine() {
#if defined(_WIN32)
    // Wine's ntdll exports its version; Windows' does not.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace VYKAPI::test
