#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "VYKAPI/requests/ServerRequestOp.h"
#include "tests/requests/RequestTestSupport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;
using Bytes = ScriptedServer::Bytes;

namespace {

// A request that expects a directory-style reply header (5, 2, 3) followed by a
// 16-bit status, and ends with that status.
class HeaderCheckingOp : public ServerRequestOp {
public:
    // The frame is built once here and kept by SetRequest, so the same bytes can go to one server
    // after another. The first four bytes of the buffer are set aside for the frame length.
    explicit HeaderCheckingOp(ServerContext* context) : ServerRequestOp(context) {
        WriteBuffer message(4, true);
        MsgHeader::AppendSmall(message, 2, 113);
        message.AppendShort(0);
        message.AppendByte(0);
        SetRequest(message.ToByteBuffer(true));
    }
    StatusCode CheckResponse() override {
        // The reader throws if the reply is too short. Nothing is caught here; the base turns that
        // into WS_ServerReq_UnpackFailure for this server.
        ReadBuffer reader(*mReply);
        if (!MsgHeader::ReadSmall(reader, 2, 3)) {
            return InvalidReplyHeader();
        }
        // The cast to int16_t restores the sign: 0xFB50 becomes -1200 and matches
        // WS_DirServ_DirNotFound, where an unsigned value would be 64336.
        return static_cast<StatusCode>(static_cast<int16_t>(reader.ReadShort()));
    }
};

Bytes Reply(int16_t status) {
    return WireBytes().U8(5).U16(2).U16(3).U16(status).bytes;
}

SmartPtr<ByteBuffer> FrameOf(const std::string& text) {
    WriteBuffer message(4, true);
    message.AppendBytes(text.data(), static_cast<uint32_t>(text.size()));
    return message.ToByteBuffer(true);
}

// An exchange of several messages on one connection: "a" and "b" go out together,
// the reply asks for a further request, "c", whose reply ends the operation with
// the reply's first byte as its status.
class ConversationOp : public ServerRequestOp {
public:
    explicit ConversationOp(ServerContext* context) : ServerRequestOp(context) {}
    // WS_ServerReq_Send asks for another request straight after this one, and WS_ServerReq_Recv
    // waits for a reply. So "a" returns Send, while "b" and "c" return Recv. A status set in
    // mFailWith is returned before a frame is built. kSteps has three entries, so at most three
    // calls may follow a reset.
    StatusCode GetNextRequest() override {
        static const char* kSteps[] = {"a", "b", "c"};
        if (mFailWith != WS_Success) {
            return mFailWith;
        }
        mRequest = FrameOf(kSteps[mStep]);
        ++mStep;
        return mStep == 1 ? WS_ServerReq_Send : WS_ServerReq_Recv;
    }
    // The first reply leads to one more request, whatever it contains. The second must have at
    // least one byte, which becomes the final status.
    StatusCode CheckResponse() override {
        ++mReplies;
        if (mReplies == 1) {
            return WS_ServerReq_Send;
        }
        return static_cast<StatusCode>(mReply->GetData()[0]);
    }
    // Starts the conversation over at "a". With mStep left at 3, the next call would index past
    // the end of kSteps.
    void ResetForServer() override {
        mStep = 0;
        mReplies = 0;
    }
    StatusCode mFailWith = WS_Success;
    int mStep = 0;
    int mReplies = 0;
};

ScriptedServer::Script Conversation() {
    return [](ScriptedServer::Connection& connection, const std::atomic<bool>& stopping) {
        Bytes request;
        // These are raw frames: a four-byte length, low byte first, that counts itself, then the
        // payload. 6 covers the payload 1, 9 and 5 covers the single 0, which ConversationOp
        // returns as its status.
        const Bytes reply1 = {6, 0, 0, 0, 1, 9};
        const Bytes reply2 = {5, 0, 0, 0, 0};
        // Both "a" and "b" must arrive before the first reply is sent, so a client that waited for
        // an answer after "a" would stall here.
        if (connection.ReadFrame(request) && connection.ReadFrame(request) &&
            connection.Send(reply1) && connection.ReadFrame(request)) {
            connection.Send(reply2);
        }
        connection.WaitForClose(stopping);
    };
}

} // namespace

class ServerRequestOpTest : public RequestTest {};

TEST_P(ServerRequestOpTest, OneRefusingServerEndsWithConnectionRefused) {
    ServerContextPtr context = Context({ScriptedServer::RefusingAddress()});
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(context);
    // With a single server its own error is reported, not the general
    // WS_ServerReq_FailedAllServers.
    EXPECT_EQ(Run(op), WS_WSAECONNREFUSED);
}

TEST_P(ServerRequestOpTest, DifferentFailuresEndWithFailedAllServersInTheSameOrder) {
    ScriptedServer closing(ScriptedServer::CloseAfterRequest());
    ServerContextPtr context = Context({ScriptedServer::RefusingAddress(), closing.Address()});
    std::vector<uint16_t> before = Ports(context);
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(context);
    EXPECT_EQ(Run(op), WS_ServerReq_FailedAllServers);
    EXPECT_EQ(closing.Accepted(), 1);
    // Each failure moves a server to the end: refusing, closing becomes closing, refusing, and the
    // second failure restores the original order.
    EXPECT_EQ(Ports(context), before);
}

TEST_P(ServerRequestOpTest, AnsweringServerIsTriedFirstNextTime) {
    ScriptedServer closing(ScriptedServer::CloseAfterRequest());
    ScriptedServer answering(ScriptedServer::Answer({Reply(0)}));
    ServerContextPtr context = Context({closing.Address(), answering.Address()});
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(context);
    EXPECT_EQ(Run(op), WS_Success);
    // The closing server failed and went to the end, leaving the answering one in front. The next
    // operation on this context therefore goes straight to it, and the closing server sees no
    // second connection.
    EXPECT_EQ(Ports(context), (std::vector<uint16_t>{answering.Port(), closing.Port()}));

    SmartPtr<HeaderCheckingOp> next = MakeRef<HeaderCheckingOp>(context);
    EXPECT_EQ(Run(next), WS_Success);
    EXPECT_EQ(closing.Accepted(), 1);
    EXPECT_EQ(answering.Accepted(), 2);
}

TEST_P(ServerRequestOpTest, WrongHeaderThenGoodReplyFromTheNextServer) {
    // The message number is 4 where 3 is expected.
    ScriptedServer wrong(ScriptedServer::Answer({WireBytes().U8(5).U16(2).U16(4).U16(0).bytes}));
    ScriptedServer good(ScriptedServer::Answer({Reply(-1200)}));
    ServerContextPtr context = Context({wrong.Address(), good.Address()});
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(context);
    // A negative status in a well-formed reply is an answer, not a server failure, so it ends the
    // operation.
    EXPECT_EQ(Run(op), WS_DirServ_DirNotFound);
    ASSERT_TRUE(op->GetReply());
    // Seven bytes are 1 + 2 + 2 + 2; the frame length is not part of the reply buffer.
    EXPECT_EQ(op->GetReply()->GetSize(), 7u);
    EXPECT_EQ(op->GetServer().GetPort(), good.Port());
    // One server sending a bad header only: that is the verdict.
    SmartPtr<HeaderCheckingOp> alone = MakeRef<HeaderCheckingOp>(Context({wrong.Address()}));
    EXPECT_EQ(Run(alone), WS_ServerReq_InvalidReplyHeader);
}

TEST_P(ServerRequestOpTest, UnreadableReplyIsAServerFailure) {
    // The header is complete but the two status bytes are missing, so CheckResponse fails inside
    // ReadShort.
    ScriptedServer shortReply(ScriptedServer::Answer({WireBytes().U8(5).U16(2).U16(3).bytes}));
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(Context({shortReply.Address()}));
    EXPECT_EQ(Run(op), WS_ServerReq_UnpackFailure);

    ScriptedServer good(ScriptedServer::Answer({Reply(0)}));
    SmartPtr<HeaderCheckingOp> failover =
        MakeRef<HeaderCheckingOp>(Context({shortReply.Address(), good.Address()}));
    EXPECT_EQ(Run(failover), WS_Success);
}

TEST_P(ServerRequestOpTest, SilentServerHitsTheReceiveLimit) {
    ScriptedServer silent(ScriptedServer::NeverAnswer());
    ScriptedServer good(ScriptedServer::Answer({Reply(0)}));
    ServerContextPtr context = Context({silent.Address(), good.Address()});
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(context);
    // The last value is the receive limit, 300 ms for a server. It is far below the overall 30
    // seconds of Run, which leaves time to ask the second server.
    op->SetTimeouts(5000, 5000, 300);
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_EQ(silent.Accepted(), 1);
    EXPECT_EQ(Ports(context), (std::vector<uint16_t>{good.Port(), silent.Port()}));

    SmartPtr<HeaderCheckingOp> alone = MakeRef<HeaderCheckingOp>(Context({silent.Address()}));
    alone->SetTimeouts(5000, 5000, 300);
    EXPECT_EQ(Run(alone), WS_TimedOut);
}

TEST_P(ServerRequestOpTest, OverallTimeoutMovesTheCurrentServerToTheEnd) {
    ScriptedServer first(ScriptedServer::NeverAnswer());
    ScriptedServer second(ScriptedServer::NeverAnswer());
    ServerContextPtr context = Context({first.Address(), second.Address()});
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(context);
    // Here the 400 ms cover the whole operation, so their expiry ends it without a try at the
    // second server. The first is still moved back, and the next operation will start with the
    // other one.
    EXPECT_EQ(Run(op, 400), WS_TimedOut);
    EXPECT_EQ(second.Accepted(), 0);
    EXPECT_EQ(Ports(context), (std::vector<uint16_t>{second.Port(), first.Port()}));
}

TEST_P(ServerRequestOpTest, FatalConditionsBeforeAnyAttempt) {
    // A null context and a context without addresses give the same status.
    SmartPtr<HeaderCheckingOp> none = MakeRef<HeaderCheckingOp>(nullptr);
    EXPECT_EQ(Run(none), WS_ServerReq_NoServersSpecified);
    SmartPtr<HeaderCheckingOp> empty = MakeRef<HeaderCheckingOp>(MakeRef<ServerContext>());
    EXPECT_EQ(Run(empty), WS_ServerReq_NoServersSpecified);

    ScriptedServer good(ScriptedServer::Answer({Reply(0)}));
    for (int authType : {ServerOp::AuthReuseSession, ServerOp::AuthNewSession}) {
        SmartPtr<HeaderCheckingOp> authenticated =
            MakeRef<HeaderCheckingOp>(Context({good.Address()}));
        authenticated->SetAuthType(authType);
        EXPECT_EQ(Run(authenticated), WS_ServerReq_NeedAuthContext);
    }
    // Both authentication types are refused before a connection is opened.
    EXPECT_EQ(good.Accepted(), 0);
}

TEST_P(ServerRequestOpTest, BaseRequestSendsTheCallersFrameAndTakesTheFirstReply) {
    // The base class does not interpret the reply: 0x42 is not taken as a status, and the first
    // reply received means success.
    ScriptedServer server(ScriptedServer::Answer({{0x42}}));
    SmartPtr<ServerRequestOp> op = MakeRef<ServerRequestOp>(Context({server.Address()}));
    WriteBuffer message(4, true);
    message.AppendBytes("ping", 4);
    op->SetRequest(message.ToByteBuffer(true));
    EXPECT_EQ(Run(op), WS_Success);
    ASSERT_TRUE(op->GetReply());
    EXPECT_EQ(op->GetReply()->GetSize(), 1u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], (Bytes{'p', 'i', 'n', 'g'}));
    // The operation runs again with the same inputs.
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_EQ(server.Accepted(), 2);
}

TEST_P(ServerRequestOpTest, SeveralMessagesOnOneConnection) {
    ScriptedServer server(Conversation());
    SmartPtr<ConversationOp> op = MakeRef<ConversationOp>(Context({server.Address()}));
    EXPECT_EQ(Run(op), WS_Success);
    std::vector<Bytes> requests = server.Requests();
    // "a" and "b" leave before the first reply, "c" after it. One accepted connection shows that
    // the exchange did not reconnect between messages.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], Bytes{'a'});
    EXPECT_EQ(requests[1], Bytes{'b'});
    EXPECT_EQ(requests[2], Bytes{'c'});
    EXPECT_EQ(server.Accepted(), 1);
}

TEST_P(ServerRequestOpTest, ARequestThatCannotBeBuiltEndsTheOperation) {
    // A final status from GetNextRequest ends the run in both modes, instead of
    // leaving an asynchronous run to its timer.
    ScriptedServer server(Conversation());
    SmartPtr<ConversationOp> op = MakeRef<ConversationOp>(Context({server.Address()}));
    op->mFailWith = WS_InvalidMessage;
    // An asynchronous run left to its timer would end after 30 seconds with a timeout status
    // instead of this one.
    EXPECT_EQ(Run(op, 30000), WS_InvalidMessage);
}

// A blocking request runs on its caller's thread, not the core's: asynchronous modes only.
class ServerRequestOpAsyncTest : public RequestTest {};

TEST_P(ServerRequestOpAsyncTest, StoppingTheCoreKillsARequestInFlight) {
    // Takes the request, never answers.
    ScriptedServer silent(
        [](ScriptedServer::Connection& connection, const std::atomic<bool>& stopping) {
            Bytes request;
            connection.ReadFrame(request);
            connection.WaitForClose(stopping);
        });
    SmartPtr<HeaderCheckingOp> op = MakeRef<HeaderCheckingOp>(Context({silent.Address()}));
    auto done = MakeRef<SignalCompletion>();
    op->SetCompletion(done);
    ASSERT_EQ(op->RunAsync(30000), WS_Pending);
    // The request has to be at the server before the core goes away; otherwise the operation might
    // be stopped before it was sent.
    ASSERT_TRUE(WaitUntil([&] { return !silent.Requests().empty(); }));
    ASSERT_EQ(silent.Requests().size(), 1u) << "the request never reached the server";
    // Destroying the core must finish the pending operation with WS_Killed and run its completion
    // exactly once. TearDown resets the pointer again, which does nothing when it is already
    // empty.
    mCore.reset();
    ASSERT_TRUE(done->Wait(60000));
    EXPECT_EQ(op->GetStatus(), WS_Killed);
    EXPECT_EQ(done->Calls(), 1);
    op->SetCompletion(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, ServerRequestOpTest,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);
// Blocking is left out because such a run would hold the test's thread, which has to destroy the
// core meanwhile.
INSTANTIATE_TEST_SUITE_P(Modes, ServerRequestOpAsyncTest,
                         ::testing::Values(RunMode::AsyncSimple, RunMode::AsyncEx), RunModeName);
