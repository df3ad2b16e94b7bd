#pragma once

#include <string>

#include "VYKAPI/VYKSocket/NetAddress.h"

namespace vykd {

// "host:port" as used in the configuration file: a dotted IPv4 address or a host
// name (resolved once, when the file is loaded), "*" or nothing for any address;
// port 0 lets the system choose (for a listener).
bool ParseAddressText(const std::string& text, VYKAPI::NetAddress& out, std::string& error);

} // namespace vykd
