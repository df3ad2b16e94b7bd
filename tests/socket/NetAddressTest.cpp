#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/platform/SocketErrors.h"

using namespace VYKAPI;

namespace {

struct TextCase {
    const char* name;
    const char* text;
    bool valid;
    uint16_t port;
    const char* shown; // ToString when valid
};

class NetAddressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NetAddressText, ParsesHostColonPort) {
    const TextCase& c = GetParam();
    NetAddress address(c.text);
    EXPECT_EQ(address.IsValid(), c.valid) << c.text;
    // Rows for invalid text carry port 0 and an empty string as filler, which is not compared.
    if (c.valid) {
        EXPECT_EQ(address.GetPort(), c.port) << c.text;
        EXPECT_EQ(address.ToString(), c.shown) << c.text;
        EXPECT_EQ(address.GetSockAddr()->family, kAddressFamilyInet);
    }
}

// The first colon ends the host, so "+7:8" gives port 7. Reading stops at the first character that
// is no part of a number: "12ab" gives 12, an empty port 0. The result is cut to 16 bits: 70000 -
// 65536 = 4464, and -1 becomes 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetAddressText,
    ::testing::Values(TextCase{"dotted", "10.1.2.3:15101", true, 15101, "10.1.2.3:15101"},
                      TextCase{"no_colon", "10.1.2.3", false, 0, ""},
                      TextCase{"empty_port", "10.1.2.3:", true, 0, "10.1.2.3:0"},
                      TextCase{"port_truncated", "10.1.2.3:70000", true, 4464, "10.1.2.3:4464"},
                      TextCase{"port_leading_digits", "10.1.2.3:12ab", true, 12, "10.1.2.3:12"},
                      TextCase{"port_negative", "10.1.2.3:-1", true, 65535, "10.1.2.3:65535"},
                      TextCase{"port_signed_second_colon", "10.1.2.3:+7:8", true, 7, "10.1.2.3:7"},
                      TextCase{"host_name", "localhost:80", true, 80, "127.0.0.1:80"},
                      TextCase{"unknown_host", "no-such-host.invalid:80", false, 0, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(NetAddress, OrdersByPortThenAddressInNetworkOrder) {
    const uint8_t low[6] = {0x00, 0x50, 10, 0, 0, 9};  // port 80
    const uint8_t high[6] = {0x01, 0x00, 10, 0, 0, 1}; // port 256
    NetAddress a, b;
    a.SetFromBytes(low);
    b.SetFromBytes(high);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_EQ(a.GetPort(), 80);
    uint8_t back[6];
    b.GetBytes(back);
    EXPECT_EQ(0, std::memcmp(back, high, 6));

    // The same endpoint from a name and from bytes is the same key.
    NetAddress byName("localhost", 80);
    const uint8_t loopback[6] = {0x00, 0x50, 127, 0, 0, 1};
    NetAddress byBytes;
    byBytes.SetFromBytes(loopback);
    EXPECT_TRUE(byName == byBytes);
    std::map<NetAddress, int> servers{{byName, 1}};
    EXPECT_EQ(servers.count(byBytes), 1u);

    // The map has its own copy of byName as key, so changing byBytes does not disturb it.
    byBytes.SetPort(81);
    EXPECT_TRUE(byName < byBytes);
    EXPECT_FALSE(NetAddress().IsValid());
}

TEST(NetAddress, LocalHostResolvesTheMachinesOwnName) {
    NetAddress local = NetAddress::LocalHost();
    EXPECT_TRUE(local.IsValid());
    EXPECT_EQ(local.GetPort(), 0);
}

#if !defined(_WIN32)
TEST(SocketErrors, KeepTheWinsockNumbersOfTheSameMeaning) {
    // Keyed by errno because two of them share a result: EPIPE and ECONNRESET both give
    // WS_WSAECONNRESET.
    const std::map<int, int32_t> expected = {
        {EWOULDBLOCK, WS_WSAEWOULDBLOCK},
        {EINPROGRESS, WS_WSAEINPROGRESS},
        {ECONNREFUSED, WS_WSAECONNREFUSED},
        {ECONNRESET, WS_WSAECONNRESET},
        {EPIPE, WS_WSAECONNRESET},
        {ETIMEDOUT, WS_WSAETIMEDOUT},
        {EADDRINUSE, WS_WSAEADDRINUSE},
        {ENOTCONN, WS_WSAENOTCONN},
        {EHOSTUNREACH, WS_WSAEHOSTUNREACH},
        {EMFILE, WS_WSAEMFILE},
        {EBADF, WS_WSAEBADF},
        {EINTR, WS_WSAEINTR},
        {ENOTSOCK, WS_WSAENOTSOCK},
        {EMSGSIZE, WS_WSAEMSGSIZE},
        {EREMOTE, WS_WSAEREMOTE},
        {EDQUOT, WS_WSAEDQUOT},
    };
    for (const auto& [errnoValue, winsock] : expected) {
        EXPECT_EQ(MapErrnoToSocketError(errnoValue), winsock) << errnoValue;
    }
    // An errno without a socket meaning never lands on one of our own numbers.
    EXPECT_EQ(MapErrnoToSocketError(ENOENT), kSockErrSystemCallFailure);
}
#endif

} // namespace
