/*
 * Checks how directory entities, get flags and entity requests are turned into bytes and back,
 * without a server. Replies are built byte by byte with WireBytes and go through Parse into a
 * GetEntityRequest, whose entity list the tests then inspect. The flags inside a reply decide
 * which fields an entity carries, so the bytes of a case must follow its flags value exactly.
 * Refusals come in two forms: a status when the header or the server's own status says no, and a
 * ReadBufferException when the bytes cannot be read.
 */
#include <gtest/gtest.h>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/protocol/DirEntity.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/protocol/GetEntityRequest.h"
#include "tests/support/WireBytes.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

// Exceptions from ParseReply pass straight through, which the EXPECT_THROW cases depend on. The
// const reference lets callers hand in a reply built in the same expression.
StatusCode Parse(GetEntityRequest& request, const WireBytes& reply) {
    return request.ParseReply(reply.bytes.data(), static_cast<uint32_t>(reply.bytes.size()));
}

} // namespace

TEST(DirEntity, ServiceWithTypeByteNamesAndAddress) {
    // Flags 0x06000033: both kinds, type byte, display name, service name and address.
    WireBytes reply;
    // The arguments are status, sequence byte, flags and entity count. The count of 2 must match
    // the entities appended below.
    reply.DirReply(0, 0x80, 0x06000033, 2);
    // The address is a length byte, a big-endian port and four IPv4 bytes: 0x3B 0xC5 is 59 * 256 +
    // 197 = 15301.
    reply.U8('S').Wide(u"UserID Server").U8(6).Raw({0x3B, 0xC5, 127, 0, 0, 1}).Wide(u"User ids");
    reply.U8('D').Wide(u"Sub"); // directory: only the display name is selected
    GetEntityRequest request;
    ASSERT_EQ(Parse(request, reply), WS_Success);
    ASSERT_EQ(request.entities.size(), 2u);
    const DirEntity& service = *request.entities[0];
    EXPECT_TRUE(service.IsService());
    EXPECT_TRUE(service.path.empty());
    EXPECT_EQ(service.name, u"UserID Server");
    EXPECT_EQ(service.GetNetAddress().ToString(), "127.0.0.1:15301");
    EXPECT_EQ(service.displayName, u"User ids");
    const DirEntity& directory = *request.entities[1];
    EXPECT_TRUE(directory.IsDirectory());
    EXPECT_TRUE(directory.path.empty());
    EXPECT_EQ(directory.displayName, u"Sub");
}

TEST(DirEntity, EveryFieldInWireOrder) {
    // A directory without type byte (services not asked), then a service alone.
    const uint32_t dirFlags = 0x1 | 0x20 | 0x40 | 0x80 | 0x100 | 0x2000 | 0x4000 | 0x8000 | 0x200 |
                              0x400 | 0x800 | 0x1000 | 0x10000 | 0x20000 | 0x40000;
    WireBytes reply;
    reply.DirReply(0, 0x80, dirFlags, 1);
    // Strings start with a 16-bit count of UTF-16 units, so "/A" takes 2 + 4 bytes.
    reply.Wide(u"/A").Wide(u"B").U8(7).Wide(u"Shown");
    // Wire order is not bit order: number100 comes before number40 and number80, and the 8000 pair
    // before the 4000 pair.
    reply.U32(100).U32(40).U32(80).U32(2000).U32(81).U32(82).U32(41).U32(42);
    // Two data objects, each a type with a one-byte length and data with a two-byte length. The
    // second has both lengths zero and must still produce an entry with an empty buffer.
    reply.U16(2).U8(3).Text("key").U16(2).U8(0xAB).U8(0xCD).U8(0).U16(0);
    // Permissions arrive in two groups: a kind, an entry count, then entries of two 32-bit numbers
    // and a 16-bit one. Kind 9 has one entry and kind 4 has two, so the flat list holds three, and
    // index 2 is the second entry of kind 4.
    reply.U16(2)
        .U8(9)
        .U16(1)
        .U32(1)
        .U32(2)
        .U16(3)
        .U8(4)
        .U16(2)
        .U32(5)
        .U32(6)
        .U16(7)
        .U32(8)
        .U32(9)
        .U16(10);
    GetEntityRequest request;
    ASSERT_EQ(Parse(request, reply), WS_Success);
    ASSERT_EQ(request.entities.size(), 1u);
    const DirEntity& e = *request.entities[0];
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.path, u"/A");
    EXPECT_EQ(e.name, u"B");
    EXPECT_TRUE(e.directoryFlag);
    EXPECT_EQ(e.displayName, u"Shown");
    EXPECT_EQ(e.number100, 100u);
    EXPECT_EQ(e.number40, 40u);
    EXPECT_EQ(e.number80, 80u);
    EXPECT_EQ(e.number2000, 2000u);
    EXPECT_EQ(e.pair8000First, 81u);
    EXPECT_EQ(e.pair8000Second, 82u);
    EXPECT_EQ(e.pair4000First, 41u);
    EXPECT_EQ(e.pair4000Second, 42u);
    ASSERT_EQ(e.dataObjects.size(), 2u);
    EXPECT_EQ(e.dataObjects[0].type, "key");
    ASSERT_EQ(e.dataObjects[0].data->GetSize(), 2u);
    EXPECT_EQ(e.dataObjects[0].data->GetData()[1], 0xCD);
    EXPECT_EQ(e.dataObjects[1].type, "");
    EXPECT_EQ(e.dataObjects[1].data->GetSize(), 0u);
    ASSERT_EQ(e.permissions.size(), 3u);
    EXPECT_EQ(e.permissions[0].kind, 9);
    EXPECT_EQ(e.permissions[0].third, 3);
    EXPECT_EQ(e.permissions[2].kind, 4);
    EXPECT_EQ(e.permissions[2].first, 8u);
    EXPECT_EQ(e.permissions[2].third, 10);

    // Writing the parsed entity back under the same flags gives the same bytes.
    WriteBuffer rewritten;
    // Write has to rebuild the two permission groups from the flat list; one group per permission
    // would make the output longer than the input.
    e.Write(rewritten, dirFlags);
    // (the directory flag, sent as 7, is written back as 1)
    std::vector<uint8_t> entityBytes(reply.bytes.begin() + 14, reply.bytes.end());
    // The 14 bytes skipped above are header, sequence byte, flags and count. Index 10 then follows
    // the path (2 + 4 bytes) and the name (2 + 2 bytes).
    entityBytes[10] = 1;
    ASSERT_EQ(rewritten.GetLength(), entityBytes.size());
    EXPECT_EQ(0, memcmp(rewritten.GetData(), entityBytes.data(), entityBytes.size()));
}

// A stored address of the wrong length does not fail the reply. GetNetAddress judges it later and
// returns an invalid address, as it does for an entity that was never parsed.
TEST(DirEntity, NetAddressNeedsSixBytes) {
    WireBytes reply;
    reply.DirReply(0, 0x80, 0x04000002, 2);
    reply.U8(6).Raw({0x3A, 0xFD, 127, 0, 0, 1}); // port 15101
    reply.U8(5).Raw({0x3A, 0xFD, 127, 0, 0});
    GetEntityRequest request;
    ASSERT_EQ(Parse(request, reply), WS_Success);
    ASSERT_EQ(request.entities.size(), 2u);
    NetAddress address = request.entities[0]->GetNetAddress();
    EXPECT_TRUE(address.IsValid());
    EXPECT_EQ(address.ToString(), "127.0.0.1:15101");
    EXPECT_FALSE(request.entities[1]->GetNetAddress().IsValid());
    EXPECT_FALSE(DirEntity().GetNetAddress().IsValid());
}

TEST(DirEntity, LengthPrefixesOutOfRangeMakeTheReplyUnreadable) {
    struct Case {
        const char* name;
        uint32_t flags;
        WireBytes entity;
    };
    std::vector<Case> cases;
    // The first three prefixes sit one above the signed range of their width, 128 for a byte and
    // 32768 for 16 bits. The last two are in range but promise more bytes than follow.
    cases.push_back({"wide string of 32768 units", 0x01000002, WireBytes().U16(0x8000)});
    cases.push_back({"data-object type of 128 bytes", 0x00000A02, WireBytes().U16(1).U8(0x80)});
    cases.push_back({"data of 32768 bytes", 0x00000C02, WireBytes().U16(1).U16(0x8000)});
    cases.push_back({"address cut short", 0x04000002, WireBytes().U8(6).U8(1)});
    // One group with one entry, which needs 4 + 4 + 2 bytes and gets 4.
    cases.push_back({"permission entry cut short", 0x1002, WireBytes().U16(1).U8(1).U16(1).U32(0)});
    for (const Case& c : cases) {
        WireBytes reply;
        reply.DirReply(0, 0x80, c.flags, 1).Raw(c.entity.bytes);
        GetEntityRequest request;
        EXPECT_THROW(Parse(request, reply), ReadBufferException) << c.name;
        // An entity that could not be read to its end must not stay in the list, or callers would
        // see it half filled.
        EXPECT_TRUE(request.entities.empty()) << c.name;
    }
}

TEST(DirEntity, EmptyElementsMustBeBackedByTheReplysBytes) {
    // Flags 0x2 select no field of a service: 65535 entities in a 14-byte reply.
    GetEntityRequest request;
    // Such entities take no bytes, so running out of input would not stop the loop; the count
    // itself has to be weighed against the reply's size.
    EXPECT_THROW(Parse(request, WireBytes().DirReply(0, 0x80, 0x2, 0xFFFF)), ReadBufferException);
    // Data objects with neither type nor data: 65535 of them behind two bytes.
    EXPECT_THROW(Parse(request, WireBytes().DirReply(0, 0x80, 0x802, 1).U16(0xFFFF)),
                 ReadBufferException);
    EXPECT_TRUE(request.entities.empty());
    // As many empty elements as the reply has bytes are still read.
    WireBytes fewer;
    // The first entity has three empty data objects, the second none. The reply is 14 + 2 + 2 = 18
    // bytes, enough to cover both counts.
    fewer.DirReply(0, 0x80, 0x802, 2).U16(3).U16(0);
    ASSERT_EQ(Parse(request, fewer), WS_Success);
    ASSERT_EQ(request.entities.size(), 2u);
    EXPECT_EQ(request.entities[0]->dataObjects.size(), 3u);
}

// ForWire adds 0x10, the type byte, when 0x2 is combined with 0x1 or 0x4: 0x26 becomes 0x36, while
// 0x21 and 0x22 ask for one kind and stay unchanged.
TEST(DirGetFlags, TypeBitAddedOnlyWhenBothKindsAreAsked) {
    EXPECT_EQ(DirGetFlags::ForWire(DirGetFlags::kUtilityLookup), 0x06000033u);
    EXPECT_EQ(DirGetFlags::ForWire(0x06000026), 0x06000036u);
    EXPECT_EQ(DirGetFlags::ForWire(0x06000021), 0x06000021u);
    EXPECT_EQ(DirGetFlags::ForWire(0x06000022), 0x06000022u);
    EXPECT_EQ(GetEntityRequest().getFlags, 0x06020837u);
}

TEST(GetEntityRequest, RequestLayout) {
    GetEntityRequest request(DirGetFlags::kUtilityLookup, u"/QT", {"zz", "a"});
    WriteBuffer writer;
    request.WriteRequest(writer);
    WireBytes expected;
    // The data types were given as "zz", "a" but are written in sorted order. No message header is
    // expected, since WriteRequest produces just the body.
    expected.U32(0x06000033).U8('D').Wide(u"/QT").U16(2).U8(1).Text("a").U8(2).Text("zz");
    ASSERT_EQ(writer.GetLength(), expected.bytes.size());
    EXPECT_EQ(0, memcmp(writer.GetData(), expected.bytes.data(), expected.bytes.size()));

    ReadBuffer reader(writer.GetData(), writer.GetLength());
    GetEntityRequest read;
    EXPECT_EQ(read.ReadRequest(reader), 'D');
    EXPECT_EQ(read.path, u"/QT");
    EXPECT_EQ(read.getFlags, 0x06000033u);
    EXPECT_EQ(read.dataTypes, request.dataTypes);
}

TEST(GetEntityRequest, ReplyOutcomes) {
    struct Case {
        const char* name;
        WireBytes reply;
        StatusCode expected;
        size_t entities;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"last reply, no entities", WireBytes().DirReply(0, 0x80, 0x2, 0), WS_Success, 0});
    cases.push_back({"more replies follow", WireBytes().DirReply(0, 0x00, 0x02000002, 1).Wide(u"x"),
                     WS_ServerReq_Recv, 1});
    // The top bit of the sequence byte ends the answer whatever the low bit holds, so 0x81 counts
    // like 0x80.
    cases.push_back(
        {"sequence with other bits", WireBytes().DirReply(0, 0x81, 0x2, 0), WS_Success, 0});
    // 0xFB50 is -1200 as a signed 16-bit number. The message stops right after it, so reading on
    // to the sequence byte would throw instead of returning the status.
    cases.push_back({"negative status, rest not read", WireBytes().U8(5).U16(2).U16(3).U16(0xFB50),
                     WS_DirServ_DirNotFound, 0});
    cases.push_back({"wrong header type",
                     WireBytes().U8(6).U16(2).U16(3).U16(0).U8(0x80).U32(0).U16(0),
                     WS_ServerReq_InvalidReplyHeader, 0});
    cases.push_back({"wrong service",
                     WireBytes().U8(5).U16(14).U16(3).U16(0).U8(0x80).U32(0).U16(0),
                     WS_ServerReq_InvalidReplyHeader, 0});
    cases.push_back({"wrong message",
                     WireBytes().U8(5).U16(2).U16(113).U16(0).U8(0x80).U32(0).U16(0),
                     WS_ServerReq_InvalidReplyHeader, 0});
    for (Case& c : cases) {
        GetEntityRequest request;
        EXPECT_EQ(Parse(request, c.reply), c.expected) << c.name;
        EXPECT_EQ(request.entities.size(), c.entities) << c.name;
    }
    GetEntityRequest request;
    // The first reply promises a string and has no bytes for it; the second stops inside the
    // header.
    EXPECT_THROW(Parse(request, WireBytes().DirReply(0, 0x80, 0x01000002, 1)), ReadBufferException);
    EXPECT_THROW(Parse(request, WireBytes().U8(5).U16(2)), ReadBufferException);
}

// WS_ServerReq_Recv asks for another reply. ParseReply appends to the list instead of clearing it,
// so "three" lands at index 2.
TEST(GetEntityRequest, RepliesAccumulate) {
    GetEntityRequest request;
    EXPECT_EQ(Parse(request, WireBytes().DirReply(0, 0, 0x02000002, 1).Wide(u"one")),
              WS_ServerReq_Recv);
    EXPECT_EQ(
        Parse(request, WireBytes().DirReply(0, 0x80, 0x02000002, 2).Wide(u"two").Wide(u"three")),
        WS_Success);
    ASSERT_EQ(request.entities.size(), 3u);
    EXPECT_EQ(request.entities[2]->name, u"three");
}
