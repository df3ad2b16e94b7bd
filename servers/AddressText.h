#pragma once

#include <cstdint>
#include <string>

struct sockaddr_in;

namespace vykd {

// "host:port" as used in the configuration file: a dotted IPv4 address or a host
// name (resolved once, when the file is loaded), "*" or nothing for any address.
bool ParseAddressText(const std::string& text, sockaddr_in& out, std::string& error);
std::string FormatAddress(const sockaddr_in& address);
// The 6-byte form that directory entries carry: port, then address, network order.
void ToWireBytes(const sockaddr_in& address, uint8_t out[6]);

} // namespace vykd
