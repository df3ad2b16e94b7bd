#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/VYKSocket/NetAddress.h"

namespace VYKAPI {

// The strict reading of a "host:port" text, for programs and configuration files:
// exactly one colon, a host that is non-empty and free of blanks,
// and the port must be decimal digits only with a value of 1 to 65535. Anything else
// is refused with an error that names the text. (NetAddress::SetFromText stays the
// lenient form, which reads the port the way the classic atoi does and cuts it to
// 16 bits.)
class HostPort {
public:
    // What a listener may also accept.
    struct Rules {
        // Port 0: the system chooses the port.
        bool allowPortZero = false;
        // An empty host or "*": every local address (0.0.0.0).
        bool allowAnyHost = false;
    };

    std::string host;
    uint16_t port = 0;

    // Splits and checks the text; the host is not looked up.
    static bool Parse(const std::string& text, HostPort& out, std::string& error, Rules rules);
    // Parses, then resolves the host (a dotted address, or a name looked up, blocking).
    static bool Resolve(const std::string& text, NetAddress& out, std::string& error);
    static bool Resolve(const std::string& text, NetAddress& out, std::string& error, Rules rules);
};

} // namespace VYKAPI
