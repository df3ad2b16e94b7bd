#pragma once

#include <string>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "servers/config/Config.h"

namespace vykd {

// "host:port" as used in the configuration file: a dotted IPv4 address or a host
// name (resolved once, when the file is loaded), "*" or nothing for any address;
// port 0 lets the system choose (for a listener).
bool ParseAddressText(const std::string& text, VYKAPI::NetAddress& out, std::string& error);

// A "listen = host:port" line, checked when the configuration is read (not only when the
// listener opens), so that "check" refuses what "run" would and both name the line.
bool CheckListenLine(const ConfigEntry& entry, std::string& error);

} // namespace vykd
