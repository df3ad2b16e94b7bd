/*
 * Drives a real AsyncSocket over loopback, mostly against a ScriptedPeer that carries out queued
 * steps. The socket does not block, so WS_TimedOut here means that a step is unfinished, and the
 * byte count tells how far it got. Tests therefore wait for readiness or for the peer to go idle
 * before they check what arrived. The transform tests need no connection: they pass a message
 * straight through the chain and compare a shared log with the bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "VYKAPI/VYKSocket/AsyncSocket.h"
#include "tests/support/ScriptedPeer.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

// Connect may finish at once or report WS_TimedOut while still under way, so both are accepted and
// WaitForConnect decides. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
SmartPtr<AsyncSocket> ConnectedTo(ScriptedPeer& peer) {
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>();
    StatusCode status = socket->Connect(peer.GetAddress());
    EXPECT_TRUE(status == WS_Success || status == WS_TimedOut) << StatusToString(status);
    EXPECT_EQ(socket->WaitForConnect(20000), WS_Success);
    EXPECT_TRUE(peer.Accepted());
    return socket;
}

TEST(AsyncSocket, ReportsUnfinishedStepsAsTimedOutAndAnOrderlyCloseAsShutdown) {
    ScriptedPeer peer;
    SmartPtr<AsyncSocket> socket = ConnectedTo(peer);
    uint8_t buffer[16];
    // Starts at a value that Recv could not leave by accident, so the zero below proves that the
    // count is written even when nothing arrived.
    uint32_t received = 99;
    EXPECT_EQ(socket->Recv(buffer, sizeof buffer, received), WS_TimedOut);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(socket->GetLastError(), WS_TimedOut);

    peer.Send({1, 2, 3}).Close();
    // Both the bytes and the close must have gone out before reading starts; otherwise the last
    // Recv could still find the stream open and report WS_TimedOut.
    ASSERT_TRUE(peer.WaitIdle());
    socket->WaitForReadable(20000);
    // Fewer bytes than asked for: the rest would come later on a stream.
    EXPECT_EQ(socket->Recv(buffer, sizeof buffer, received), WS_TimedOut);
    EXPECT_EQ(received, 3u);
    // The close shows only after the three buffered bytes have been taken, and it has a status of
    // its own instead of a successful read of zero bytes.
    EXPECT_EQ(socket->Recv(buffer, sizeof buffer, received), WS_AsyncSocket_Shutdown);
    EXPECT_EQ(received, 0u);
}

TEST(AsyncSocket, AStreamSendThatTakesOnlyPartReportsTimedOutWithTheCount) {
    ScriptedPeer peer(4096);
    SmartPtr<AsyncSocket> socket = ConnectedTo(peer);
    ASSERT_EQ(socket->SetSendBufferSize(4096), WS_Success);
    // 4 << 20 is 4194304 bytes, far above the 4096 set for the send buffer, and the peer has no
    // read step, so a single Send cannot take everything.
    Bytes big = Pattern(4 << 20);
    uint32_t sent = 0;
    StatusCode status = socket->Send(big.data(), static_cast<uint32_t>(big.size()), sent);
    EXPECT_EQ(status, WS_TimedOut);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, big.size());
    // Once the buffers are full, nothing more goes out.
    uint32_t more = 0;
    // Each round may still place some bytes as the system moves data along. The loop ends at the
    // first call that takes none, or at a status other than WS_TimedOut.
    while (socket->Send(big.data(), static_cast<uint32_t>(big.size()), more) == WS_TimedOut &&
           more != 0) {
    }
    EXPECT_EQ(more, 0u);
}

TEST(AsyncSocket, RefusedConnectReportsTheErrorNumber) {
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>();
    StatusCode status = socket->Connect(NetAddress("127.0.0.1", UnusedPort()));
    // Loopback may refuse during Connect itself or only later, so the pending case is waited out
    // before the final status is compared.
    if (status == WS_TimedOut) {
        status = socket->WaitForConnect(20000);
    }
    EXPECT_EQ(status, WS_WSAECONNREFUSED);
    EXPECT_EQ(socket->GetLastError(), WS_WSAECONNREFUSED);
}

TEST(AsyncSocket, ClosingTwiceIsHarmlessAndReconnectingUsesAFreshHandle) {
    ScriptedPeer first;
    ScriptedPeer second;
    SmartPtr<AsyncSocket> socket = ConnectedTo(first);
    EXPECT_TRUE(socket->IsConnected());
    EXPECT_NE(socket->GetLocalPort(), 0);
    // Kept to compare after the reconnect: a changed local port is the visible sign that a new
    // handle is in use.
    uint16_t firstPort = socket->GetLocalPort();

    StatusCode status = socket->Connect(second.GetAddress());
    EXPECT_TRUE(status == WS_Success || status == WS_TimedOut);
    EXPECT_EQ(socket->WaitForConnect(20000), WS_Success);
    EXPECT_TRUE(second.Accepted());
    EXPECT_NE(socket->GetLocalPort(), firstPort);
    // The first connection was closed when the second began.
    first.ReadUntilClosed();
    ASSERT_TRUE(first.WaitIdle());
    EXPECT_TRUE(first.SawClose());

    // The second call finds nothing left to close. After it, every operation tried below must
    // answer WS_AsyncSocket_InvalidSocket, not an error number from the system.
    socket->Close();
    socket->Close();
    EXPECT_FALSE(socket->IsValid());
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(socket->GetLocalPort(), 0);
    uint32_t count = 0;
    uint8_t byte = 0;
    EXPECT_EQ(socket->Send(&byte, 1, count), WS_AsyncSocket_InvalidSocket);
    EXPECT_EQ(socket->Recv(&byte, 1, count), WS_AsyncSocket_InvalidSocket);
    EXPECT_EQ(socket->WaitForConnect(10), WS_AsyncSocket_InvalidSocket);
}

TEST(AsyncSocket, ADatagramSocketReachesItselfAndKeepsDatagramsWhole) {
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>(AsyncSocket::Datagram);
    // Port 0 lets the system pick a free port, which GetLocalPort then supplies for connecting the
    // socket to itself.
    ASSERT_EQ(socket->Bind(NetAddress("127.0.0.1", 0), false), WS_Success);
    NetAddress self("127.0.0.1", socket->GetLocalPort());
    ASSERT_EQ(socket->Connect(self), WS_Success);
    uint32_t count = 0;
    EXPECT_EQ(socket->Send("abc", 3, count), WS_Success);
    socket->WaitForReadable(20000);
    char buffer[8];
    // Three bytes into a buffer of eight is a success here, because a datagram is complete in
    // itself; the same short read on a stream gives WS_TimedOut.
    EXPECT_EQ(socket->Recv(buffer, sizeof buffer, count), WS_Success);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(socket->Recv(buffer, sizeof buffer, count), WS_TimedOut);
}

// Records which transform saw which message, in order.
class TaggingTransform : public MsgTransform {
public:
    // The log is borrowed, not owned, so it must outlive the transform. The test declares it
    // before the socket for that reason.
    TaggingTransform(char tag, std::string* log, StatusCode sendResult = WS_Success)
        : mTag(tag), mLog(log), mSendResult(sendResult) {}
    // Logs and appends its tag before returning the configured status, so a failing transform
    // still leaves its mark on the message.
    StatusCode TransformSend(SmartPtr<ByteBuffer>& frame) override {
        *mLog += mTag;
        Bytes bytes = ToBytes(frame);
        bytes.push_back(static_cast<uint8_t>(mTag));
        frame = ToBuffer(bytes);
        return mSendResult;
    }
    // Marks the receive direction with the capital of the same tag: 'b' - 'a' + 'A' is 'B'.
    StatusCode TransformRecv(SmartPtr<ByteBuffer>& body) override {
        *mLog += static_cast<char>(mTag - 'a' + 'A');
        Bytes bytes = ToBytes(body);
        bytes.push_back(static_cast<uint8_t>(mTag - 'a' + 'A'));
        body = ToBuffer(bytes);
        return WS_Success;
    }

private:
    char mTag;
    std::string* mLog;
    StatusCode mSendResult;
};

TEST(AsyncSocket, AppliesSendTransformsInOrderAndReceiveTransformsInReverse) {
    std::string log;
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>();
    socket->AddTransform(std::make_unique<TaggingTransform>('a', &log));
    socket->AddTransform(
        std::make_unique<TaggingTransform>('b', &log, WS_CommServ_DecryptionFailed));
    socket->AddTransform(std::make_unique<TaggingTransform>('c', &log));
    SmartPtr<ByteBuffer> message = ToBuffer({'m'});
    // The second transform fails, so 'c' never runs, yet the message keeps what 'a' and 'b'
    // appended.
    EXPECT_EQ(socket->ApplySendTransforms(message), WS_CommServ_DecryptionFailed);
    EXPECT_EQ(log, "ab"); // stops at the first failure
    EXPECT_EQ(ToBytes(message), (Bytes{'m', 'a', 'b'}));
    log.clear();
    message = ToBuffer({'m'});
    EXPECT_EQ(socket->ApplyRecvTransforms(message), WS_Success);
    EXPECT_EQ(log, "CBA");
    EXPECT_EQ(ToBytes(message), (Bytes{'m', 'C', 'B', 'A'}));
}

TEST(AsyncSocket, AcceptsConnectionsAsSocketsOfItsOwnClass) {
    SmartPtr<AsyncSocket> listener = MakeRef<AsyncSocket>();
    ASSERT_EQ(listener->Bind(NetAddress("127.0.0.1", 0), true), WS_Success);
    ASSERT_EQ(listener->Listen(8), WS_Success);
    SmartPtr<AsyncSocket> accepted;
    // With no connection pending, Accept returns at once instead of blocking.
    EXPECT_EQ(listener->Accept(accepted), WS_TimedOut);
    SmartPtr<AsyncSocket> client = MakeRef<AsyncSocket>();
    client->Connect(NetAddress("127.0.0.1", listener->GetLocalPort()));
    // A listener becomes readable when a connection is waiting, so the next Accept has one to
    // take.
    listener->WaitForReadable(20000);
    NetAddress peer;
    ASSERT_EQ(listener->Accept(accepted, &peer), WS_Success);
    EXPECT_TRUE(accepted->IsConnected());
    EXPECT_EQ(peer.GetPort(), client->GetLocalPort());
    uint32_t count = 0;
    EXPECT_EQ(client->WaitForConnect(20000), WS_Success);
    EXPECT_EQ(client->Send("x", 1, count), WS_Success);
    accepted->WaitForReadable(20000);
    char byte = 0;
    EXPECT_EQ(accepted->Recv(&byte, 1, count), WS_Success);
    EXPECT_EQ(byte, 'x');
}

} // namespace
