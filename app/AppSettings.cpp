/*
 * Decides which directory servers and step time a run gets: a test's override when one is set, the
 * built-in value otherwise, with one mutex guarding both overrides.
 */
#include "app/AppSettings.h"

#include <mutex>

namespace vyktransfer {

namespace {

std::mutex gSettingsLock;
std::vector<std::string> gTestServers;
// Zero means no override, so a test cannot ask for a step time of zero.
uint32_t gTestTimeoutMs = 0;

} // namespace

std::vector<std::string> AppSettings::BuiltInDirectoryServers() {
    return {VYKAPP_DIRECTORY_SERVER_1, VYKAPP_DIRECTORY_SERVER_2, VYKAPP_DIRECTORY_SERVER_3};
}

std::vector<std::string> DirectoryServers() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    // The list is returned as a copy, so the caller can walk it without the lock.
    return gTestServers.empty() ? AppSettings::BuiltInDirectoryServers() : gTestServers;
}

uint32_t StepTimeoutMs() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return gTestTimeoutMs != 0 ? gTestTimeoutMs : AppSettings::kStepTimeoutMs;
}

void SetDirectoryServersForTesting(const std::vector<std::string>& servers) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gTestServers = servers;
}

void SetStepTimeoutForTesting(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gTestTimeoutMs = milliseconds;
}

} // namespace vyktransfer
