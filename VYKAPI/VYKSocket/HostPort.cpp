#include "VYKAPI/VYKSocket/HostPort.h"

namespace VYKAPI {

namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

bool HostPort::Parse(const std::string& text, HostPort& out, std::string& error, Rules rules) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "address '" + text + "' has no ':port'";
        return false;
    }
    // The first and last colon must be the same one; "a:b:80" has them at 1 and 3 and is refused.
    if (text.find(':') != colon) {
        error = "address '" + text + "' has more than one ':'";
        return false;
    }
    const std::string portText = text.substr(colon + 1);
    // At most five digits: longer texts cannot be a port and must not overflow.
    uint32_t value = 0;
    bool digitsOnly = !portText.empty() && portText.size() <= 5;
    for (char c : portText) {
        if (c < '0' || c > '9') {
            digitsOnly = false;
            break;
        }
        // Five digits reach at most 99999, which fits. Longer digit texts may wrap here, but
        // digitsOnly is already false for them.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!digitsOnly || value > 65535 || (value == 0 && !rules.allowPortZero)) {
        error = "address '" + text + "' has an invalid port (" + (rules.allowPortZero ? "0" : "1") +
                " to 65535)";
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.empty() || host == "*") {
        if (!rules.allowAnyHost) {
            error = "address '" + text + "' has no host";
            return false;
        }
        // The replacement passes through the blank check below and is then read as a dotted
        // address.
        host = "0.0.0.0";
    }
    for (char c : host) {
        // The dotted-address reader stops at the first blank and would take
        // "1.2.3.4 x" for 1.2.3.4; no host name holds a blank.
        if (IsBlank(c)) {
            error = "address '" + text + "' has a blank in its host";
            return false;
        }
    }
    // Written after the last check, so a refused text leaves out unchanged.
    out.host = host;
    out.port = static_cast<uint16_t>(value);
    return true;
}

bool HostPort::Resolve(const std::string& text, NetAddress& out, std::string& error) {
    return Resolve(text, out, error, Rules{});
}

bool HostPort::Resolve(const std::string& text, NetAddress& out, std::string& error, Rules rules) {
    HostPort parsed;
    if (!Parse(text, parsed, error, rules)) {
        return false;
    }
    // Unlike a parse error, a failed lookup does change out: SetFromHost leaves it zeroed and
    // invalid.
    if (!out.SetFromHost(parsed.host, parsed.port)) {
        error = "cannot resolve host '" + parsed.host + "'";
        return false;
    }
    return true;
}

} // namespace VYKAPI
