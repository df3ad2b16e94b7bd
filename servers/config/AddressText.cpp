#include "servers/config/AddressText.h"

#include "VYKAPI/VYKSocket/HostPort.h"

namespace vykd {

bool ParseAddressText(const std::string& text, VYKAPI::NetAddress& out, std::string& error) {
    VYKAPI::HostPort::Rules rules;
    rules.allowPortZero = true;
    rules.allowAnyHost = true;
    return VYKAPI::HostPort::Resolve(text, out, error, rules);
}

} // namespace vykd
