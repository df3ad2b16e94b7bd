#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/protocol/DBProxyProtocol.h"
#include "VYKAPI/protocol/DirGetFlags.h"

namespace vyktransfer {

// The utility's fixed configuration: the directory servers, the directory paths and service
// names it looks for, and the time each step may take.
struct AppSettings {
    // Every step (directory lookup, login, fetch, copy) gets this long in all.
    static constexpr uint32_t kStepTimeoutMs = 60000;
    // The status-line blink period.
    static constexpr uint32_t kBlinkIntervalMs = 750;
    // Community of every account of this utility.
    static constexpr const char16_t* kCommunity = u"VYK";
    // What the directory lookup asks for: directory and service entries, with display names,
    // service names and network addresses.
    static constexpr uint32_t kDirectoryGetFlags = VYKAPI::DirGetFlags::kUtilityLookup;
    static constexpr const char16_t* kGamePath = u"/QT7700";
    static constexpr const char16_t* kAuthPath = u"/HelixServers/Auth";
    static constexpr const char16_t* kUserIdServerName = u"UserID Server";
    static constexpr const char16_t* kRankingsServerName = u"Rankings Server";
    static constexpr const char16_t* kAuthServerName = u"AuthServer";
    // Database-proxy procedures: read the KADREL4 record, write the QT7700 record.
    static constexpr uint16_t kRatingsMessageType = VYKAPI::DBProxyProtocol::kRatingsMessageType;
    static constexpr uint16_t kFetchSubType = VYKAPI::DBProxyProtocol::kReadOldRatingsSubType;
    static constexpr uint16_t kCopySubType = VYKAPI::DBProxyProtocol::kWriteNewRatingsSubType;
    // Every database-proxy connection is authenticated and encrypted with a fresh session.
    static constexpr int32_t kProxyAuthType = 2;

    // The built-in directory servers (a build setting, see app/CMakeLists.txt), in the order
    // in which they are tried.
    static std::vector<std::string> BuiltInDirectoryServers();
};

// What a run uses: the built-in values, unless a test replaced them.
std::vector<std::string> DirectoryServers();
uint32_t StepTimeoutMs();
// Tests only: other directory servers and a shorter step time (empty / 0 restore the
// built-in values).
void SetDirectoryServersForTesting(const std::vector<std::string>& servers);
void SetStepTimeoutForTesting(uint32_t milliseconds);

} // namespace vyktransfer
