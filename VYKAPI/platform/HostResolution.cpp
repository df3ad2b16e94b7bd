#include "VYKAPI/platform/PlatformSocket.h"

// What both platforms' resolvers share, written once: Winsock and POSIX agree on
// inet_addr, getaddrinfo and the shape of its answer, and differ only in their headers.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace VYKAPI {

uint32_t PlatformInetAddr(const char* text) {
    return ::inet_addr(text);
}

bool PlatformResolveHost(const char* name, uint8_t address[4]) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return false;
    }
    bool found = false;
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address, &inet->sin_addr, 4);
            found = true;
            break;
        }
    }
    ::freeaddrinfo(answer);
    return found;
}

} // namespace VYKAPI
