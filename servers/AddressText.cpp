#include "servers/AddressText.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vykd {

bool ParseAddressText(const std::string& text, sockaddr_in& out, std::string& error) {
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
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(portValue));
    if (host.empty() || host == "*") {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        error = "cannot resolve host '" + host + "'";
        return false;
    }
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

std::string FormatAddress(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

void ToWireBytes(const sockaddr_in& address, uint8_t out[6]) {
    std::memcpy(out, &address.sin_port, 2);
    std::memcpy(out + 2, &address.sin_addr, 4);
}

} // namespace vykd
