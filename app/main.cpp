// The ratings-transfer utility on the desktop. The program's static objects (the core with
// its threads, AppLock and the controller's slots) exist before this runs; see
// ProgramObjects.cpp. The command line is not used.

#include <cstdio>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "app/MainWindow.h"
#include "app/TestOverrides.h"

int main(int, char**) {
#if VYKAPP_TEST_OVERRIDES
    vyktransfer::ApplyTestOverrides();
#endif
    VYKAPI::SmartPtr<VYKAPI::SdlWindowManager> manager = VYKAPI::SdlWindowManager::Create();
    if (!manager) {
        std::fprintf(stderr, "ratings-transfer: cannot open a window: %s\n",
                     VYKAPI::SdlRuntime::GetStartError().c_str());
        return 1;
    }
    return vyktransfer::RunTransferUtility(manager);
}
