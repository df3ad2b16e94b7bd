/*
 * Checks the directory service in-process, with no socket opened by the tests: configuration text
 * is parsed and loaded into a service, a multi-get body goes to HandleRequest, and the frames that
 * come back are parsed by the same request objects that wrote the body. The fixture tests share
 * one small tree, while the limit and configuration tests build their own. A request must be
 * written before its replies are delivered, and replies have to be taken in request order, since
 * nothing in Deliver matches a frame to a path.
 */
#include <gtest/gtest.h>

#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/protocol/GetEntityRequest.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/config/Config.h"
#include "servers/directory/DirectoryService.h"

using namespace VYKAPI;
using vykd::Config;
using vykd::DirectoryService;
using vykd::Frame;

namespace {

// The tests depend on the order and counts here: reply_entities = 3 splits the seven services of
// /Many into 3 + 3 + 1, and /Many has no [dir] section, so it exists only through its services.
const char* kTree = R"(
[directory]
listen = 127.0.0.1:0
reply_entities = 3
[dir /QT7700]
display = New game
number_40 = 40
pair_8000 = 1 2
flag = yes
permission = 1 10 20 30
[service /QT7700/UserID Server]
address = 127.0.0.1:15301
display = User ids
data_text = motd:hello
data = raw:00ff
[service /QT7700/Rankings Server]
address = 127.0.0.1:15302
[service /Many/s1]
address = 10.0.0.1:1
[service /Many/s2]
address = 10.0.0.1:2
[service /Many/s3]
address = 10.0.0.1:3
[service /Many/s4]
address = 10.0.0.1:4
[service /Many/s5]
address = 10.0.0.1:5
[service /Many/s6]
address = 10.0.0.1:6
[service /Many/s7]
address = 10.0.0.1:7
)";

// GoogleTest makes a new fixture object for each test, so every test starts from a freshly loaded
// service.
class DirectoryServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config config;
        std::string error;
        ASSERT_TRUE(config.Parse(kTree, error)) << error;
        ASSERT_TRUE(mService.Load(config, error)) << error;
    }

    // Builds a multi-get body for the given requests with the library's own writer.
    static std::vector<uint8_t> MultiGet(const std::vector<GetEntityRequest*>& requests) {
        // Layout: the small header, a zero short, a one-byte count, then each request in turn. The
        // count byte limits a body to 255 requests.
        WriteBuffer body;
        MsgHeader::AppendSmall(body, MsgHeader::kDirectoryService,
                               GetEntityRequest::kMultiGetRequestType);
        body.AppendShort(0);
        body.AppendByte(static_cast<uint8_t>(requests.size()));
        for (GetEntityRequest* request : requests) {
            request->WriteRequest(body);
        }
        // Copied out because the WriteBuffer is local and its memory ends with this call.
        return std::vector<uint8_t>(body.GetData(), body.GetData() + body.GetLength());
    }

    // Feeds the replies to the requests in order, as the client does.
    static void Deliver(const std::vector<Frame>& replies,
                        const std::vector<GetEntityRequest*>& requests) {
        // Index of the request still waiting for replies. It moves on only when ParseReply returns
        // something other than WS_ServerReq_Recv, so one request can take several frames and
        // gather their entities. An error status also ends a request, and the next frame then
        // belongs to the next path.
        size_t current = 0;
        for (const Frame& frame : replies) {
            // More frames than the requests need would index past the end. A failed ASSERT leaves
            // only this helper, and the calling test goes on.
            ASSERT_LT(current, requests.size());
            ASSERT_GE(frame.size(), 4u);
            // The length is little-endian and counts its own four bytes, so it must equal the
            // whole frame size. ParseReply gets only what follows it.
            uint32_t length = frame[0] | frame[1] << 8 | frame[2] << 16 | frame[3] << 24;
            ASSERT_EQ(length, frame.size());
            StatusCode status = requests[current]->ParseReply(
                frame.data() + 4, static_cast<uint32_t>(frame.size() - 4));
            requests[current]->status = status;
            if (status != WS_ServerReq_Recv) {
                ++current;
            }
        }
        // Catches the opposite case: the frames ran out while a request still expected more.
        EXPECT_EQ(current, requests.size());
    }

    DirectoryService mService;
};

} // namespace

TEST_F(DirectoryServiceTest, AnswersEachPathInOrderAndSplitsLongAnswers) {
    GetEntityRequest qt(DirGetFlags::kUtilityLookup, u"/QT7700");
    GetEntityRequest missing(DirGetFlags::kUtilityLookup, u"/Nowhere");
    // The trailing slash is deliberate input: "/Many/" has to find the same directory as "/Many".
    GetEntityRequest many(0x02000002, u"/Many/");
    std::vector<GetEntityRequest*> requests = {&qt, &missing, &many};
    std::vector<Frame> replies;
    std::string log;
    // Both temporary bodies live until the end of the full expression, so the data pointer stays
    // valid throughout the call.
    ASSERT_TRUE(
        mService.HandleRequest(MultiGet(requests).data(), MultiGet(requests).size(), replies, log));
    // One reply each for the first two, 7 services at 3 per reply for the third.
    EXPECT_EQ(replies.size(), 5u);
    // Five frames for three requests means that exactly two of them must report that more follows,
    // here the first two of /Many.
    Deliver(replies, requests);
    EXPECT_EQ(qt.status, WS_Success);
    ASSERT_EQ(qt.entities.size(), 2u);
    EXPECT_TRUE(qt.entities[0]->IsService()) << "type byte sent for a mixed answer";
    EXPECT_EQ(qt.entities[0]->name, u"UserID Server");
    EXPECT_EQ(qt.entities[0]->displayName, u"User ids");
    EXPECT_EQ(qt.entities[0]->GetNetAddress().ToString(), "127.0.0.1:15301");
    EXPECT_EQ(missing.status, WS_DirServ_DirNotFound);
    EXPECT_TRUE(missing.entities.empty());
    EXPECT_EQ(many.status, WS_Success);
    ASSERT_EQ(many.entities.size(), 7u);
    // The last service configured is also the last received, so order holds across the split
    // replies.
    EXPECT_EQ(many.entities[6]->name, u"s7");
    EXPECT_NE(log.find("WS_DirServ_DirNotFound"), std::string::npos);
}

TEST_F(DirectoryServiceTest, HonoursFlagsAndDataTypes) {
    // Directories only, with every directory field.
    GetEntityRequest root(0x1 | 0x20 | 0x40 | 0x8000 | 0x1000 | 0x10000 | 0x20000 | 0x40000, u"/");
    // Services with data objects of one type only.
    GetEntityRequest data(0x02000002 | 0x800 | 0x200 | 0x400, u"/QT7700", {"motd"});
    std::vector<GetEntityRequest*> requests = {&root, &data};
    std::vector<Frame> replies;
    std::string log;
    std::vector<uint8_t> body = MultiGet(requests);
    ASSERT_TRUE(mService.HandleRequest(body.data(), body.size(), replies, log));
    Deliver(replies, requests);
    ASSERT_EQ(root.status, WS_Success);
    ASSERT_EQ(root.entities.size(), 2u); // QT7700 and Many
    const DirEntity& qt = *root.entities[0];
    // The path is that of the containing directory; the entity's own name is kept apart from it.
    EXPECT_EQ(qt.path, u"/");
    EXPECT_EQ(qt.name, u"QT7700");
    EXPECT_EQ(qt.displayName, u"New game");
    EXPECT_EQ(qt.number40, 40u);
    EXPECT_EQ(qt.pair8000Second, 2u);
    EXPECT_TRUE(qt.directoryFlag);
    ASSERT_EQ(qt.permissions.size(), 1u);
    // 30 is the fourth number of the permission line, not the third.
    EXPECT_EQ(qt.permissions[0].third, 30);
    EXPECT_EQ(root.entities[1]->name, u"Many");
    // The flag stays false for a directory that no [dir] section describes.
    EXPECT_FALSE(root.entities[1]->directoryFlag);

    ASSERT_EQ(data.entities.size(), 2u);
    ASSERT_EQ(data.entities[0]->dataObjects.size(), 1u);
    EXPECT_EQ(data.entities[0]->dataObjects[0].type, "motd");
    EXPECT_EQ(data.entities[0]->dataObjects[0].data->GetSize(), 5u);
    EXPECT_TRUE(data.entities[1]->dataObjects.empty());
}

TEST_F(DirectoryServiceTest, ServesHexDataAndEveryServerOfOneName) {
    Config config;
    std::string error;
    // The same [service] heading may be repeated as long as the addresses differ; the same name at
    // the same address is rejected in ErrorsNameTheLine.
    ASSERT_TRUE(
        config.Parse("[directory]\nlisten = 127.0.0.1:0\n"
                     "[service /Auth/AuthServer]\naddress = 127.0.0.1:1\ndata = raw:00ff10\n"
                     "[service /Auth/AuthServer]\naddress = 127.0.0.1:2\n",
                     error))
        << error;
    DirectoryService service;
    ASSERT_TRUE(service.Load(config, error)) << error;

    GetEntityRequest auth(0x06000023 | 0x800 | 0x200 | 0x400, u"/Auth", {"raw"});
    std::vector<GetEntityRequest*> requests = {&auth};
    std::vector<Frame> replies;
    std::string log;
    std::vector<uint8_t> body = MultiGet(requests);
    ASSERT_TRUE(service.HandleRequest(body.data(), body.size(), replies, log));
    Deliver(replies, requests);
    ASSERT_EQ(auth.status, WS_Success);
    ASSERT_EQ(auth.entities.size(), 2u);
    // Equivalent servers under one name, in configuration order.
    EXPECT_EQ(auth.entities[0]->name, u"AuthServer");
    EXPECT_EQ(auth.entities[0]->GetNetAddress().ToString(), "127.0.0.1:1");
    EXPECT_EQ(auth.entities[1]->name, u"AuthServer");
    EXPECT_EQ(auth.entities[1]->GetNetAddress().ToString(), "127.0.0.1:2");
    ASSERT_EQ(auth.entities[0]->dataObjects.size(), 1u);
    const ByteBuffer& raw = *auth.entities[0]->dataObjects[0].data;
    // The leading zero byte must survive, which it would not if the data were handled as a C
    // string.
    EXPECT_EQ(std::vector<uint8_t>(raw.GetData(), raw.GetData() + raw.GetSize()),
              (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
}

TEST(DirectoryServiceLimits, AnswersPastTheLimitAreRefusedBeforeTheyAreBuilt) {
    std::string text = "[directory]\nlisten = 127.0.0.1:0\n";
    // 4000 services asked for 255 times makes 1,020,000 entities. At over 10 bytes each, as the
    // single copy below confirms, that is more than 10 million bytes against a limit of 1,048,576.
    for (int i = 0; i < 4000; ++i) {
        text += "[service /Big/service number " + std::to_string(i) +
                "]\naddress = 10.0.0.1:" + std::to_string(1 + i) + "\n";
    }
    Config config;
    std::string error;
    ASSERT_TRUE(config.Parse(text, error)) << error;
    DirectoryService service;
    ASSERT_TRUE(service.Load(config, error)) << error;
    service.SetMaxAnswerBytes(1u << 20);

    WriteBuffer body;
    MsgHeader::AppendSmall(body, MsgHeader::kDirectoryService,
                           GetEntityRequest::kMultiGetRequestType);
    body.AppendShort(0);
    body.AppendByte(255);
    GetEntityRequest big(0x06000023, u"/Big");
    for (int i = 0; i < 255; ++i) {
        big.WriteRequest(body);
    }
    std::vector<Frame> replies;
    std::string log;
    // The refusal covers the whole request: no partial list of replies is left behind, even though
    // the first paths alone would fit.
    EXPECT_FALSE(service.HandleRequest(body.GetData(), body.GetLength(), replies, log));
    EXPECT_TRUE(replies.empty());
    EXPECT_NE(log.find("refused: the answer to 255 paths would pass 1048576 bytes"),
              std::string::npos)
        << log;

    // One copy of the same path fits and is answered in full.
    WriteBuffer once;
    MsgHeader::AppendSmall(once, MsgHeader::kDirectoryService,
                           GetEntityRequest::kMultiGetRequestType);
    once.AppendShort(0);
    once.AppendByte(1);
    big.WriteRequest(once);
    // The replies vector is reused; it was just checked to be empty, so the sum below counts this
    // answer only.
    ASSERT_TRUE(service.HandleRequest(once.GetData(), once.GetLength(), replies, log)) << log;
    size_t bytes = 0;
    for (const Frame& frame : replies) {
        bytes += frame.size();
    }
    EXPECT_GT(bytes, 4000u * 10);
    EXPECT_LE(bytes, 1u << 20);
}

TEST(DirectoryServiceLimits, LogLineStaysShort) {
    Config config;
    std::string error;
    ASSERT_TRUE(config.Parse("[directory]\nlisten = 127.0.0.1:0\n", error)) << error;
    DirectoryService service;
    ASSERT_TRUE(service.Load(config, error)) << error;
    WriteBuffer body;
    MsgHeader::AppendSmall(body, MsgHeader::kDirectoryService,
                           GetEntityRequest::kMultiGetRequestType);
    body.AppendShort(0);
    body.AppendByte(255);
    // A path of 1001 characters, repeated 255 times, would put about 255,000 characters in the log
    // if written out in full.
    GetEntityRequest missing(0x06000023, u"/" + std::u16string(1000, u'x'));
    for (int i = 0; i < 255; ++i) {
        missing.WriteRequest(body);
    }
    std::vector<Frame> replies;
    std::string log;
    ASSERT_TRUE(service.HandleRequest(body.GetData(), body.GetLength(), replies, log));
    // Shortening affects the log only: each missing path still gets its own reply.
    EXPECT_EQ(replies.size(), 255u);
    EXPECT_LT(log.size(), DirectoryService::kMaxLogLineBytes + 600) << log.size();
    EXPECT_NE(log.find("more"), std::string::npos);
    EXPECT_NE(log.find("xxx\"..."), std::string::npos) << "long paths are cut";
}

TEST_F(DirectoryServiceTest, RefusesWhatIsNotAMultiGet) {
    GetEntityRequest qt(DirGetFlags::kUtilityLookup, u"/QT7700");
    std::vector<uint8_t> good = MultiGet({&qt});
    // Each body breaks one rule. The three-byte one stops before the request type, and the last
    // two differ from a valid body by a single byte, so the parser must consume the body exactly.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {5, 2, 0},
        {5, 14, 0, 113, 0, 0, 0, 0},                        // another service
        {5, 2, 0, 3, 0, 0, 0, 0},                           // a reply type
        std::vector<uint8_t>(good.begin(), good.end() - 1), // cut short
        [&] {
            std::vector<uint8_t> trailing = good;
            trailing.push_back(0);
            return trailing;
        }(),
    };
    for (const auto& body : bad) {
        std::vector<Frame> replies;
        std::string log;
        EXPECT_FALSE(mService.HandleRequest(body.data(), body.size(), replies, log));
        EXPECT_TRUE(replies.empty());
        EXPECT_NE(log.find("refused"), std::string::npos);
    }
}

TEST(DirectoryServiceConfig, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[directory]\nlisten = :1\n[service /A/b]\n", "needs an address"},
        {"[directory]\nlisten = :1\n[service /A/b]\naddress = 1.2.3.4\n", "line 4"},
        {"[directory]\nlisten = :1\n[service relative]\naddress = 1.2.3.4:5\n", "absolute path"},
        {"[directory]\nlisten = :1\n[dir /A]\n[dir /A]\n",
         "line 4: section [dir /A] given again (first on line 3)"},
        {"[directory]\nlisten = :1\n[dir /A]\ncolour = red\n", "unknown setting"},
        {"[directory]\nlisten = :1\n[dir /A]\npair_4000 = 1\n", "expected 2 numbers"},
        {"[directory]\nlisten = :1\n[dir /A]\ndata = t:abc\n", "hexadecimal"},
        {"[directory]\nlisten = :1\n[dir /A]\ndata = t:zz\n",
         "line 4: data: the value is not hexadecimal"},
        {"[directory]\nlisten = :1\n[service /A/b]\naddress = 1.2.3.4:5\n[service /A/b]\naddress = "
         "1.2.3.4:5\n",
         "line 5: [service /A/b]: service listed twice at the same address"},
        {"[directory]\n", "listen"},
    };
    for (const Case& c : cases) {
        Config config;
        std::string error;
        DirectoryService service;
        // Load runs only if Parse succeeded, so error holds the message of whichever step failed
        // first, and a case need not say which one rejects it.
        bool ok = config.Parse(c.text, error) && service.Load(config, error);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}
