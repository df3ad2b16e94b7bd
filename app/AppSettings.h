#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyktransfer {

// The utility's fixed configuration beside the transfer's recipe (transfer/TransferRecipe.h):
// the directory servers it asks and the status line's blink.
struct AppSettings {
    // The status-line blink period.
    static constexpr uint32_t kBlinkIntervalMs = 750;

    // The built-in directory servers (a build setting, see app/CMakeLists.txt), in the order
    // in which they are tried.
    static std::vector<std::string> BuiltInDirectoryServers();
};

} // namespace vyktransfer
