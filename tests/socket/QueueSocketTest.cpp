/*
 * Drives a QueueSocket against a scripted peer on a real connection and checks in which order
 * queued ops end, with which status, and what reached the peer. Ops are built without a socket and
 * handed to the queue, which runs them one at a time; their completions record status, call count
 * and, if tracked, a tag in a list shared through the fixture. Tests wait for those records before
 * they look at results, since ops finish asynchronously. An op that fails on the stream, a timeout
 * or a close ends the connection and kills what is still queued. The whole set runs once for each
 * kind of socket thread.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "SocketTestSupport.h"
#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/QueueSocket.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/Wine.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

// Timeout for ops that are expected to end by some other event. It is far longer than such an op
// needs, so a WS_TimedOut in those tests means that the event did not come.
constexpr uint32_t kLimitMs = 20000;

// Every asynchronous case runs with both socket threads.
class QueueSocketAsync : public ::testing::TestWithParam<bool> {
protected:
    // The parameter selects the socket thread: false for the simple one, true for the Ex one, as
    // in the test names at the end.
    QueueSocketAsync() : mCore(GetParam()) {}

    // The recorder gets plain pointers to the fixture's list and mutex. A test therefore has to
    // wait for its tracked completions before it returns and the fixture goes away.
    SmartPtr<RecordingCompletion> Track(int tag) {
        SmartPtr<RecordingCompletion> recorder = MakeRef<RecordingCompletion>();
        recorder->tag = tag;
        recorder->order = &mOrder;
        recorder->orderMutex = &mOrderMutex;
        return recorder;
    }
    // Returns a copy taken under the lock, so a test can compare it while completions may still be
    // adding tags.
    std::vector<int> Order() {
        std::lock_guard<std::mutex> lock(mOrderMutex);
        return mOrder;
    }
    // Connects through the queue as well, so each test starts with a socket whose first op has
    // already completed. Its recorder is not a tracked one, which keeps the connect out of
    // Order(). EXPECT is used because the ASSERT macros return without a value and cannot stand in
    // a function that returns one; after a failed connect the test goes on and reports further
    // failures.
    SmartPtr<QueueSocket> Connected(ScriptedPeer& peer) {
        SmartPtr<QueueSocket> socket = MakeRef<QueueSocket>();
        SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
        SmartPtr<ConnectOp> connect = MakeRef<ConnectOp>(nullptr, peer.GetAddress());
        connect->SetCompletion(done);
        socket->QueueOp(connect, kLimitMs);
        EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
        EXPECT_EQ(done->lastStatus, WS_Success);
        EXPECT_TRUE(peer.Accepted());
        return socket;
    }

    // Running for the whole life of the fixture, so ops can be queued from the first line of a
    // test.
    RunningCore mCore;
    std::mutex mOrderMutex;
    std::vector<int> mOrder;
};

TEST_P(QueueSocketAsync, RunsQueuedOpsOneAfterAnotherInQueueOrder) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    Bytes request = Frame(Pattern(300));
    Bytes reply = Frame(Pattern(70000, 7));
    peer.Read(request.size()).Send(reply, 1000, 1);

    // The receive is queued first: it holds back the send queued behind it, and the
    // peer answers only once it has the request, so the order is forced.
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, ToBuffer(request));
    SmartPtr<RecvBytesOp> nothingMore = MakeRef<RecvBytesOp>(nullptr, 0);
    // Tags name the ops, not their places in the queue: 1 is the receive, 2 the send. The peer
    // replies after reading the full request, so the expected order is 2, 1.
    receive->SetCompletion(Track(1));
    send->SetCompletion(Track(2));
    socket->QueueOp(send, kLimitMs);
    socket->QueueOp(receive, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return Order().size() == 2; }));
    EXPECT_EQ(Order(), (std::vector<int>{2, 1}));
    EXPECT_EQ(receive->GetStatus(), WS_Success);
    EXPECT_EQ(ToBytes(receive->GetMessage()), Pattern(70000, 7));
    // Checked without a further wait: an op has to be out of the queue by the time its completion
    // is called.
    EXPECT_EQ(socket->GetQueueLength(), 0u);
    EXPECT_TRUE(socket->GetCurrentOp().IsNull());
    ASSERT_TRUE(peer.WaitIdle());
    EXPECT_EQ(peer.Received(), request);
}

// The first receive stays pending because the peer is silent at first, which gives the two sends
// time to line up behind it. The bad length then fails the receive, and its completion queues a
// fourth op at the tail. All three sends must end as killed, in queue order, and the peer must
// have received nothing.
TEST_P(QueueSocketAsync, AFailedStreamOpKillsWhatWaitsBehindItWithoutTouchingTheNetwork) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    // With a four-byte field, the four bytes sent below are the whole header. They read 2 in
    // little-endian order, less than the field's own size, and the receive ends with
    // WS_RecvMsg_InvalidMessageLength.
    socket->SetLengthFieldSize(4);
    SmartPtr<RecvMsgOp> bad = MakeRef<RecvMsgOp>();
    SmartPtr<SendMsgOp> second = MakeRef<SendMsgOp>(nullptr, ToBuffer(Frame({1, 2, 3})));
    SmartPtr<SendMsgOp> third = MakeRef<SendMsgOp>(nullptr, ToBuffer(Frame({4, 5, 6})));
    SmartPtr<RecordingCompletion> badDone = Track(1), secondDone = Track(2), thirdDone = Track(3);
    bad->SetCompletion(badDone);
    second->SetCompletion(secondDone);
    third->SetCompletion(thirdDone);
    // Queued from the failed op's completion, before the socket is closed: it must not
    // start on the broken connection either.
    SmartPtr<SendMsgOp> late = MakeRef<SendMsgOp>(nullptr, ToBuffer(Frame({7})));
    SmartPtr<RecordingCompletion> lateDone = Track(4);
    late->SetCompletion(lateDone);
    // Runs inside the completion of the failed receive. It captures the test's locals by
    // reference, so they must outlive that call; the wait for four tags sees to it.
    badDone->then = [&](AsyncOpPtr) { socket->QueueOp(late, kLimitMs); };
    socket->QueueOp(bad, kLimitMs);
    socket->QueueOp(second, kLimitMs);
    socket->QueueOp(third, kLimitMs);
    // Sent once everything is queued: a length that cannot stand for a frame.
    peer.Send({0x02, 0x00, 0x00, 0x00});
    EXPECT_TRUE(WaitUntil([&] { return Order().size() == 4; }));
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(badDone->lastStatus, WS_RecvMsg_InvalidMessageLength);
    EXPECT_EQ(secondDone->lastStatus, WS_Killed);
    EXPECT_EQ(thirdDone->lastStatus, WS_Killed);
    EXPECT_EQ(lateDone->lastStatus, WS_Killed);
    EXPECT_FALSE(socket->IsValid());
    // The ops get their own completions back.
    EXPECT_EQ(bad->GetCompletion().get(), badDone.get());
    // This step of the script ends when the connection is closed, so WaitIdle below also depends
    // on the socket having really closed its side.
    peer.ReadUntilClosed();
    ASSERT_TRUE(peer.WaitIdle());
    EXPECT_TRUE(peer.SawClose());
    EXPECT_TRUE(peer.Received().empty());
}

// Nobody listens on the chosen port, so the connect fails at once or soon after. The Winsock
// number is expected on every platform, not the local errno.
TEST_P(QueueSocketAsync, ConnectionRefusedCarriesTheErrorNumber) {
    SmartPtr<QueueSocket> socket = MakeRef<QueueSocket>();
    SmartPtr<ConnectOp> connect =
        MakeRef<ConnectOp>(nullptr, NetAddress("127.0.0.1", UnusedPort()));
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    connect->SetCompletion(done);
    socket->QueueOp(connect, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_WSAECONNREFUSED);
}

TEST_P(QueueSocketAsync, AnOpThatGetsNothingEndsByItsTimer) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    receive->SetCompletion(done);
    // The peer has no script, so nothing arrives and the 50 ms timer is what ends the receive.
    socket->QueueOp(receive, 50);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_TimedOut);
    // A timed-out stream op leaves the connection unusable: it is closed.
    EXPECT_TRUE(WaitUntil([&] { return !socket->IsValid(); }));
    EXPECT_FALSE(receive->IsRegistered());
}

TEST_P(QueueSocketAsync, ClosingCancelsTheRunningAndTheQueuedOps) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    SmartPtr<RecvMsgOp> running = MakeRef<RecvMsgOp>();
    SmartPtr<RecvMsgOp> waiting = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> runningDone = Track(1), waitingDone = Track(2);
    running->SetCompletion(runningDone);
    waiting->SetCompletion(waitingDone);
    socket->QueueOp(running, kLimitMs);
    socket->QueueOp(waiting, kLimitMs);
    // Waits until the socket thread holds the first receive, so that Close() meets one op in
    // progress and one that has not started.
    EXPECT_TRUE(WaitUntil([&] { return running->IsRegistered(); }));
    socket->Close();
    EXPECT_TRUE(WaitUntil([&] { return Order().size() == 2; }));
    EXPECT_EQ(runningDone->lastStatus, WS_Killed);
    EXPECT_EQ(waitingDone->lastStatus, WS_Killed);
    // The killed status can show before the socket thread has let go of the op, which it does in a
    // later pass; hence a wait and not a plain check.
    EXPECT_TRUE(WaitUntil([&] { return !running->IsRegistered(); }));
}

// Unlike a direct Close(), which cancels pending ops, a queued close waits its turn: the send
// ahead of it ends with success and its frame arrives whole. The close op itself reports success,
// although it shuts the socket it is queued on.
TEST_P(QueueSocketAsync, AQueuedCloseRunsAfterWhatCameBeforeItAndSucceeds) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    Bytes frame = Frame(Pattern(1000));
    SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, ToBuffer(frame));
    SmartPtr<CloseOp> close = MakeRef<CloseOp>();
    SmartPtr<RecordingCompletion> sendDone = Track(1), closeDone = Track(2);
    send->SetCompletion(sendDone);
    close->SetCompletion(closeDone);
    socket->QueueOp(send, kLimitMs);
    socket->QueueOp(close, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return Order().size() == 2; }));
    EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
    EXPECT_EQ(sendDone->lastStatus, WS_Success);
    EXPECT_EQ(closeDone->lastStatus, WS_Success);
    EXPECT_FALSE(socket->IsValid());
    peer.ReadUntilClosed();
    ASSERT_TRUE(peer.WaitIdle());
    EXPECT_EQ(peer.Received(), frame);
}

// The frame from the first peer ends the blocker and lets the connect run. The connect closes the
// old connection, which kills the send waiting behind it but not the connect itself. Three tags
// are awaited without checking their order.
TEST_P(QueueSocketAsync, AQueuedConnectReplacesAnEarlierConnection) {
    ScriptedPeer first;
    ScriptedPeer second;
    SmartPtr<QueueSocket> socket = Connected(first);
    // A receive on the first connection holds the queue until everything is queued.
    SmartPtr<RecvMsgOp> blocker = MakeRef<RecvMsgOp>();
    SmartPtr<ConnectOp> reconnect = MakeRef<ConnectOp>(nullptr, second.GetAddress());
    SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, ToBuffer(Frame({9, 8})));
    SmartPtr<RecordingCompletion> blockerDone = Track(0), reconnectDone = Track(1),
                                  sendDone = Track(2);
    blocker->SetCompletion(blockerDone);
    reconnect->SetCompletion(reconnectDone);
    send->SetCompletion(sendDone);
    socket->QueueOp(blocker, kLimitMs);
    socket->QueueOp(reconnect, kLimitMs);
    socket->QueueOp(send, kLimitMs);
    first.Send(Frame({1}));
    // (The cancelled send may report before the connect ends.)
    EXPECT_TRUE(WaitUntil([&] { return Order().size() == 3; }));
    EXPECT_EQ(blockerDone->lastStatus, WS_Success);
    EXPECT_EQ(reconnectDone->lastStatus, WS_Success);
    EXPECT_TRUE(second.Accepted());
    // Queued behind the connect, the send was cancelled by the close it entailed.
    EXPECT_EQ(sendDone->lastStatus, WS_Killed);
    // The new connection serves what is queued from now on.
    SmartPtr<SendMsgOp> after = MakeRef<SendMsgOp>(nullptr, ToBuffer(Frame({7})));
    SmartPtr<RecordingCompletion> afterDone = Track(3);
    after->SetCompletion(afterDone);
    socket->QueueOp(after, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return afterDone->calls == 1; }));
    EXPECT_EQ(afterDone->lastStatus, WS_Success);
    // Five bytes are the whole frame: a four-byte length field and one body byte. The comparison
    // below also shows that the killed send with body 9, 8 did not reach the new connection.
    second.Read(5);
    ASSERT_TRUE(second.WaitIdle());
    EXPECT_EQ(second.Received(), Frame({7}));
    first.ReadUntilClosed();
    ASSERT_TRUE(first.WaitIdle());
    EXPECT_TRUE(first.SawClose());
    EXPECT_TRUE(first.Received().empty());
}

// ReleaseCallbacks silences the op that is running at that moment; the one queued behind it keeps
// its completion.
TEST_P(QueueSocketAsync, ReleasedCallbacksAreNotCalled) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<RecvMsgOp> next = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> released = MakeRef<RecordingCompletion>();
    SmartPtr<RecordingCompletion> kept = MakeRef<RecordingCompletion>();
    receive->SetCompletion(released);
    next->SetCompletion(kept);
    socket->QueueOp(receive, kLimitMs);
    socket->QueueOp(next, kLimitMs);
    // Without this wait the first receive might not be running yet when the callbacks are
    // released.
    EXPECT_TRUE(WaitUntil([&] { return receive->IsRegistered(); }));
    socket->ReleaseCallbacks();
    peer.Send(Frame({1})).Send(Frame({2}));
    // The queue goes on as before; only the released completion stays silent.
    EXPECT_TRUE(WaitUntil([&] { return kept->calls == 1; }));
    EXPECT_EQ(kept->lastStatus, WS_Success);
    EXPECT_EQ(receive->GetStatus(), WS_Success);
    // No wait is needed: the second receive has completed, and the queue does not start it before
    // the first one has ended.
    EXPECT_EQ(released->calls, 0);
}

// The length field itself arrives in parts too, so the receive has to keep an incomplete header
// between reads, not just an incomplete body.
TEST_P(QueueSocketAsync, AFrameSplitByteByByteIsReassembledExactly) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    Bytes body = Pattern(40);
    peer.Send(Frame(body), 1, 1);
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    receive->SetCompletion(done);
    socket->QueueOp(receive, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_Success);
    EXPECT_EQ(ToBytes(receive->GetMessage()), body);
}

// 14 and 24 bytes go out in one send. The first receive must stop at the end of its own frame; if
// it read further, the second would start in the wrong place or wait for bytes already taken.
TEST_P(QueueSocketAsync, TwoFramesInOneSegmentAreTwoReceives) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    Bytes both = Frame(Pattern(10, 1));
    Bytes second = Frame(Pattern(20, 2));
    both.insert(both.end(), second.begin(), second.end());
    peer.Send(both);
    SmartPtr<RecvMsgOp> first = MakeRef<RecvMsgOp>();
    SmartPtr<RecvMsgOp> next = MakeRef<RecvMsgOp>();
    first->SetCompletion(Track(1));
    next->SetCompletion(Track(2));
    socket->QueueOp(first, kLimitMs);
    socket->QueueOp(next, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return Order().size() == 2; }));
    EXPECT_EQ(ToBytes(first->GetMessage()), Pattern(10, 1));
    EXPECT_EQ(ToBytes(next->GetMessage()), Pattern(20, 2));
}

TEST_P(QueueSocketAsync, APeerClosingMidFrameEndsTheReceiveWithShutdown) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    Bytes partial = Frame(Pattern(100));
    // The full frame has 4 + 100 bytes. Cut to 50, it still announces 100 body bytes but delivers
    // 46, so the close comes in the middle of the body and no message is handed out.
    partial.resize(50);
    peer.Send(partial, 7, 1).Close();
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    receive->SetCompletion(done);
    socket->QueueOp(receive, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_AsyncSocket_Shutdown);
    EXPECT_TRUE(receive->GetMessage().IsNull());
}

// A reset has to stay distinct from an orderly close, which ends a receive with
// WS_AsyncSocket_Shutdown.
TEST_P(QueueSocketAsync, APeerResetEndsTheReceiveWithTheResetNumber) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine reports a connection reset by the peer as an orderly close";
    }
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    peer.Reset();
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    receive->SetCompletion(done);
    socket->QueueOp(receive, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_WSAECONNRESET);
}

// A small send buffer and a peer that pauses before reading keep the 250004-byte frame from going
// out in one call. The op has to remember how far it got and continue each time the socket can
// take more.
TEST_P(QueueSocketAsync, LargeSendsFinishThroughPartialSends) {
    ScriptedPeer peer(4096);
    SmartPtr<QueueSocket> socket = Connected(peer);
    ASSERT_EQ(socket->SetSendBufferSize(4096), WS_Success);
    Bytes frame = Frame(Pattern(250000));
    peer.Pause(30).Read(frame.size());
    SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, ToBuffer(frame));
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    send->SetCompletion(done);
    socket->QueueOp(send, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_Success);
    // The send ends once the local socket has taken the last bytes; the peer may still be reading,
    // so its script is awaited before comparing.
    ASSERT_TRUE(peer.WaitIdle());
    EXPECT_EQ(peer.Received(), frame);
}

// One completion serves three receives in turn. Each successful call stores the one-byte body and,
// until three are stored, queues the next receive from inside the completion, so the queue must
// accept new ops at that point.
TEST_P(QueueSocketAsync, CompletionsMayQueueFurtherOpsOnTheSameSocket) {
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = Connected(peer);
    peer.Send(Frame({1})).Send(Frame({2})).Send(Frame({3}));
    std::vector<int> bodies;
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    done->then = [&](AsyncOpPtr op) {
        auto* receive = static_cast<RecvMsgOp*>(op.get());
        // On a failure the chain stops here, calls does not reach 3 and the wait below reports it.
        if (op->GetStatus() != WS_Success) {
            return;
        }
        bodies.push_back(receive->GetMessage()->GetData()[0]);
        if (bodies.size() < 3) {
            SmartPtr<RecvMsgOp> next = MakeRef<RecvMsgOp>();
            next->SetCompletion(done.get());
            socket->QueueOp(next, kLimitMs);
        }
    };
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    receive->SetCompletion(done);
    socket->QueueOp(receive, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 3; }));
    EXPECT_EQ(bodies, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(done->lastStatus, WS_Success);
}

// Both values of the parameter are run, and the suffix tells in the output which socket thread a
// failure belongs to.
INSTANTIATE_TEST_SUITE_P(Threads, QueueSocketAsync, ::testing::Values(false, true),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param ? "Ex" : "Simple");
                         });

} // namespace
