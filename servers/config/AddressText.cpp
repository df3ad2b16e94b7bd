#include "servers/config/AddressText.h"

#include "VYKAPI/VYKSocket/HostPort.h"

namespace vykd {

bool ParseAddressText(const std::string& text, VYKAPI::NetAddress& out, std::string& error) {
    VYKAPI::HostPort::Rules rules;
    rules.allowPortZero = true;
    rules.allowAnyHost = true;
    return VYKAPI::HostPort::Resolve(text, out, error, rules);
}

bool CheckListenLine(const ConfigEntry& entry, std::string& error) {
    VYKAPI::NetAddress address;
    if (!ParseAddressText(entry.value, address, error)) {
        error = "line " + std::to_string(entry.line) + ": listen: " + error;
        return false;
    }
    return true;
}

} // namespace vykd
