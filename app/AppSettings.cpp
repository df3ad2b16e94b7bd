#include "app/AppSettings.h"

#include <cstdlib>

#include "app/TransferSettings.h"
#include "transfer/TransferRecipe.h"

namespace vyktransfer {

std::vector<std::string> AppSettings::BuiltInDirectoryServers() {
    return {VYKAPP_DIRECTORY_SERVER_1, VYKAPP_DIRECTORY_SERVER_2, VYKAPP_DIRECTORY_SERVER_3};
}

TransferSettings TransferSettings::BuiltIn() {
    TransferSettings settings;
    settings.directoryServers = AppSettings::BuiltInDirectoryServers();
    settings.stepTimeoutMs = TransferRecipe::kStepTimeoutMs;
    if (const char* mirror = std::getenv("VYKAPP_LOG_MIRROR")) {
        settings.logMirror = mirror;
    }
    return settings;
}

} // namespace vyktransfer
