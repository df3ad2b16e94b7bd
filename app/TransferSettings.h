#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyktransfer {

// What one run of the utility uses: the directory servers, in the order they are tried,
// the time each step may take, a pause before each step's request, and the log mirror.
struct TransferSettings {
    std::vector<std::string> directoryServers;
    uint32_t stepTimeoutMs = 0;
    // 0 starts every step at once. Scripts that take a screenshot of every step set a pause,
    // so that each step's status text is on screen for at least this long.
    uint32_t stepStartDelayMs = 0;
    // Where the log mirror writes (LogMirror.h); empty for none.
    std::string logMirror;

    // The built-in values: the build's directory servers, the step timeout, no pause, and
    // the log mirror that the environment names in VYKAPP_LOG_MIRROR (a documented
    // interface for scripts).
    static TransferSettings BuiltIn();
};

// The settings of this build of the program: the built-in ones (BuiltInSettings.cpp) or,
// in the end-to-end tests' build, those with the test environment's overrides
// (TestOverrides.cpp). Each program links one of the two.
TransferSettings ProgramSettings();

} // namespace vyktransfer
