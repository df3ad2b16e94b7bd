// The ratings-transfer utility on the desktop. The program's objects (the controller, then
// the core with its threads) are built first and outlive the window; see TransferProgram.h.
// The command line is not used.

#include <cstdio>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "app/TransferProgram.h"

int main(int, char**) {
    vyktransfer::TransferProgram program(vyktransfer::ProgramSettings());
    VYKAPI::SmartPtr<VYKAPI::SdlWindowManager> manager = VYKAPI::SdlWindowManager::Create();
    if (!manager) {
        std::fprintf(stderr, "ratings-transfer: cannot open a window: %s\n",
                     VYKAPI::SdlRuntime::GetStartError().c_str());
        return 1;
    }
    return program.Run(manager);
}
