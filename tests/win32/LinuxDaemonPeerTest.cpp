// The library built for Windows, run under Wine, against the Linux stand-in daemon on
// loopback: directory lookups, logins and the utility's two database-proxy calls, with
// each socket thread. The daemon is started for the whole suite by linux-daemon.sh
// (a CTest fixture), which writes its addresses into daemon.info.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/platform/PlatformSocket.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"

using namespace VYKAPI;
namespace fs = std::filesystem;

namespace {

// Failure limits only: a healthy run never comes near them.
constexpr uint32_t kLimitMs = 30000;

// "key value" lines of daemon.info.
std::map<std::string, std::string> ReadDaemonInfo() {
    std::map<std::string, std::string> info;
    std::ifstream file(fs::path(LINUX_DAEMON_FOLDER) / "daemon.info");
    std::string line;
    while (std::getline(file, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            info[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return info;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Bytes(const SmartPtr<ByteBuffer>& buffer) {
    return buffer ? std::vector<uint8_t>(buffer->GetData(), buffer->GetData() + buffer->GetSize())
                  : std::vector<uint8_t>{};
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Parameter: the readiness-driven socket thread (true) or the polling one (false).
class LinuxDaemonPeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        mInfo = ReadDaemonInfo();
        ASSERT_EQ(mInfo.count("directory"), 1u)
            << "no daemon.info in " << LINUX_DAEMON_FOLDER
            << ": the suite runs under ctest, whose fixture starts the Linux daemon";
        VerifierKey::ResetForTesting();
        VerifierKey::LoadFileOnce(mInfo["verifier"]);
        ASSERT_TRUE(VerifierKey::IsValid()) << mInfo["verifier"];
        // One folder per test and parameter ("Name/Simple" becomes "Name-Simple").
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = c == '/' ? '-' : c;
        }
        mFolder = fs::path(::testing::TempDir()) / ("linux-daemon-peer-" + name);
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
        fs::create_directories(mFolder);
        mCore = std::make_unique<VYKAPICore>(true, true, GetParam(), &CreateSocketThread);
        mCore->Startup();
    }

    void TearDown() override {
        mCore.reset();
        VerifierKey::ResetForTesting();
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }

    // The account's own name for each socket thread, so that runs at the same time
    // never share an account.
    std::string Account(const std::string& base) const {
        return base + (GetParam() ? "-ex" : "-simple");
    }

    SmartPtr<AuthContext> Context(const std::string& user, const std::string& password) {
        SmartPtr<AuthContext> context = MakeRef<AuthContext>();
        context->SetKeyStorePath((mFolder / "_vyklogin.ks").string());
        context->SetUserName(Wide(user));
        context->SetPassword(Wide(password));
        context->SetCommunity(u"VYK");
        EXPECT_TRUE(context->AddAddress(NetAddress(mInfo["auth"])));
        return context;
    }

    SmartPtr<DBProxyOp> Call(AuthContext* context, const std::string& proxy, uint16_t subType,
                             SmartPtr<ByteBuffer> data = nullptr) {
        ServerContextPtr servers = MakeRef<ServerContext>(false);
        EXPECT_TRUE(servers->AddAddress(NetAddress(proxy)));
        SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(servers);
        op->SetAuthContext(context);
        op->SetAuthType(2);
        op->SetMessageType(1005);
        op->SetSubType(subType);
        op->SetRequestData(data);
        // Asynchronously, so that the core's socket thread carries it.
        auto done = MakeRef<SignalCompletion>();
        op->SetCompletion(done);
        op->RunAsync(kLimitMs);
        EXPECT_TRUE(done->Wait(2 * kLimitMs));
        op->SetCompletion(nullptr);
        return op;
    }

    std::map<std::string, std::string> mInfo;
    fs::path mFolder;
    std::unique_ptr<VYKAPICore> mCore;
};

TEST_P(LinuxDaemonPeer, DirectoryLookupFindsTheServicesTheUtilityNeeds) {
    ServerContextPtr directory = MakeRef<ServerContext>(false);
    ASSERT_TRUE(directory->AddAddress(NetAddress(mInfo["directory"])));
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(directory);
    op->SetGetFlags(DirGetFlags::kUtilityLookup);
    ASSERT_TRUE(op->AddPath(u"/QT7700"));
    ASSERT_TRUE(op->AddPath(u"/HelixServers/Auth"));
    ASSERT_TRUE(op->AddPath(u"/Nowhere"));
    auto done = MakeRef<SignalCompletion>();
    op->SetCompletion(done);
    op->RunAsync(kLimitMs);
    ASSERT_TRUE(done->Wait(2 * kLimitMs));
    op->SetCompletion(nullptr);
    EXPECT_EQ(op->GetStatus(), WS_DirServ_MultiGetPartialFailure)
        << StatusToString(op->GetStatus());

    std::map<std::u16string, std::string> found;
    for (const auto& request : op->GetRequests()) {
        for (const auto& entity : request->entities) {
            if (!entity->IsDirectory()) {
                found[entity->name] = entity->GetNetAddress().ToString();
            }
        }
    }
    const std::map<std::u16string, std::string> expected = {
        {u"UserID Server", mInfo["userid"]},
        {u"Rankings Server", mInfo["rankings"]},
        {u"AuthServer", mInfo["auth"]},
    };
    EXPECT_EQ(found, expected);
    ASSERT_EQ(op->GetRequests().size(), 3u);
    EXPECT_EQ(op->GetRequests()[2]->status, WS_DirServ_DirNotFound);
}

TEST_P(LinuxDaemonPeer, LoginTellsAWrongPasswordAndAnUnknownUserFromASuccess) {
    struct Case {
        std::string user;
        std::string password;
        StatusCode expected;
    };
    const std::vector<Case> cases = {
        {"login", "not the password", WS_AuthServ_BadPassword},
        {"nobody-here", mInfo["password"], WS_AuthServ_UserNotFound},
        {"login", mInfo["password"], WS_Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " / " + c.password);
        SmartPtr<AuthContext> context = Context(c.user, c.password);
        EXPECT_EQ(context->GetCertificateBlocking(kLimitMs), c.expected);
    }
}

TEST_P(LinuxDaemonPeer, TheUtilitysTransferCopiesTheRecordOnceAndThenRefuses) {
    const std::string account = Account("transfer");
    SmartPtr<AuthContext> context = Context(account, mInfo["password"]);
    ASSERT_EQ(context->GetCertificateBlocking(kLimitMs), WS_Success);
    const std::vector<uint8_t> record =
        FileBytes(fs::path(LINUX_DAEMON_FOLDER) / (account + ".kadrel4"));
    ASSERT_FALSE(record.empty());

    SmartPtr<DBProxyOp> fetch = Call(context, mInfo["userid"], 5);
    ASSERT_EQ(fetch->GetStatus(), WS_Success) << StatusToString(fetch->GetStatus());
    EXPECT_EQ(Bytes(fetch->GetReplyData()), record);

    SmartPtr<DBProxyOp> copy = Call(context, mInfo["rankings"], 7, fetch->GetReplyData());
    EXPECT_EQ(copy->GetStatus(), WS_Success) << StatusToString(copy->GetStatus());

    SmartPtr<DBProxyOp> again = Call(context, mInfo["rankings"], 7, fetch->GetReplyData());
    EXPECT_EQ(again->GetStatus(), WS_DBProxyServ_DataAlreadyExists)
        << StatusToString(again->GetStatus());
    EXPECT_NE(again->GetReplyText().find("already transferred"), std::string::npos)
        << again->GetReplyText();
}

TEST_P(LinuxDaemonPeer, AProxyCallWithAWrongPasswordFailsAndAClosedPortRefusesTheConnect) {
    // The call logs in first, as the context has no certificate yet; the refused login
    // ends it before any data moves.
    SmartPtr<AuthContext> context = Context("login", "not the password");
    SmartPtr<DBProxyOp> call = Call(context, mInfo["userid"], 5);
    EXPECT_EQ(call->GetStatus(), WS_ServerReq_GetCertFailure) << StatusToString(call->GetStatus());
    EXPECT_TRUE(call->GetReplyData().IsNull());

    // A loopback port that nobody listens on: Winsock's refusal number.
    SocketHandle closed = PlatformCreateSocket(false);
    ASSERT_EQ(PlatformBind(closed, *NetAddress("127.0.0.1", 0).GetSockAddr()), 0);
    SocketAddress bound{};
    ASSERT_EQ(PlatformGetSocketName(closed, bound), 0);
    const uint16_t port = NetAddress(bound).GetPort();
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    EXPECT_EQ(socket->BlockingConnect(NetAddress("127.0.0.1", port), kLimitMs), WS_WSAECONNREFUSED);
    PlatformCloseSocket(closed);
}

INSTANTIATE_TEST_SUITE_P(SocketThreads, LinuxDaemonPeer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Ex") : std::string("Simple");
                         });

} // namespace
