/*
 * Exercises GetMultiDirOp, which packs several directory lookups into one message and hands the
 * replies back to them in order. Scripted servers return prepared replies, and the tests compare
 * the bytes sent, the status and entities of each entity request, and the op's combined status. A
 * refusal by the directory counts against its own entity request, whereas an unreadable reply
 * gives up the server and repeats the whole message at the next one. The last two tests need no
 * server, because they check the limits applied while requests are added and the message is built.
 */
#include <gtest/gtest.h>

#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "tests/requests/RequestTestSupport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;
using Bytes = ScriptedServer::Bytes;

namespace {

// Service entries with a name only (flags 0x02000002), the given sequence byte.
Bytes Names(std::initializer_list<std::u16string> names, uint8_t sequence = 0x80) {
    // These flags select services alone, so no type byte precedes a name. A sequence byte without
    // 0x80 tells the op that more replies for the same path follow.
    WireBytes reply;
    reply.DirReply(0, sequence, 0x02000002, static_cast<uint16_t>(names.size()));
    for (const std::u16string& name : names) {
        reply.Wide(name);
    }
    return reply.bytes;
}

Bytes Failure(int16_t status) {
    // The message ends at the status, since nothing after a negative status is read.
    return WireBytes().U8(5).U16(2).U16(3).U16(status).bytes;
}

SmartPtr<GetMultiDirOp> TwoPathOp(ServerContext* context) {
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(context);
    // Both entity requests go out with these flags, as the layout test checks.
    op->SetGetFlags(DirGetFlags::kUtilityLookup);
    op->AddPath(u"/QT7700");
    op->AddPath(u"/HelixServers/Auth");
    return op;
}

std::vector<std::u16string> NamesOf(const GetEntityRequest& request) {
    std::vector<std::u16string> names;
    for (const DirEntityPtr& entity : request.entities) {
        names.push_back(entity->name);
    }
    return names;
}

} // namespace

class GetMultiDirOpTest : public RequestTest {};

TEST_P(GetMultiDirOpTest, TwoPathsAnsweredOnceEachAndTheRequestLayout) {
    // The replies carry flags 0x02000002 although the request asks for 0x06000033. They are still
    // read correctly because parsing goes by the flags in the reply.
    ScriptedServer server(ScriptedServer::Answer(
        {Names({u"UserID Server", u"Rankings Server"}), Names({u"AuthServer"})}));
    SmartPtr<GetMultiDirOp> op = TwoPathOp(Context({server.Address()}));
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_EQ(op->GetFailedRequests(), 0u);
    ASSERT_EQ(op->GetRequestCount(), 2u);
    EXPECT_EQ(op->GetRequests()[0]->status, WS_Success);
    EXPECT_EQ(NamesOf(*op->GetRequests()[0]),
              (std::vector<std::u16string>{u"UserID Server", u"Rankings Server"}));
    EXPECT_EQ(NamesOf(*op->GetRequests()[1]), (std::vector<std::u16string>{u"AuthServer"}));

    WireBytes expected;
    // One header with message type 113 and a one-byte count covers both lookups. Each body then
    // has flags, kind letter, path and a zero count of data types, without a header of its own.
    expected.U8(5).U16(2).U16(113).U16(0).U8(2);
    expected.U32(0x06000033).U8('D').Wide(u"/QT7700").U16(0);
    expected.U32(0x06000033).U8('D').Wide(u"/HelixServers/Auth").U16(0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], expected.bytes);
}

TEST_P(GetMultiDirOpTest, ALongestPathTravelsWithItsFullCount) {
    ScriptedServer server(ScriptedServer::Answer({Names({})}));
    // 32767 is the largest length AddPath takes. It counts UTF-16 units, so the path alone fills
    // 65534 bytes and the whole message 65551, more than a 16-bit byte count could hold.
    const std::u16string path(32767, u'p');
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(Context({server.Address()}));
    op->SetGetFlags(0x02000002);
    ASSERT_TRUE(op->AddPath(path));
    EXPECT_EQ(Run(op), WS_Success);
    WireBytes expected;
    expected.U8(5).U16(2).U16(113).U16(0).U8(1);
    expected.U32(0x02000002).U8('D').Wide(path).U16(0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], expected.bytes);
}

TEST_P(GetMultiDirOpTest, PartialAndTotalFailure) {
    // One good reply and one refusal give the partial status; the entities of the good one stay
    // available.
    ScriptedServer partial(ScriptedServer::Answer({Names({u"UserID Server"}), Failure(-1200)}));
    SmartPtr<GetMultiDirOp> op = TwoPathOp(Context({partial.Address()}));
    EXPECT_EQ(Run(op), WS_DirServ_MultiGetPartialFailure);
    EXPECT_EQ(op->GetFailedRequests(), 1u);
    EXPECT_EQ(op->GetRequests()[0]->entities.size(), 1u);
    EXPECT_EQ(op->GetRequests()[1]->status, WS_DirServ_DirNotFound);

    // A wrong header fails only its own entity request.
    ScriptedServer all(ScriptedServer::Answer(
        {WireBytes().U8(5).U16(14).U16(3).U16(0).U8(0x80).U32(0).U16(0).bytes, Failure(-1209)}));
    SmartPtr<GetMultiDirOp> failed = TwoPathOp(Context({all.Address()}));
    EXPECT_EQ(Run(failed), WS_DirServ_MultiGetFailedAllRequests);
    // The second reply was still read and assigned after the first one's bad header, so a failed
    // reply does not shift the ones behind it.
    EXPECT_EQ(failed->GetRequests()[0]->status, WS_ServerReq_InvalidReplyHeader);
    EXPECT_EQ(failed->GetRequests()[1]->status, WS_DirServ_InvalidPath);
    EXPECT_EQ(all.Accepted(), 1) << "a directory verdict is no reason to try another server";
}

TEST_P(GetMultiDirOpTest, SeveralRepliesForOneRequestAndAnEmptyAnswer) {
    // The first two replies both belong to the first path, because 0x00 keeps the op on it and
    // 0x80 moves it on. The third has no entities, which is a success and not a failure.
    ScriptedServer server(
        ScriptedServer::Answer({Names({u"a", u"b"}, 0x00), Names({u"c"}, 0x80), Names({}, 0x80)}));
    SmartPtr<GetMultiDirOp> op = TwoPathOp(Context({server.Address()}));
    EXPECT_EQ(Run(op), WS_Success);
    EXPECT_EQ(NamesOf(*op->GetRequests()[0]), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(op->GetRequests()[1]->status, WS_Success);
    EXPECT_TRUE(op->GetRequests()[1]->entities.empty());
}

TEST_P(GetMultiDirOpTest, AFailedServerLeavesNothingBehind) {
    // The first server answers part of the first path, then sends an unreadable reply.
    ScriptedServer broken(ScriptedServer::Answer(
        {Names({u"stale"}, 0x00), WireBytes().DirReply(0, 0x80, 0x02000002, 1).bytes}));
    ScriptedServer good(ScriptedServer::Answer({Names({u"fresh"}), Names({u"AuthServer"})}));
    ServerContextPtr context = Context({broken.Address(), good.Address()});
    SmartPtr<GetMultiDirOp> op = TwoPathOp(context);
    EXPECT_EQ(Run(op), WS_Success);
    // "stale" had already been stored in this entity request, so it must be emptied before the
    // next server's replies are read.
    EXPECT_EQ(NamesOf(*op->GetRequests()[0]), (std::vector<std::u16string>{u"fresh"}));
    EXPECT_EQ(good.Requests().size(), 1u) << "the whole multi-get is repeated";
}

TEST_P(GetMultiDirOpTest, ServiceAddressesAndPreparedRequests) {
    WireBytes reply;
    reply.DirReply(0, 0x80, 0x06000033, 2);
    reply.U8('S').Wide(u"AuthServer").U8(6).Raw({0x3C, 0x29, 127, 0, 0, 1}).Wide(u"Auth");
    reply.U8('D').Wide(u"Sub");
    ScriptedServer server(ScriptedServer::Answer({reply.bytes}));
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(Context({server.Address()}));
    // The op works on this same object and not on a copy, so the results can be read through the
    // caller's pointer after the run.
    GetEntityRequestPtr prepared =
        MakeRef<GetEntityRequest>(DirGetFlags::kUtilityLookup, u"/HelixServers/Auth");
    EXPECT_TRUE(op->AddRequest(prepared));
    EXPECT_EQ(Run(op), WS_Success);
    ASSERT_EQ(prepared->entities.size(), 2u);
    // Port bytes 0x3C 0x29 are 60 * 256 + 41 = 15401.
    EXPECT_EQ(prepared->entities[0]->GetNetAddress().ToString(), "127.0.0.1:15401");
    EXPECT_EQ(prepared->entities[0]->displayName, u"Auth");
    EXPECT_TRUE(prepared->entities[1]->IsDirectory());
}

// An op without paths is still sent, and with no entity request to take the result, the status of
// the reply, -1201, becomes the op's own.
TEST_P(GetMultiDirOpTest, WithoutRequestsTheReplyDecides) {
    ScriptedServer server(ScriptedServer::Answer({Failure(-1201)}));
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(Context({server.Address()}));
    EXPECT_EQ(Run(op), WS_DirServ_ServiceNotFound);
}

// The message stores the number of requests in a single byte, so adding must stop at the limit; a
// larger count would not fit there.
TEST(GetMultiDirOp, RequestCountFitsInOneByte) {
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>();
    for (size_t i = 0; i < GetMultiDirOp::kMaxRequests; ++i) {
        ASSERT_TRUE(op->AddPath(u"/p"));
    }
    EXPECT_FALSE(op->AddPath(u"/p"));
    EXPECT_FALSE(op->AddRequest(nullptr));
    EXPECT_EQ(op->GetRequestCount(), GetMultiDirOp::kMaxRequests);
}

TEST(GetMultiDirOp, RefusesPathsAndDataTypesLongerThanTheirPrefixCarries) {
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>();
    EXPECT_FALSE(op->AddDataType(std::string(128, 't')));
    EXPECT_FALSE(op->SetDataTypes({"ok", std::string(200, 't')}));
    EXPECT_TRUE(op->AddDataType(std::string(127, 't')));
    EXPECT_TRUE(op->AddPath(std::u16string(32767, u'a')));
    // 70000 cut to 16 bits is 4464, which would look like a valid length, so the check has to use
    // the full size before any narrowing.
    for (size_t units : {32768u, 70000u}) {
        EXPECT_FALSE(op->AddPath(std::u16string(units, u'a'))) << units;
    }
    ASSERT_EQ(op->GetRequestCount(), 1u);
    // A request changed after it was added is refused when the message is built.
    op->GetRequests()[0]->path.push_back(u'a');
    // The path now has 32768 units. AddPath could not see this change, so the length is checked
    // again here and reported as a status.
    EXPECT_EQ(op->GetNextRequest(), WS_DirServ_InvalidPath);
}

INSTANTIATE_TEST_SUITE_P(Modes, GetMultiDirOpTest,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);
