#include "app/TestOverrides.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/StepPacing.h"

namespace vyktransfer {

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
        SetDirectoryServersForTesting(list);
    }
    if (const char* timeout = std::getenv("VYKAPP_TEST_STEP_TIMEOUT_MS")) {
        SetStepTimeoutForTesting(static_cast<uint32_t>(std::strtoul(timeout, nullptr, 10)));
    }
    if (const char* delay = std::getenv("VYKAPP_TEST_STEP_DELAY_MS")) {
        SetStepStartDelayForTesting(static_cast<uint32_t>(std::strtoul(delay, nullptr, 10)));
    }
}

} // namespace vyktransfer
