#include <gtest/gtest.h>

#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/platform/Networking.h"
#include "VYKAPI/platform/PlatformSocket.h"

using namespace VYKAPI;

namespace {

// Failure limits only: a healthy run never comes near them.
constexpr uint32_t kLimitMs = 20000;

SocketAddress Loopback(uint16_t port) {
    return *NetAddress("127.0.0.1", port).GetSockAddr();
}

uint16_t PortOf(SocketHandle handle) {
    SocketAddress bound{};
    EXPECT_EQ(PlatformGetSocketName(handle, bound), 0);
    return NetAddress(bound).GetPort();
}

// Sockets made by one test, closed when it ends.
class Sockets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StartupNetworking(), 0); }
    void TearDown() override {
        for (SocketHandle handle : mHandles) {
            PlatformCloseSocket(handle);
        }
        ShutdownNetworking();
    }

    SocketHandle Make(bool datagram = false) {
        SocketHandle handle = PlatformCreateSocket(datagram);
        EXPECT_NE(handle, kInvalidSocketHandle);
        mHandles.push_back(handle);
        return handle;
    }
    SocketHandle Listener() {
        SocketHandle listener = Make();
        EXPECT_EQ(PlatformBind(listener, Loopback(0)), 0);
        EXPECT_EQ(PlatformListen(listener, 4), 0);
        return listener;
    }
    // A connected pair over loopback: the client end non-blocking, the server end as
    // accepted.
    void Pair(SocketHandle& client, SocketHandle& server) {
        SocketHandle listener = Listener();
        client = Make();
        ASSERT_EQ(PlatformConnect(client, Loopback(PortOf(listener))), 0);
        ASSERT_GT(PlatformPollOne(listener, kPollReadable, kLimitMs), 0);
        server = PlatformAccept(listener, nullptr);
        ASSERT_NE(server, kInvalidSocketHandle);
        mHandles.push_back(server);
        ASSERT_EQ(PlatformSetNonBlocking(client, true), 0);
    }

    std::vector<SocketHandle> mHandles;
};

// The library's statuses for unfinished steps and refusals are the Winsock numbers,
// whichever system reports them.
TEST_F(Sockets, ARefusedConnectIsReportedAsAnErrorWithTheWinsockNumber) {
    SocketHandle closed = Make();
    ASSERT_EQ(PlatformBind(closed, Loopback(0)), 0);
    const uint16_t refusingPort = PortOf(closed); // bound, never listening

    SocketHandle client = Make();
    ASSERT_EQ(PlatformSetNonBlocking(client, true), 0);
    if (PlatformConnect(client, Loopback(refusingPort)) != 0) {
        const int32_t error = PlatformLastSocketError();
        EXPECT_TRUE(error == WS_WSAEWOULDBLOCK || error == WS_WSAEINPROGRESS ||
                    error == WS_WSAECONNREFUSED)
            << error;
        if (error == WS_WSAECONNREFUSED) {
            return; // refused at once: nothing left to wait for
        }
    }
    const int events = PlatformPollOne(client, kPollWritable | kPollException, kLimitMs);
    ASSERT_GT(events, 0);
    EXPECT_NE(events & kPollError, 0) << events;
    int32_t pending = 0;
    ASSERT_EQ(PlatformGetPendingError(client, pending), 0);
    EXPECT_EQ(pending, WS_WSAECONNREFUSED);
}

TEST_F(Sockets, StepsThatCannotFinishNowAndMisuseGiveTheirWinsockNumbers) {
    SocketHandle client;
    SocketHandle server;
    Pair(client, server);
    uint8_t byte = 0;
    EXPECT_EQ(PlatformRecv(client, &byte, 1), -1);
    EXPECT_EQ(PlatformLastSocketError(), WS_WSAEWOULDBLOCK);

    SocketHandle unconnected = Make();
    EXPECT_EQ(PlatformSend(unconnected, &byte, 1), -1);
    const int32_t sendError = PlatformLastSocketError();
    // Winsock says "not connected"; Linux reports a broken pipe, the same as a reset.
    EXPECT_TRUE(sendError == WS_WSAENOTCONN || sendError == WS_WSAECONNRESET) << sendError;

    SocketHandle taken = Make();
    ASSERT_EQ(PlatformBind(taken, Loopback(0)), 0);
    ASSERT_EQ(PlatformListen(taken, 1), 0);
    SocketHandle second = Make();
    EXPECT_EQ(PlatformBind(second, Loopback(PortOf(taken))), -1);
    EXPECT_EQ(PlatformLastSocketError(), WS_WSAEADDRINUSE);
}

TEST_F(Sockets, DataAndAnOrderlyCloseMakeTheOtherEndReadable) {
    SocketHandle client;
    SocketHandle server;
    Pair(client, server);
    EXPECT_EQ(PlatformPollOne(client, kPollReadable, 0), 0);
    EXPECT_NE(PlatformPollOne(client, kPollWritable, kLimitMs) & kPollWritable, 0);

    // One handle listed twice, for two conditions, as the readiness-driven socket
    // thread lists it.
    PollEntry entries[2] = {{client, kPollReadable, 0}, {client, kPollWritable, 0}};
    ASSERT_EQ(PlatformSend(server, "abc", 3), 3);
    ASSERT_EQ(PlatformPoll(entries, 2, kLimitMs), 2);
    EXPECT_NE(entries[0].revents & kPollReadable, 0);
    EXPECT_NE(entries[1].revents & kPollWritable, 0);
    uint8_t received[8];
    EXPECT_EQ(PlatformRecv(client, received, sizeof received), 3);

    ASSERT_EQ(PlatformShutdownSend(server), 0);
    EXPECT_NE(PlatformPollOne(client, kPollReadable, kLimitMs) & (kPollReadable | kPollHangUp), 0);
    EXPECT_EQ(PlatformRecv(client, received, sizeof received), 0);
}

TEST_F(Sockets, PollingServesMoreHandlesThanTheSystemsDefaultSetSize) {
    // Winsock's default select set holds 64 handles; the platform sizes its own.
    constexpr size_t kCount = 150;
    constexpr size_t kChosen = 137;
    std::vector<PollEntry> entries;
    std::vector<uint16_t> ports;
    for (size_t i = 0; i < kCount; ++i) {
        SocketHandle handle = Make(true);
        ASSERT_EQ(PlatformBind(handle, Loopback(0)), 0);
        ASSERT_EQ(PlatformSetNonBlocking(handle, true), 0);
        ports.push_back(PortOf(handle));
        entries.push_back(PollEntry{handle, kPollReadable, 0});
    }
    EXPECT_EQ(PlatformPoll(entries.data(), entries.size(), 0), 0);

    SocketHandle sender = Make(true);
    ASSERT_EQ(PlatformConnect(sender, Loopback(ports[kChosen])), 0);
    ASSERT_EQ(PlatformSend(sender, "x", 1), 1);
    ASSERT_EQ(PlatformPoll(entries.data(), entries.size(), kLimitMs), 1);
    for (size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(entries[i].revents, i == kChosen ? kPollReadable : 0) << i;
    }
}

TEST_F(Sockets, NamesResolveAndDottedAddressesParse) {
    const uint32_t parsed = PlatformInetAddr("10.1.2.3");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&parsed);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], 3);
    EXPECT_EQ(PlatformInetAddr("not an address"), kInetAddrNone);

    uint8_t address[4] = {};
    ASSERT_TRUE(PlatformResolveHost("localhost", address));
    EXPECT_EQ(address[0], 127);
    EXPECT_FALSE(PlatformResolveHost("no-such-host.invalid", address));
    char name[1024];
    ASSERT_TRUE(PlatformGetHostName(name, sizeof name));
    EXPECT_GT(std::string(name).size(), 0u);
}

} // namespace
