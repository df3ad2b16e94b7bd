/*
 * Runs single ops and the blocking calls of a socket with no core started, and compares status,
 * result and byte count with what a scripted peer did. A test connects, gives the peer its script,
 * and then blocks in one call at a time, so the result can be checked as soon as the call returns.
 * The peer's side is read only after its script has ended.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SocketTestSupport.h"
#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/RecvChunkOp.h"
#include "tests/support/ScriptedPeer.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

constexpr uint32_t kLimitMs = 20000; // a failure limit, never reached when healthy

SmartPtr<BlockingSocket> ConnectedTo(ScriptedPeer& peer) {
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    EXPECT_EQ(socket->BlockingConnect(peer.GetAddress(), kLimitMs), WS_Success);
    EXPECT_TRUE(peer.Accepted());
    return socket;
}

// A wanted length of 0 turns the peer's close into the normal end of the receive: it succeeds with
// the 10 bytes read so far.
TEST(RecvBytesOp, WithoutAWantedLengthReadsUntilThePeerCloses) {
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = ConnectedTo(peer);
    Bytes sent = Pattern(10);
    peer.Send(sent, 3, 2).Close();
    SmartPtr<RecvBytesOp> op = MakeRef<RecvBytesOp>(socket, 0);
    EXPECT_TRUE(op->RunBlock(kLimitMs));
    EXPECT_EQ(ToBytes(op->GetResult()), sent);
    EXPECT_EQ(op->GetReceivedCount(), 10u);
}

TEST(RecvBytesOp, APeerClosingBeforeTheWantedLengthIsAShutdown) {
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = ConnectedTo(peer);
    peer.Send(Pattern(10)).Close();
    // With 100 bytes wanted, the same close is an error. The count still tells that 10 arrived,
    // but no result is handed out.
    SmartPtr<RecvBytesOp> op = MakeRef<RecvBytesOp>(socket, 100);
    EXPECT_FALSE(op->RunBlock(kLimitMs));
    EXPECT_EQ(op->GetStatus(), WS_AsyncSocket_Shutdown);
    EXPECT_EQ(op->GetReceivedCount(), 10u);
    EXPECT_TRUE(op->GetResult().IsNull());
}

TEST(RecvBytesOp, ReportsProgressThroughChunkOpsAtTheInterval) {
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = ConnectedTo(peer);
    Bytes sent = Pattern(5000);
    peer.Send(sent, 1000, 5);
    SmartPtr<RecvBytesOp> op = MakeRef<RecvBytesOp>(socket, 5000);
    SmartPtr<RecordingCompletion> progress = MakeRef<RecordingCompletion>();
    std::vector<AsyncOpPtr> chunks;
    progress->then = [&](AsyncOpPtr chunk) { chunks.push_back(chunk); };
    op->SetProgressCompletion(progress);
    // The interval lies just under the 1000-byte pieces the peer sends, so one piece is enough for
    // a report. TCP may join pieces on the way, so the number of reports can vary and only one is
    // required below.
    op->SetProgressInterval(999);
    EXPECT_TRUE(op->RunBlock(kLimitMs));
    EXPECT_EQ(ToBytes(op->GetResult()), sent);
    // At least one report per 1000 bytes that arrived in one piece; each one a
    // finished chunk op pointing back at the receive.
    ASSERT_GE(chunks.size(), 1u);
    for (const AsyncOpPtr& chunk : chunks) {
        EXPECT_EQ(chunk->GetStatus(), WS_Success);
        auto* carrier = dynamic_cast<RecvChunkOp*>(chunk.get());
        ASSERT_NE(carrier, nullptr);
        EXPECT_EQ(carrier->GetReceiver().get(), op.get());
    }
}

TEST(BlockingSocket, ConnectToAPortWithoutListenerEndsWithTheRefusal) {
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    EXPECT_EQ(socket->BlockingConnect(NetAddress("127.0.0.1", UnusedPort()), kLimitMs),
              WS_WSAECONNREFUSED);
}

TEST(BlockingSocket, AReceiveThatGetsNothingTimesOut) {
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = ConnectedTo(peer);
    SmartPtr<ByteBuffer> message;
    EXPECT_EQ(socket->BlockingRecvMsg(message, 50), WS_TimedOut);
    EXPECT_TRUE(message.IsNull());
}

TEST(BlockingSocket, SendsAndReceivesFramesThroughSmallBuffers) {
    // Both ends squeezed, so that a large frame goes out in many partial sends.
    ScriptedPeer peer(4096);
    SmartPtr<BlockingSocket> socket = ConnectedTo(peer);
    ASSERT_EQ(socket->SetSendBufferSize(4096), WS_Success);
    Bytes body = Pattern(200000);
    Bytes frame = Frame(body);
    // The peer reads all 200004 bytes, 4 of length and 200000 of body, before it answers, so the
    // blocking send can finish before anything has to be received.
    peer.Read(frame.size()).Send(frame, 777);
    EXPECT_EQ(socket->BlockingSendMsg(ToBuffer(frame), kLimitMs), WS_Success);
    SmartPtr<ByteBuffer> reply;
    EXPECT_EQ(socket->BlockingRecvMsg(reply, kLimitMs), WS_Success);
    EXPECT_EQ(ToBytes(reply), body);
    ASSERT_TRUE(peer.WaitIdle());
    EXPECT_EQ(peer.Received(), frame);
}

TEST(SendMsgOp, AFailingSendTransformSendsNothing) {
    struct Failing : MsgTransform {
        StatusCode TransformSend(SmartPtr<ByteBuffer>&) override {
            return WS_CommServ_DecryptionFailed;
        }
    };
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = ConnectedTo(peer);
    socket->AddTransform(std::make_unique<Failing>());
    EXPECT_EQ(socket->BlockingSendMsg(ToBuffer(Frame({1, 2, 3})), kLimitMs),
              WS_CommServ_DecryptionFailed);
    // The peer's read ends only when the connection closes, so the close comes first. After it, an
    // empty result shows that not even a length field was sent.
    socket->Close();
    peer.ReadUntilClosed();
    ASSERT_TRUE(peer.WaitIdle());
    EXPECT_TRUE(peer.SawClose());
    EXPECT_TRUE(peer.Received().empty());
}

TEST(SocketOp, WithoutASocketFailsAtOnce) {
    SmartPtr<RecvMsgOp> op = MakeRef<RecvMsgOp>();
    EXPECT_FALSE(op->RunBlock(kLimitMs));
    EXPECT_EQ(op->GetStatus(), WS_SocketOp_InvalidSocket);
    // This op has a socket, but one that was never opened, which gives a different status from
    // having none at all.
    SmartPtr<SendBytesOp> send = MakeRef<SendBytesOp>(MakeRef<BlockingSocket>(), ToBuffer({1}));
    EXPECT_FALSE(send->RunBlock(kLimitMs));
    EXPECT_EQ(send->GetStatus(), WS_AsyncSocket_InvalidSocket);
}

TEST(SocketOp, DuplicatesKeepTheirSocketAndLength) {
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    SmartPtr<RecvBytesOp> bytes = MakeRef<RecvBytesOp>(socket, 77);
    // Duplicate() hands back a plain pointer, so it goes into a SmartPtr at once and is released
    // with the test. The casts check that a copy keeps its concrete type.
    SmartPtr<SocketOp> copy(bytes->Duplicate());
    auto* asBytes = dynamic_cast<RecvBytesOp*>(copy.get());
    ASSERT_NE(asBytes, nullptr);
    EXPECT_EQ(asBytes->GetWantedLength(), 77u);
    EXPECT_EQ(asBytes->GetSocket().get(), socket.get());
    SmartPtr<RecvMsgOp> message = MakeRef<RecvMsgOp>(socket);
    SmartPtr<SocketOp> messageCopy(message->Duplicate());
    EXPECT_NE(dynamic_cast<RecvMsgOp*>(messageCopy.get()), nullptr);
    SmartPtr<ConnectOp> connect = MakeRef<ConnectOp>(socket, NetAddress("127.0.0.1:1"));
    // A connect op offers no copy, so callers of Duplicate() have to expect null.
    EXPECT_EQ(connect->Duplicate(), nullptr);
    SmartPtr<AsyncSocket> socketCopy(socket->Duplicate());
    EXPECT_NE(dynamic_cast<BlockingSocket*>(socketCopy.get()), nullptr);
    EXPECT_FALSE(socketCopy->IsValid());
}

} // namespace
