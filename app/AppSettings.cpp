#include "app/AppSettings.h"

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
    return settings;
}

} // namespace vyktransfer
