// The ratings-transfer utility on the desktop. The program's static objects (the core with
// its threads, AppLock and the controller's slots) exist before this runs; see
// ProgramObjects.cpp. The command line is not used.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "app/AppSettings.h"
#include "app/MainWindow.h"

namespace {

#if VYKAPP_TEST_OVERRIDES
// The end-to-end tests' build of the program (never installed) takes other directory servers
// (comma-separated) and a shorter step time from the environment.
void ApplyTestOverrides() {
    if (const char* servers = std::getenv("VYKAPP_TEST_DIRECTORY_SERVERS")) {
        std::vector<std::string> list;
        std::stringstream in(servers);
        std::string server;
        while (std::getline(in, server, ',')) {
            if (!server.empty()) {
                list.push_back(server);
            }
        }
        vyktransfer::SetDirectoryServersForTesting(list);
    }
    if (const char* timeout = std::getenv("VYKAPP_TEST_STEP_TIMEOUT_MS")) {
        vyktransfer::SetStepTimeoutForTesting(
            static_cast<uint32_t>(std::strtoul(timeout, nullptr, 10)));
    }
}
#endif

} // namespace

int main(int, char**) {
#if VYKAPP_TEST_OVERRIDES
    ApplyTestOverrides();
#endif
    VYKAPI::SmartPtr<VYKAPI::SdlWindowManager> manager = VYKAPI::SdlWindowManager::Create();
    if (!manager) {
        std::fprintf(stderr, "ratings-transfer: cannot open a window: %s\n",
                     VYKAPI::SdlRuntime::GetStartError().c_str());
        return 1;
    }
    return vyktransfer::RunTransferUtility(manager);
}
