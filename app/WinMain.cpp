// The ratings-transfer utility as a Windows program: the GUI entry point with the module
// instance, which owns the window classes. The program's objects (the controller, then the
// core with its threads) are built first and outlive the window; see TransferProgram.h.
// The command line and the show mode are not used.

#include <windows.h>

#include "VYKAPI/gui/win32/MSWindowManager.h"
#include "app/TransferProgram.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    vyktransfer::TransferProgram program(vyktransfer::ProgramSettings());
    VYKAPI::SmartPtr<VYKAPI::MSWindowManager> manager = new VYKAPI::MSWindowManager(instance);
    return program.Run(manager);
}
