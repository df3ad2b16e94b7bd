/*
 * Runs DBProxyOp against scripted servers and checks the request it sends and how it joins an
 * answer made of several parts. The helpers build reply parts and server scripts, RatingsRead
 * prepares the op, and Run from the shared fixture drives it to its final status, blocking or
 * through either socket thread. Parts follow each other until one carries flag 0x80: their data is
 * joined, while the last part supplies status, text and sub-type. When a server's answer is
 * malformed, too large or broken off, the op drops what it has collected and turns to the next
 * address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VYKAPI/requests/DBProxyOp.h"
#include "tests/requests/RequestTestSupport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;
using Bytes = ScriptedServer::Bytes;

namespace {

// A reply part: small header 5 / service, message type, sub-type, status, text, flags, data.
Bytes Part(int16_t status, const std::string& text, uint8_t flags, const Bytes& data,
           uint16_t service = 14, uint16_t messageType = 1005, uint16_t subType = 5) {
    // The signed status travels as its 16-bit two's complement, so -2806 goes out as 0xF50A. The
    // text is preceded by its length in bytes, and the flags byte comes after the text.
    return WireBytes()
        .U8(5)
        .U16(service)
        .U16(messageType)
        .U16(subType)
        .U16(static_cast<uint16_t>(status))
        .U16(static_cast<uint16_t>(text.size()))
        .Text(text)
        .U8(flags)
        .Raw(data)
        .bytes;
}

// Bytes count up from first and wrap at 256, so runs can be joined: Data(2, 1) followed by Data(2,
// 3) equals Data(4, 1).
Bytes Data(size_t count, uint8_t first) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) {
        data[i] = static_cast<uint8_t>(first + i);
    }
    return data;
}

// Maps a null buffer to an empty vector. Tests that must tell "no reply data" from "zero bytes of
// data" look at GetReplyData() itself.
Bytes ReplyData(const DBProxyOp& op) {
    SmartPtr<ByteBuffer> data = op.GetReplyData();
    return data ? Bytes(data->GetData(), data->GetData() + data->GetSize()) : Bytes();
}

SmartPtr<DBProxyOp> RatingsRead(ServerContext* context, const Bytes& requestData = {}) {
    SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(context);
    op->SetMessageType(DBProxyOp::kRatingsMessageType);
    op->SetSubType(DBProxyOp::kReadOldRatingsSubType);
    // With no bytes given, SetRequestData is not called at all, which leaves a request of header
    // and sub-type.
    if (!requestData.empty()) {
        op->SetRequestData(
            new ByteBuffer(requestData.data(), static_cast<uint32_t>(requestData.size())));
    }
    return op;
}

// Sends the first part of an answer, then drops the connection.
ScriptedServer::Script FirstPartThenBreak(Bytes part) {
    // The part is captured by value because the script runs after this function has returned.
    // Reading the request first makes sure the op has sent it before the connection goes.
    return [part](ScriptedServer::Connection& connection, const std::atomic<bool>&) {
        Bytes request;
        if (connection.ReadFrame(request)) {
            connection.Send(WireBytes{part}.Framed());
        }
    };
}

// Answers with parts of the given size that never end (flags 0), until the client goes.
ScriptedServer::Script EndlessParts(size_t partBytes, int limitParts) {
    return [partBytes, limitParts](ScriptedServer::Connection& connection,
                                   const std::atomic<bool>& stopping) {
        Bytes request;
        if (!connection.ReadFrame(request)) {
            return;
        }
        // Framed once and sent again on each turn, so the loop does no work but sending. It ends
        // at the limit, when the server is stopping, or when Send fails because the client has
        // gone; the limit keeps the test finite even if the op never gives up.
        const Bytes framed = WireBytes{Part(0, "more", 0x00, Data(partBytes, 0))}.Framed();
        for (int i = 0; i < limitParts && !stopping && connection.Send(framed); ++i) {
        }
    };
}

} // namespace

class DBProxyOpTest : public RequestTest {};

TEST_P(DBProxyOpTest, SinglePartAndTheRequestLayout) {
    // The reply uses sub-type 6 where the request uses 5, so the getter is shown to report the
    // reply's value and not echo the request's.
    ScriptedServer server(ScriptedServer::Answer({Part(0, "ok", 0x80, Data(12, 1), 14, 1005, 6)}));
    const Bytes requestData = {0xDE, 0xAD, 0xBE, 0xEF};
    SmartPtr<DBProxyOp> op = RatingsRead(Context({server.Address()}), requestData);
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_EQ(ReplyData(*op), Data(12, 1));
    EXPECT_EQ(op->GetReplyText(), "ok");
    EXPECT_EQ(op->GetReplyMessageType(), 1005);
    EXPECT_EQ(op->GetReplySubType(), 6);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              WireBytes().U8(5).U16(14).U16(1005).U16(5).Raw(requestData).bytes);

    ScriptedServer empty(ScriptedServer::Answer({Part(0, "", 0x80, {})}));
    SmartPtr<DBProxyOp> noData = RatingsRead(Context({empty.Address()}));
    EXPECT_EQ(Run(noData), WS_Success);
    ASSERT_EQ(empty.Requests().size(), 1u);
    EXPECT_EQ(empty.Requests()[0].size(), 7u) << "no request data: header and sub-type only";
    // A successful answer without data leaves an empty buffer, not a null one; null is what the
    // failing cases in the tests below expect.
    ASSERT_TRUE(noData->GetReplyData());
    EXPECT_EQ(noData->GetReplyData()->GetSize(), 0u);
}

TEST_P(DBProxyOpTest, PartsConcatenateAndTheLastPartDecides) {
    // The first part's error status, message type and sub-type are all overruled later. Flags 0x7F
    // has each bit set except 0x80, so the middle part must not end the answer.
    ScriptedServer server(ScriptedServer::Answer(
        {Part(-2801, "first", 0x00, Data(3, 10), 14, 1, 2), Part(0, "middle", 0x7F, Data(2, 20)),
         Part(-2806, "no such user", 0x80, Data(4, 30), 14, 1005, 9)}));
    SmartPtr<DBProxyOp> op = RatingsRead(Context({server.Address()}));
    EXPECT_EQ(Run(op), WS_DBProxyServ_UserDoesNotExist);
    Bytes expected = Data(3, 10);
    for (uint8_t b : Data(2, 20)) {
        expected.push_back(b);
    }
    for (uint8_t b : Data(4, 30)) {
        expected.push_back(b);
    }
    // The data of all three parts, 3 + 2 + 4 bytes, is kept although the final status is an error.
    EXPECT_EQ(ReplyData(*op), expected);
    EXPECT_EQ(op->GetReplyText(), "no such user");
    EXPECT_EQ(op->GetReplySubType(), 9);
}

// Statuses from -2900 to -2999 belong to the game. One without a name of its own, such as -2950,
// gets a text built from its number, and the op returns the number unchanged.
TEST_P(DBProxyOpTest, GameSpecificStatusesKeepTheirNumber) {
    struct Case {
        int16_t status;
        // A std::string makes the comparison below look at the characters and not at pointers.
        std::string name;
    };
    const Case cases[] = {{-2900, "WS_DBProxyServ_GameSpecificErrorStart"},
                          {-2903, "WS_DBProxyServ_GameSpecificWarriorNameDoesNotExist"},
                          {-2950, "DBProxyServ_GameSpecificError-2950"},
                          {-2999, "WS_DBProxyServ_GameSpecificErrorEnd"},
                          {-2817, "WS_DBProxyServ_DataAlreadyExists"}};
    for (const Case& c : cases) {
        ScriptedServer server(ScriptedServer::Answer({Part(c.status, "refused", 0x80, {})}));
        SmartPtr<DBProxyOp> op = RatingsRead(Context({server.Address()}));
        StatusCode status = Run(op);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(StatusToString(status), c.name);
        EXPECT_EQ(op->GetReplyText(), "refused");
    }
}

TEST_P(DBProxyOpTest, BadRepliesGoToTheNextServer) {
    const Bytes good = Part(0, "", 0x80, Data(5, 50));
    Bytes longText = WireBytes().U8(5).U16(14).U16(1005).U16(5).U16(0).U16(0x8000).bytes;
    // The filler supplies the 32768 promised text bytes plus one more, 0x80, that would serve as a
    // final flags byte. The message is therefore complete, and the text length is the sole reason
    // to refuse it.
    longText.resize(longText.size() + 0x8000 + 1, 0x80);
    struct Case {
        const char* name;
        Bytes firstReply;
        StatusCode recorded;
    };
    const Case cases[] = {
        {"directory service type", Part(0, "", 0x80, Data(5, 1), 2),
         WS_ServerReq_InvalidReplyHeader},
        {"not the small header",
         WireBytes().U8(4).U16(14).U16(1005).U16(5).U16(0).U16(0).U8(0x80).bytes,
         WS_ServerReq_InvalidReplyHeader},
        {"too short for its flags", WireBytes().U8(5).U16(14).U16(1005).U16(5).U16(0).U16(0).bytes,
         WS_ServerReq_UnpackFailure},
        {"text of 32768 bytes", longText, WS_ServerReq_UnpackFailure},
    };
    for (const Case& c : cases) {
        const Bytes& first = c.firstReply;
        ScriptedServer bad(ScriptedServer::Answer({first}));
        ScriptedServer second(ScriptedServer::Answer({good}));
        SmartPtr<DBProxyOp> op = RatingsRead(Context({bad.Address(), second.Address()}));
        EXPECT_EQ(Run(op), WS_Success) << c.name;
        EXPECT_EQ(ReplyData(*op), Data(5, 50)) << c.name;
        EXPECT_EQ(second.Accepted(), 1) << c.name;

        // With no other address to try, the failure of the one server becomes the op's own status.
        ScriptedServer alone(ScriptedServer::Answer({first}));
        SmartPtr<DBProxyOp> only = RatingsRead(Context({alone.Address()}));
        EXPECT_EQ(Run(only), c.recorded) << c.name;
        EXPECT_FALSE(only->GetReplyData()) << c.name;
    }
}

// The six bytes from the first server must be dropped before the second is asked; otherwise the
// result would hold ten bytes instead of 1, 2, 3, 4.
TEST_P(DBProxyOpTest, ABrokenServersFirstPartIsForgotten) {
    ScriptedServer broken(FirstPartThenBreak(Part(0, "", 0x00, Data(6, 100))));
    ScriptedServer second(
        ScriptedServer::Answer({Part(0, "a", 0x00, Data(2, 1)), Part(0, "b", 0x80, Data(2, 3))}));
    SmartPtr<DBProxyOp> op = RatingsRead(Context({broken.Address(), second.Address()}));
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_EQ(ReplyData(*op), Data(4, 1));
    EXPECT_EQ(op->GetReplyText(), "b");
    EXPECT_EQ(broken.Accepted(), 1);
}

TEST_P(DBProxyOpTest, ReplyDataIsBoundedOverAllParts) {
    struct Case {
        const char* name;
        std::vector<size_t> parts; // data bytes of each part; the last one ends the answer
        StatusCode expected;
    };
    // The limit set below is 1000 bytes and is inclusive: 400 + 400 + 200 passes, 400 + 400 + 201
    // does not. In the third case the sum reaches 1100 at the middle part, before any part has
    // ended the answer.
    const Case cases[] = {
        {"exactly the bound in three parts", {400, 400, 200}, WS_Success},
        {"one byte over in the last part", {400, 400, 201}, WS_CommServ_MessageExceedsMax},
        {"over in a middle part", {400, 700, 1}, WS_CommServ_MessageExceedsMax},
        {"one part over the bound", {1001}, WS_CommServ_MessageExceedsMax},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> replies;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const bool last = i + 1 == c.parts.size();
            replies.push_back(Part(0, "part", last ? 0x80 : 0x00, Data(c.parts[i], 1)));
        }
        ScriptedServer alone(ScriptedServer::Answer(replies));
        SmartPtr<DBProxyOp> op = RatingsRead(Context({alone.Address()}));
        op->SetMaxReplyDataBytes(1000);
        EXPECT_EQ(Run(op), c.expected) << c.name;
        if (c.expected == WS_Success) {
            ASSERT_TRUE(op->GetReplyData()) << c.name;
            EXPECT_EQ(op->GetReplyData()->GetSize(), 1000u) << c.name;
            continue;
        }
        EXPECT_FALSE(op->GetReplyData()) << c.name;
        // A server that sends too much is given up for the next one.
        ScriptedServer flooding(ScriptedServer::Answer(replies));
        ScriptedServer good(ScriptedServer::Answer({Part(0, "", 0x80, Data(5, 50))}));
        SmartPtr<DBProxyOp> failover = RatingsRead(Context({flooding.Address(), good.Address()}));
        // The running total has to start again with the new server. If the refused bytes still
        // counted, even the five good ones would exceed the limit.
        failover->SetMaxReplyDataBytes(1000);
        EXPECT_EQ(Run(failover), WS_Success) << c.name;
        EXPECT_EQ(ReplyData(*failover), Data(5, 50)) << c.name;
    }
}

TEST_P(DBProxyOpTest, AServerThatNeverEndsItsAnswerMeetsTheDefaultBound) {
    // 200000-byte parts: the default bound is passed after 84 of them, well before the
    // request's timeout; the server stops after 120.
    ScriptedServer endless(EndlessParts(200000, 120));
    SmartPtr<DBProxyOp> op = RatingsRead(Context({endless.Address()}));
    EXPECT_EQ(op->GetMaxReplyDataBytes(), DBProxyOp::kDefaultMaxReplyDataBytes);
    EXPECT_EQ(Run(op), WS_CommServ_MessageExceedsMax);
    EXPECT_STREQ(StatusToString(op->GetStatus()), "WS_CommServ_MessageExceedsMax");
    EXPECT_FALSE(op->GetReplyData());
}

// Each TEST_P above runs once per mode, with RunModeName providing the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(RunModes, DBProxyOpTest,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);
