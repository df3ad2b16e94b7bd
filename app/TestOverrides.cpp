// The end-to-end tests' build of the program (never installed): the built-in settings,
// overridden from the environment by other directory servers
// (VYKAPP_TEST_DIRECTORY_SERVERS, comma-separated), a shorter step time
// (VYKAPP_TEST_STEP_TIMEOUT_MS) and a pause before each step's request
// (VYKAPP_TEST_STEP_DELAY_MS).
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/TransferSettings.h"

namespace vyktransfer {

TransferSettings ProgramSettings() {
    TransferSettings settings = TransferSettings::BuiltIn();
    if (const char* servers = std::getenv("VYKAPP_TEST_DIRECTORY_SERVERS")) {
        std::vector<std::string> list;
        std::stringstream in(servers);
        std::string server;
        while (std::getline(in, server, ',')) {
            if (!server.empty()) {
                list.push_back(server);
            }
        }
        if (!list.empty()) {
            settings.directoryServers = list;
        }
    }
    if (const char* timeout = std::getenv("VYKAPP_TEST_STEP_TIMEOUT_MS")) {
        if (const auto milliseconds = static_cast<uint32_t>(std::strtoul(timeout, nullptr, 10))) {
            settings.stepTimeoutMs = milliseconds;
        }
    }
    if (const char* delay = std::getenv("VYKAPP_TEST_STEP_DELAY_MS")) {
        settings.stepStartDelayMs = static_cast<uint32_t>(std::strtoul(delay, nullptr, 10));
    }
    return settings;
}

} // namespace vyktransfer
