#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "SocketTestSupport.h"
#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/SocketThreadEx.h"
#include "VYKAPI/VYKSocket/SocketThreadSimple.h"
#include "VYKAPI/platform/PlatformSocket.h"
#include "tests/support/ScriptedPeer.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

constexpr uint32_t kLimitMs = 20000;

// A receive that counts how often the socket thread serves it.
class CountingRecv : public RecvBytesOp {
public:
    explicit CountingRecv(AsyncSocket* socket) : RecvBytesOp(socket, 1) {}
    std::atomic<int> continues{0};
    // Returns without touching the socket, so a datagram that is already waiting stays there and
    // only Continue() can take it.
    StatusCode Start() override { return WS_TimedOut; }
    StatusCode Continue() override {
        ++continues;
        return RecvBytesOp::Continue();
    }
};

// A datagram socket that has a datagram waiting for itself: always readable.
SmartPtr<AsyncSocket> ReadableSocket() {
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>(AsyncSocket::Datagram);
    EXPECT_EQ(socket->Bind(NetAddress("127.0.0.1", 0), false), WS_Success);
    // Connected to its own port, the socket receives what it sends. The bind has to come first,
    // since port 0 lets the system pick the port that GetLocalPort() then reports.
    EXPECT_EQ(socket->Connect(NetAddress("127.0.0.1", socket->GetLocalPort())), WS_Success);
    uint32_t sent = 0;
    // The datagram is one byte long, just the length a CountingRecv wants, so a single Continue()
    // can finish the op.
    EXPECT_EQ(socket->Send("x", 1, sent), WS_Success);
    socket->WaitForReadable(kLimitMs);
    return socket;
}

// A pass takes every wake-up byte that arrived, whether or not an op was also ready,
// and a pass woken by an op's socket alone leaves a later wake-up to the next pass.
TEST(SocketThreadEx, APassTakesTheWakeUpBytesThatArrived) {
    SocketThreadEx thread;
    SmartPtr<AsyncSocket> busy = ReadableSocket();
    SmartPtr<CountingRecv> op(new CountingRecv(busy));
    op->RunAsync(AsyncOp::kNoTimeout); // pending; without a core only the thread serves it
    thread.AddOp(op);                  // signals
    thread.Signal();
    ASSERT_GT(PlatformPollOne(thread.GetWakeHandle(), kPollReadable, kLimitMs), 0);
    thread.Pump(0); // serves the op and takes both wake-up bytes
    EXPECT_EQ(op->continues.load(), 1);
    EXPECT_EQ(op->GetStatus(), WS_Success);
    // A poll with a limit of 0 that reports nothing shows that no wake-up byte is left over to
    // start a needless extra pass.
    EXPECT_EQ(PlatformPollOne(thread.GetWakeHandle(), kPollReadable, 0), 0);
    thread.Signal();
    ASSERT_GT(PlatformPollOne(thread.GetWakeHandle(), kPollReadable, kLimitMs), 0);
    thread.Pump(0);
    EXPECT_EQ(PlatformPollOne(thread.GetWakeHandle(), kPollReadable, 0), 0);
    thread.Purge();
}

TEST(SocketThreadEx, RemovalFromTheMiddleKeepsEveryIndexPointingAtItsOwnHandle) {
    SocketThreadEx thread;
    std::vector<SmartPtr<AsyncSocket>> sockets;
    std::vector<SmartPtr<CountingRecv>> ops;
    for (int i = 0; i < 6; ++i) {
        sockets.push_back(MakeRef<AsyncSocket>(AsyncSocket::Datagram));
        ASSERT_EQ(sockets.back()->Open(), WS_Success);
        ops.push_back(MakeRef<CountingRecv>(sockets.back()));
        thread.AddOp(ops.back());
        EXPECT_TRUE(ops.back()->IsRegistered());
    }
    // Six ops and the wake handle make seven entries. The wake handle keeps index 0 and has no op,
    // so the ops start at index 1.
    EXPECT_EQ(thread.GetListedCount(SocketOp::ConditionRead), 7u);
    EXPECT_EQ(thread.GetListedHandle(SocketOp::ConditionRead, 0), thread.GetWakeHandle());
    EXPECT_EQ(thread.GetListedOp(SocketOp::ConditionRead, 0), nullptr);
    EXPECT_EQ(thread.GetListedCount(SocketOp::ConditionWrite), 0u);

    thread.RemoveOp(ops[2]);
    thread.RemoveOp(ops[0]);
    EXPECT_FALSE(ops[2]->IsRegistered());
    EXPECT_EQ(ops[2]->GetRegistrationIndex(SocketOp::ConditionRead), -1);
    EXPECT_EQ(thread.GetListedCount(SocketOp::ConditionRead), 5u);
    // How the gaps are closed is left open: entries may move, but the index stored in each op must
    // follow, or a later removal would take out another op's entry. Index 0 would be the wake
    // handle, hence the check for more than 0.
    for (int i : {1, 3, 4, 5}) {
        int32_t index = ops[i]->GetRegistrationIndex(SocketOp::ConditionRead);
        ASSERT_GT(index, 0);
        EXPECT_EQ(thread.GetListedHandle(SocketOp::ConditionRead, index), sockets[i]->GetHandle());
        EXPECT_EQ(thread.GetListedOp(SocketOp::ConditionRead, index), ops[i].get());
    }
    thread.Purge();
    // Purging takes out the ops but keeps the entry of the wake handle.
    EXPECT_EQ(thread.GetListedCount(SocketOp::ConditionRead), 1u);
    for (auto& op : ops) {
        EXPECT_FALSE(op->IsRegistered());
    }
}

TEST(SocketThreadEx, ASecondWaiterForTheSameHandleAndConditionReplacesTheFirst) {
    SocketThreadEx thread;
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>(AsyncSocket::Datagram);
    ASSERT_EQ(socket->Open(), WS_Success);
    SmartPtr<CountingRecv> first = MakeRef<CountingRecv>(socket);
    SmartPtr<CountingRecv> second = MakeRef<CountingRecv>(socket);
    // Pending without a core: started asynchronously, nothing runs them.
    first->RunAsync(AsyncOp::kNoTimeout);
    second->RunAsync(AsyncOp::kNoTimeout);
    thread.AddOp(first);
    thread.AddOp(second);
    // Only one op can wait for a condition on a handle, so adding the second kills the first. Two
    // entries are left: the wake handle, and the second op at index 1.
    EXPECT_EQ(first->GetStatus(), WS_Killed);
    EXPECT_FALSE(first->IsRegistered());
    EXPECT_TRUE(second->IsRegistered());
    EXPECT_EQ(thread.GetListedCount(SocketOp::ConditionRead), 2u);
    EXPECT_EQ(thread.GetListedOp(SocketOp::ConditionRead, 1), second.get());
    second->Kill(true);
}

TEST(SocketThreadEx, AFailingWaitStillLetsFinishedOpsLeave) {
    // A wait over more entries than the descriptor limit fails. Each socket is listed
    // three times (a receive waits to read, a connect to write and for errors), so the
    // limit can lie above every open descriptor and still below the entry count.
    constexpr int kSockets = 100;
    SocketThreadEx thread;
    std::vector<SmartPtr<AsyncSocket>> sockets;
    std::vector<SmartPtr<CountingRecv>> receives;
    std::vector<SmartPtr<ConnectOp>> connects;
    SocketHandle highest = thread.GetWakeHandle();
    for (int i = 0; i < kSockets; ++i) {
        sockets.push_back(MakeRef<AsyncSocket>(AsyncSocket::Datagram));
        ASSERT_EQ(sockets.back()->Open(), WS_Success);
        highest = std::max(highest, sockets.back()->GetHandle());
        receives.push_back(MakeRef<CountingRecv>(sockets.back()));
        connects.push_back(MakeRef<ConnectOp>(sockets.back(), NetAddress("127.0.0.1", 9)));
        // Pending without a core: started asynchronously, nothing else runs them.
        receives.back()->RunAsync(AsyncOp::kNoTimeout);
        connects.back()->RunAsync(AsyncOp::kNoTimeout);
        thread.AddOp(receives.back());
        thread.AddOp(connects.back());
    }
    SmartPtr<CountingRecv> expired = receives[0];
    expired->Finish(WS_TimedOut);
    int servedSockets = kSockets;
#if defined(_WIN32)
    // Windows has no descriptor limit; select fails on a listed handle that is no
    // socket any more. The last socket's handle is closed behind the thread's back.
    (void)highest;
    const SocketHandle closed = sockets.back()->GetHandle();
    ASSERT_EQ(PlatformCloseSocket(closed), 0);
    servedSockets = kSockets - 1; // its receive fails and leaves
    thread.Pump(0);
#else
    uint32_t limit = PlatformGetDescriptorLimit();
    // Room above the open descriptors for what the runtime opens meanwhile.
    auto lowered = static_cast<uint32_t>(highest + 32);
    ASSERT_LT(lowered, 3u * kSockets + 1);
    ASSERT_TRUE(PlatformSetDescriptorLimit(lowered));
    thread.Pump(0);
    ASSERT_TRUE(PlatformSetDescriptorLimit(limit));
#endif
    EXPECT_FALSE(expired->IsRegistered());
    EXPECT_EQ(expired->continues, 0);
    // None of the sockets is readable, yet every waiting receive was served once.
    for (int i = 1; i < servedSockets; ++i) {
        EXPECT_EQ(receives[i]->continues, 1) << i;
        EXPECT_TRUE(receives[i]->IsRegistered()) << i;
    }
    thread.Purge();
}

// Ops finished by their timer (or killed) while registered leave at the next pass,
// unserved.
class SocketThreadDrop : public ::testing::TestWithParam<bool> {};

TEST_P(SocketThreadDrop, AnOpFinishedWhileRegisteredIsDroppedWithoutBeingServed) {
    std::unique_ptr<SocketThread> thread;
    if (GetParam()) {
        thread = std::make_unique<SocketThreadEx>();
    } else {
        thread = std::make_unique<SocketThreadSimple>();
    }
    SmartPtr<AsyncSocket> socket = ReadableSocket();
    SmartPtr<CountingRecv> expired = MakeRef<CountingRecv>(socket);
    expired->RunAsync(AsyncOp::kNoTimeout);
    thread->AddOp(expired);
    expired->Finish(WS_TimedOut); // as the timer does
    thread->Pump(0);
    // The pass has to look at the status before it serves: one call to Continue() would take the
    // datagram, and the live op below, on the same socket, would find none.
    EXPECT_EQ(expired->continues, 0);
    EXPECT_FALSE(expired->IsRegistered());

    // A live op on a ready socket is served and finished by the pass.
    SmartPtr<CountingRecv> live = MakeRef<CountingRecv>(socket);
    live->RunAsync(AsyncOp::kNoTimeout);
    thread->AddOp(live);
    thread->Pump(0);
    EXPECT_EQ(live->continues, 1);
    EXPECT_EQ(live->GetStatus(), WS_Success);
    EXPECT_EQ(ToBytes(live->GetResult()), (Bytes{'x'}));
    EXPECT_FALSE(live->IsRegistered());
}

INSTANTIATE_TEST_SUITE_P(Threads, SocketThreadDrop, ::testing::Values(false, true),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param ? "Ex" : "Simple");
                         });

class SocketThreadWithCore : public ::testing::TestWithParam<bool> {};

TEST_P(SocketThreadWithCore, StoppingTheCoreKillsEveryRegisteredOp) {
    RunningCore core(GetParam());
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    std::vector<SmartPtr<QueueSocket>> sockets;
    std::vector<SmartPtr<RecvMsgOp>> ops;
    std::vector<SmartPtr<RecordingCompletion>> done;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<ScriptedPeer>());
        SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
        ASSERT_EQ(socket->BlockingConnect(peers.back()->GetAddress(), kLimitMs), WS_Success);
        ops.push_back(MakeRef<RecvMsgOp>());
        done.push_back(MakeRef<RecordingCompletion>());
        ops.back()->SetCompletion(done.back());
        // Without a timeout and with peers that send nothing, only stopping the core can end these
        // receives.
        socket->QueueOp(ops.back(), AsyncOp::kNoTimeout);
        // Keeps the socket alive beyond the loop body, so that its op is still waiting when the
        // core stops.
        sockets.push_back(socket.get());
    }
    for (auto& op : ops) {
        EXPECT_TRUE(WaitUntil([&] { return op->IsRegistered(); }));
    }
    core.Stop();
    for (size_t i = 0; i < ops.size(); ++i) {
        // Checked without waiting: when Stop() returns, each completion must have been called
        // exactly once and no op may still be registered.
        EXPECT_EQ(done[i]->calls, 1);
        EXPECT_EQ(done[i]->lastStatus, WS_Killed);
        EXPECT_FALSE(ops[i]->IsRegistered());
    }
}

TEST_P(SocketThreadWithCore, AnAsyncOpWithoutARunningCoreIsKilled) {
    SmartPtr<AsyncSocket> socket = MakeRef<AsyncSocket>(AsyncSocket::Datagram);
    ASSERT_EQ(socket->Open(), WS_Success);
    SmartPtr<RecvBytesOp> op = MakeRef<RecvBytesOp>(socket, 1);
    // No core exists in this test. The status is read straight after RunAsync(), so the kill has
    // to happen inside that call.
    op->SetRunInline(true);
    op->RunAsync(kLimitMs);
    EXPECT_EQ(op->GetStatus(), WS_Killed);
}

TEST_P(SocketThreadWithCore, ACoreWithoutThreadsServesTheSocketsFromItsOwnPump) {
    VYKAPICore core(true, false, GetParam(), &CreateSocketThread);
    core.Startup();
    ASSERT_NE(core.GetSocketThread(), nullptr);
    // The socket thread object exists but runs no thread of its own, so the exchange below can
    // move on only through the core's pump.
    EXPECT_TRUE(core.GetSocketThread()->IsPumpedByCore());
    EXPECT_FALSE(core.GetSocketThread()->IsRunning());
    ScriptedPeer peer;
    SmartPtr<QueueSocket> socket = MakeRef<QueueSocket>();
    SmartPtr<ConnectOp> connect = MakeRef<ConnectOp>(nullptr, peer.GetAddress());
    SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    receive->SetCompletion(done);
    peer.Send(Frame(Pattern(3000)), 500, 1);
    // The receive is queued behind a connect and still succeeds, because this socket had no
    // earlier connection to close. On a connected socket the close that comes with a new connect
    // would kill it.
    socket->QueueOp(connect, kLimitMs);
    socket->QueueOp(receive, kLimitMs);
    EXPECT_TRUE(WaitUntil([&] { return done->calls == 1; }));
    EXPECT_EQ(done->lastStatus, WS_Success);
    EXPECT_EQ(ToBytes(receive->GetMessage()), Pattern(3000));
}

INSTANTIATE_TEST_SUITE_P(Threads, SocketThreadWithCore, ::testing::Values(false, true),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param ? "Ex" : "Simple");
                         });

TEST(SocketThreadEx, ServesOpsOnMoreThan1100OpenSockets) {
    constexpr int kSockets = 1100;
    // Each connection takes two descriptors, one for either end, and 200 more are left for
    // everything else: 2 * 1100 + 200 = 2400.
    if (!PlatformRaiseDescriptorLimit(2 * kSockets + 200)) {
        GTEST_SKIP() << "the descriptor limit cannot be raised far enough";
    }
    RunningCore core(true);
    SmartPtr<AsyncSocket> listener = MakeRef<AsyncSocket>();
    ASSERT_EQ(listener->Bind(NetAddress("127.0.0.1", 0), true), WS_Success);
    ASSERT_EQ(listener->Listen(128), WS_Success);
    NetAddress address("127.0.0.1", listener->GetLocalPort());

    std::vector<SmartPtr<QueueSocket>> clients;
    std::vector<SmartPtr<AsyncSocket>> servers;
    SocketHandle highest = 0;
    for (int i = 0; i < kSockets; ++i) {
        SmartPtr<BlockingSocket> client = MakeRef<BlockingSocket>();
        ASSERT_EQ(client->BlockingConnect(address, kLimitMs), WS_Success) << i;
        // Each connection is accepted before the next one is made. This makes clients[i] and
        // servers[i] the two ends of one connection, and the backlog of 128 does not fill up.
        listener->WaitForReadable(kLimitMs);
        SmartPtr<AsyncSocket> server;
        ASSERT_EQ(listener->Accept(server), WS_Success) << i;
        highest = std::max({highest, client->GetHandle(), server->GetHandle()});
        clients.push_back(client.get());
        servers.push_back(server);
    }
    EXPECT_GT(highest, 1023); // beyond what a select set could hold

    // Every client waits for a frame, then answers with one of its own.
    std::atomic<int> received{0};
    std::atomic<int> sentBack{0};
    std::vector<SmartPtr<RecvMsgOp>> receives;
    SmartPtr<RecordingCompletion> receiveDone = MakeRef<RecordingCompletion>();
    // One completion serves all the receives and counts successes only, so a single failed op
    // leaves the count short and the wait below fails.
    receiveDone->then = [&](AsyncOpPtr op) {
        if (op->GetStatus() == WS_Success) {
            ++received;
        }
    };
    SmartPtr<RecordingCompletion> sendDone = MakeRef<RecordingCompletion>();
    sendDone->then = [&](AsyncOpPtr op) {
        if (op->GetStatus() == WS_Success) {
            ++sentBack;
        }
    };
    for (int i = 0; i < kSockets; ++i) {
        receives.push_back(MakeRef<RecvMsgOp>());
        receives.back()->SetCompletion(receiveDone);
        // The answer queued next is held back until this receive has its frame, so its arrival
        // also shows that the queue moved on.
        clients[i]->QueueOp(receives.back(), kLimitMs);
        SmartPtr<SendMsgOp> answer =
            MakeRef<SendMsgOp>(nullptr, ToBuffer(Frame(Pattern(8, uint8_t(i)))));
        answer->SetCompletion(sendDone);
        clients[i]->QueueOp(answer, kLimitMs);
    }
    // Answer from the last socket first, so that the order of readiness is mixed.
    for (int i = kSockets - 1; i >= 0; --i) {
        // The seed is the index cut to one byte, so socket 300 uses 44: neighbours get different
        // data, and the values repeat every 256 sockets.
        Bytes frame = Frame(Pattern(16, uint8_t(i)));
        uint32_t count = 0;
        ASSERT_EQ(servers[i]->Send(frame.data(), uint32_t(frame.size()), count), WS_Success);
    }
    EXPECT_TRUE(WaitUntil([&] { return received == kSockets && sentBack == kSockets; }));
    for (int i = 0; i < kSockets; ++i) {
        ASSERT_EQ(ToBytes(receives[i]->GetMessage()), Pattern(16, uint8_t(i))) << i;
        Bytes expected = Frame(Pattern(8, uint8_t(i)));
        // A single read is expected to bring the whole answer of 4 + 8 = 12 bytes, so the buffer
        // has exactly the size of the expected frame.
        Bytes got(expected.size());
        servers[i]->WaitForReadable(kLimitMs);
        uint32_t count = 0;
        ASSERT_EQ(servers[i]->Recv(got.data(), uint32_t(got.size()), count), WS_Success) << i;
        EXPECT_EQ(got, expected);
    }
}

} // namespace
