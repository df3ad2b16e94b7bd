#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/platform/PlatformSocket.h"

namespace VYKAPI {

// An IPv4 endpoint. Ordered (and equal) by its six wire bytes, port then address,
// both in network byte order, so that server lists can key on it.
class NetAddress {
public:
    NetAddress();
    explicit NetAddress(const std::string& text);
    NetAddress(const std::string& host, uint16_t port);
    explicit NetAddress(const SocketAddress& address);

    // "host:port"; without a colon the address is refused and left invalid.
    bool SetFromText(const std::string& text);
    // A dotted-decimal address, or else a host name looked up (blocking).
    bool SetFromHost(const std::string& host, uint16_t port);
    // Six bytes as directory entries carry them: port, then address, network order.
    void SetFromBytes(const uint8_t* bytes);
    void SetFromSockAddr(const SocketAddress& address);
    void SetPort(uint16_t port);

    bool IsValid() const { return mValid; }
    const SocketAddress* GetSockAddr() const { return &mAddress; }
    uint16_t GetPort() const;
    // The six wire bytes.
    void GetBytes(uint8_t bytes[6]) const;
    // "a.b.c.d:port".
    std::string ToString() const;

    // The machine's own host name resolved, with port 0; invalid when that fails.
    static NetAddress LocalHost();

    bool operator<(const NetAddress& other) const;
    bool operator==(const NetAddress& other) const { return !(*this < other) && !(other < *this); }

private:
    SocketAddress mAddress;
    bool mValid = false;
};

} // namespace VYKAPI
