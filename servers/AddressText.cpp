#include "servers/AddressText.h"

#include <cctype>
#include <cstdlib>

namespace vykd {

bool ParseAddressText(const std::string& text, VYKAPI::NetAddress& out, std::string& error) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "address '" + text + "' has no ':port'";
        return false;
    }
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    char* end = nullptr;
    unsigned long portValue = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || portValue > 65535 || port[0] == '-' || port[0] == '+') {
        error = "address '" + text + "' has an invalid port";
        return false;
    }
    auto portNumber = static_cast<uint16_t>(portValue);
    if (host.empty() || host == "*") {
        out.SetFromHost("0.0.0.0", portNumber);
        return true;
    }
    // The dotted-address parser stops at the first blank and would take "1.2.3.4 x"
    // for 1.2.3.4; no host name holds a blank, so such a text names no host.
    bool hasBlank = false;
    for (char c : host) {
        hasBlank = hasBlank || std::isspace(static_cast<unsigned char>(c));
    }
    if (hasBlank || !out.SetFromHost(host, portNumber)) {
        error = "cannot resolve host '" + host + "'";
        return false;
    }
    return true;
}

} // namespace vykd
