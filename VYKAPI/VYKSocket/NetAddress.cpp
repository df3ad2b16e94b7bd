/*
 * Holds an IPv4 address and port in the platform's socket form and converts them from and to text,
 * host names and six wire bytes. The text constructor and SetFromText end in SetFromHost, which
 * may block on a name lookup. The port is stored in network byte order throughout, so code here
 * reads and writes it byte by byte.
 */
#include "VYKAPI/VYKSocket/NetAddress.h"

#include <cstring>

namespace VYKAPI {

namespace {

// The host-name query gets a buffer of this size.
constexpr size_t kHostNameBufferSize = 1024;

// The decimal number at the start of text as the classic atoi reads it: leading
// blanks, an optional sign, the digits up to the first other character, 0 if none.
// Overlong numbers wrap instead of overflowing.
uint32_t ParseLeadingNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    // Negation wraps as well: "-1" gives 4294967295, which SetFromText cuts to port 65535.
    return negative ? 0u - value : value;
}

uint16_t ToNetworkOrder(uint16_t port) {
    // Placing the bytes by hand gives the same memory layout on little-endian and big-endian
    // machines.
    uint8_t bytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    uint16_t result;
    std::memcpy(&result, bytes, 2);
    return result;
}

} // namespace

NetAddress::NetAddress() {
    std::memset(&mAddress, 0, sizeof mAddress);
}

NetAddress::NetAddress(const std::string& text) : NetAddress() {
    SetFromText(text);
}

NetAddress::NetAddress(const std::string& host, uint16_t port) : NetAddress() {
    SetFromHost(host, port);
}

NetAddress::NetAddress(const SocketAddress& address) : NetAddress() {
    SetFromSockAddr(address);
}

bool NetAddress::SetFromText(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        // Just the flag is cleared; the earlier address and port bytes remain.
        mValid = false;
        return false;
    }
    // The cast keeps the low 16 bits, so "70000" becomes port 4464 (70000 - 65536).
    auto port = static_cast<uint16_t>(ParseLeadingNumber(text.c_str() + colon + 1));
    return SetFromHost(text.substr(0, colon), port);
}

bool NetAddress::SetFromHost(const std::string& host, uint16_t port) {
    // Clearing first means that a failed lookup leaves no trace of the earlier address.
    std::memset(&mAddress, 0, sizeof mAddress);
    mValid = false;
    uint8_t address[4];
    uint32_t dotted = PlatformInetAddr(host.c_str());
    if (dotted != kInetAddrNone) {
        // Copied in memory order, without a byte swap.
        std::memcpy(address, &dotted, 4);
    } else if (!PlatformResolveHost(host.c_str(), address)) {
        return false;
    }
    mAddress.family = kAddressFamilyInet;
    std::memcpy(mAddress.address, address, 4);
    mAddress.port = ToNetworkOrder(port);
    mValid = true;
    return true;
}

void NetAddress::SetFromBytes(const uint8_t* bytes) {
    std::memset(&mAddress, 0, sizeof mAddress);
    mAddress.family = kAddressFamilyInet;
    // The bytes already have the stored order, so they are copied unconverted. The caller must
    // supply six readable bytes.
    std::memcpy(&mAddress.port, bytes, 2);
    std::memcpy(mAddress.address, bytes + 2, 4);
    mValid = true;
}

void NetAddress::SetFromSockAddr(const SocketAddress& address) {
    mAddress = address;
    mValid = true;
}

void NetAddress::SetPort(uint16_t port) {
    // Validity is unchanged: a port alone does not make an address valid.
    mAddress.port = ToNetworkOrder(port);
}

uint16_t NetAddress::GetPort() const {
    uint8_t bytes[2];
    std::memcpy(bytes, &mAddress.port, 2);
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void NetAddress::GetBytes(uint8_t bytes[6]) const {
    std::memcpy(bytes, &mAddress.port, 2);
    std::memcpy(bytes + 2, mAddress.address, 4);
}

std::string NetAddress::ToString() const {
    return std::to_string(mAddress.address[0]) + "." + std::to_string(mAddress.address[1]) + "." +
           std::to_string(mAddress.address[2]) + "." + std::to_string(mAddress.address[3]) + ":" +
           std::to_string(GetPort());
}

NetAddress NetAddress::LocalHost() {
    char name[kHostNameBufferSize];
    NetAddress result;
    // If the name cannot be read, the result stays as constructed, all zero and invalid.
    if (PlatformGetHostName(name, sizeof name)) {
        result.SetFromHost(name, 0);
    }
    return result;
}

bool NetAddress::operator<(const NetAddress& other) const {
    uint8_t mine[6];
    uint8_t theirs[6];
    GetBytes(mine);
    other.GetBytes(theirs);
    return std::memcmp(mine, theirs, 6) < 0;
}

} // namespace VYKAPI
