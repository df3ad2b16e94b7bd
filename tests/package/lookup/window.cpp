#include <cstdio>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"

// A program of another project over the SDL desktop platform: starts it (which needs a
// display) and says whether it could.
int main() {
    VYKAPI::SmartPtr<VYKAPI::SdlWindowManager> manager = VYKAPI::SdlWindowManager::Create();
    if (!manager) {
        std::printf("no desktop: %s\n", VYKAPI::SdlRuntime::GetStartError().c_str());
        return 1;
    }
    std::printf("desktop started\n");
    return 0;
}
