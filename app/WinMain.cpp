// The ratings-transfer utility as a Windows program: the GUI entry point with the module
// instance, which owns the window classes. The program's static objects (the core with its
// threads, AppLock and the controller's slots) exist before this runs; see ProgramObjects.cpp.
// The command line and the show mode are not used.

#include <windows.h>

#include "VYKAPI/gui/win32/MSWindowManager.h"
#include "app/MainWindow.h"
#include "app/TestOverrides.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#if VYKAPP_TEST_OVERRIDES
    vyktransfer::ApplyTestOverrides();
#endif
    VYKAPI::SmartPtr<VYKAPI::MSWindowManager> manager = new VYKAPI::MSWindowManager(instance);
    return vyktransfer::RunTransferUtility(manager);
}
