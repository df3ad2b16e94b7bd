// The whole transfer against the real daemon process: "vykd init", an account and its
// KADREL4 record set with the administration commands, a login through the library's
// GetCertOp, then the two database-proxy calls of the utility through DBProxyOp. The
// daemon is killed with SIGKILL between the fetch and the copy and started again.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "tests/support/Commands.h"

using namespace VYKAPI;
namespace fs = std::filesystem;

namespace {

using VYKAPI::test::CommandResult;
using VYKAPI::test::RunCommand;

// Cheap password hashing: the cost of argon2id is not what these tests are about.
const char* kConfig = R"([daemon]
ports_file = vykd.ports
log_file = vykd.log

[auth]
listen = 127.0.0.1:0
password_operations = 1
password_memory_bytes = 65536

[dbproxy]
listen = 127.0.0.1:0
listen = 127.0.0.1:0
)";

class DaemonTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side apart, and the test name does
        // the same for tests within one program. Since process ids are reused, a folder left by an
        // interrupted run is removed before the new one is made.
        mFolder = fs::path(::testing::TempDir()) /
                  ("vykd-transfer-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        // This has to be set before the first Vykd call, which appends it to every command line.
        mConfig = (mFolder / "vykd.conf").string();
        std::ofstream(mConfig) << kConfig;
        ASSERT_EQ(Vykd("init").exitCode, 0);
        std::ofstream(mFolder / "password") << "correct horse";
        // The shell redirection opens the password file as descriptor 3, so the password never
        // appears among the arguments. It is written without a newline and has to equal the one
        // that Login sets.
        CommandResult added = Vykd("account add alice --community VYK --password-fd 3 3<" +
                                   (mFolder / "password").string());
        ASSERT_EQ(added.exitCode, 0) << added.output;
        // The record holds a zero byte, so it is written with an explicit length and not as a C
        // string.
        std::ofstream(mFolder / "kadrel4.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(mKadrel4.data()),
                   static_cast<std::streamsize>(mKadrel4.size()));
        CommandResult set =
            Vykd("ratings set alice --kadrel4 " + (mFolder / "kadrel4.bin").string());
        ASSERT_EQ(set.exitCode, 0) << set.output;
        // The library verifies the daemon's key block with the verifier key that init wrote.
        VerifierKey::ResetForTesting();
        // Each test has a key file of its own, so a key kept from an earlier test in this process
        // has to be dropped before this load.
        VerifierKey::LoadFileOnce((mFolder / "keys" / "_vykkver.pub").string());
        ASSERT_TRUE(VerifierKey::IsValid());
        // An ASSERT that fails inside Start leaves only Start, and SetUp goes on. The test body is
        // still skipped, because gtest does not run it after a fatal failure in SetUp.
        Start();
        mCore = std::make_unique<VYKAPICore>(true, true, true, &CreateSocketThread);
        mCore->Startup();
    }

    void TearDown() override {
        // The library goes down while the daemon still runs. TearDown also follows a SetUp that
        // ended early, and then this reset of an empty pointer does nothing.
        mCore.reset();
        // The exit code is not looked at, because no daemon may be running after an early failure
        // in SetUp.
        Vykd("stop");
        // The log lies in the test's folder, so it has to be printed before remove_all below
        // deletes it.
        if (HasFailure()) {
            std::ifstream log(mFolder / "vykd.log");
            std::cerr << "vykd.log:\n" << log.rdbuf();
        }
        VerifierKey::ResetForTesting();
        fs::remove_all(mFolder);
    }

    CommandResult Vykd(const std::string& arguments) {
        // Vykd("init") runs "<VYKD_PATH> init -c <folder>/vykd.conf". The space before -c also
        // ends a redirection that closes the arguments, as in the account command of SetUp.
        return RunCommand(std::string(VYKD_PATH) + " " + arguments + " -c " + mConfig);
    }

    // Starts the daemon and learns from the command's output where it listens. It serves for the
    // first start and for a restart, when the ports can differ from the earlier ones.
    void Start() {
        CommandResult started = Vykd("start");
        ASSERT_EQ(started.exitCode, 0) << started.output;
        mAuth.clear();
        mProxies.clear();
        std::istringstream lines(started.output);
        std::string service, address;
        while (lines >> service >> address) {
            (service == "auth"      ? mAuth
             : service == "dbproxy" ? mProxies
                                    : mOther)
                .push_back(address);
        }
        ASSERT_EQ(mAuth.size(), 1u) << started.output;
        // The configuration has two listen lines under dbproxy, and the tests need both to send a
        // fetch and a copy to different addresses.
        ASSERT_EQ(mProxies.size(), 2u) << started.output;
    }

    // SIGKILL cannot be caught, so the daemon gets no chance to save or tidy up. What the
    // restarted daemon knows is what had been stored by then.
    void KillDaemon() {
        std::ifstream pidFile(mFolder / "vykd.pid");
        long pid = 0;
        ASSERT_TRUE(pidFile >> pid);
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        // The daemon is not our child ("start" detached it): wait until it is gone.
        for (int i = 0; i < 500 && kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
            // Up to 500 waits of 10 ms give the process about five seconds to disappear. Signal 0
            // delivers nothing and only asks whether the process exists.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(kill(static_cast<pid_t>(pid), 0), 0);
    }

    SmartPtr<AuthContext> Login(const std::u16string& user = u"alice") {
        SmartPtr<AuthContext> context = MakeRef<AuthContext>();
        context->SetKeyStorePath((mFolder / "_vyklogin.ks").string());
        context->SetUserName(user);
        context->SetPassword(u"correct horse");
        context->SetCommunity(u"VYK");
        EXPECT_TRUE(context->AddAddress(NetAddress(mAuth[0])));
        EXPECT_EQ(context->GetCertificateBlocking(30000), WS_Success);
        return context;
    }

    // A call of the utility: message type 1005, auth type 2, on the given proxy.
    SmartPtr<DBProxyOp> Call(AuthContext* context, const std::string& proxy, uint16_t subType,
                             SmartPtr<ByteBuffer> data = nullptr, int authType = 2) {
        ServerContextPtr servers = MakeRef<ServerContext>(false);
        EXPECT_TRUE(servers->AddAddress(NetAddress(proxy)));
        SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(servers);
        op->SetAuthContext(context);
        op->SetAuthType(authType);
        op->SetMessageType(1005);
        op->SetSubType(subType);
        op->SetRequestData(data);
        op->RunBlock(30000);
        return op;
    }

    std::string LogText() {
        std::ifstream log(mFolder / "vykd.log");
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    }

    fs::path mFolder;
    std::string mConfig;
    // Start refills the first two, so tests index them at the moment of a call and keep no copy
    // across a restart. Names other than auth and dbproxy go to mOther.
    std::vector<std::string> mAuth, mProxies, mOther;
    // The zero and the 0xFF would expose any step that treats the record as text. In the output of
    // "ratings show" these ten bytes read 4b414452454c3400ff10.
    std::vector<uint8_t> mKadrel4 = {'K', 'A', 'D', 'R', 'E', 'L', '4', 0, 0xFF, 0x10};
    std::unique_ptr<VYKAPICore> mCore;
};

// A missing reply becomes an empty vector, so a comparison with the record fails cleanly and no
// null pointer is read.
std::vector<uint8_t> Bytes(const SmartPtr<ByteBuffer>& buffer) {
    return buffer ? std::vector<uint8_t>(buffer->GetData(), buffer->GetData() + buffer->GetSize())
                  : std::vector<uint8_t>{};
}

} // namespace

TEST_F(DaemonTransfer, CopiesOnceThenRefusesWithItsTextAndTheRecordUnchanged) {
    SmartPtr<AuthContext> context = Login();
    SmartPtr<DBProxyOp> fetch = Call(context, mProxies[0], 5);
    ASSERT_EQ(fetch->GetStatus(), WS_Success) << StatusToString(fetch->GetStatus());
    EXPECT_EQ(Bytes(fetch->GetReplyData()), mKadrel4);

    // The fetch went to the first proxy and the copy goes to the second, so the two must work on
    // the same stored account.
    SmartPtr<DBProxyOp> copy = Call(context, mProxies[1], 7, fetch->GetReplyData());
    ASSERT_EQ(copy->GetStatus(), WS_Success) << StatusToString(copy->GetStatus());

    // These bytes differ from the record, so an overwrite by the refused copy would show up in the
    // hex dump below.
    const std::vector<uint8_t> other = {1, 2, 3};
    SmartPtr<DBProxyOp> again = Call(
        context, mProxies[1], 7, new ByteBuffer(other.data(), static_cast<uint32_t>(other.size())));
    EXPECT_EQ(again->GetStatus(), WS_DBProxyServ_DataAlreadyExists);
    EXPECT_NE(again->GetReplyText().find("already transferred"), std::string::npos)
        << again->GetReplyText();

    CommandResult shown = Vykd("ratings show alice");
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("QT7700:      10 bytes: 4b414452454c3400ff10"), std::string::npos)
        << shown.output;
    // The text has to be absent here: the first copy marked the account as transferred.
    EXPECT_EQ(shown.output.find("transferred: no"), std::string::npos) << shown.output;

    // Reset makes the account transferable again.
    ASSERT_EQ(Vykd("ratings reset alice").exitCode, 0);
    EXPECT_NE(Vykd("ratings show alice").output.find("transferred: no"), std::string::npos);
    // The data still comes from the first fetch, and this copy goes to the other proxy, so the
    // reset has to be visible there too.
    SmartPtr<DBProxyOp> afterReset = Call(context, mProxies[0], 7, fetch->GetReplyData());
    EXPECT_EQ(afterReset->GetStatus(), WS_Success);
}

TEST_F(DaemonTransfer, KilledBetweenFetchAndCopyThenRestartedCompletesExactlyOnce) {
    SmartPtr<AuthContext> context = Login();
    SmartPtr<DBProxyOp> fetch = Call(context, mProxies[0], 5);
    ASSERT_EQ(fetch->GetStatus(), WS_Success) << StatusToString(fetch->GetStatus());

    KillDaemon();
    // While it is down the copy fails on the connection and changes nothing.
    SmartPtr<DBProxyOp> refused = Call(context, mProxies[1], 7, fetch->GetReplyData());
    // mProxies still holds the addresses of the killed process, where nobody listens now.
    EXPECT_NE(refused->GetStatus(), WS_Success);
    // This command also has to work while no daemon is running.
    EXPECT_NE(Vykd("ratings show alice").output.find("transferred: no"), std::string::npos);

    Start();
    // The certificate of the login before the crash is still good: the keys are the same.
    SmartPtr<DBProxyOp> copy = Call(context, mProxies[1], 7, fetch->GetReplyData());
    ASSERT_EQ(copy->GetStatus(), WS_Success) << StatusToString(copy->GetStatus());
    // Repeating the same data through the other proxy is refused as well, so a client that retries
    // cannot complete the transfer twice.
    SmartPtr<DBProxyOp> again = Call(context, mProxies[0], 7, fetch->GetReplyData());
    EXPECT_EQ(again->GetStatus(), WS_DBProxyServ_DataAlreadyExists);

    CommandResult shown = Vykd("ratings show alice");
    EXPECT_NE(shown.output.find("QT7700:      10 bytes: 4b414452454c3400ff10"), std::string::npos)
        << shown.output;
}

// Exit code 2 stands for a command line that is itself wrong, and 1 for a well-formed command that
// could not be carried out, such as one for an unknown account.
TEST_F(DaemonTransfer, RatingsCommandsRefuseBadInput) {
    struct Case {
        const char* arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"ratings", 2, "needs a subcommand"},
        {"ratings show", 2, "one account"},
        {"ratings drop alice", 2, "unknown ratings command 'drop'"},
        {"ratings set alice", 2, "needs --kadrel4 FILE"},
        {"ratings show alice --kadrel4 x", 2, "--kadrel4 belongs to ratings set"},
        {"ratings show nobody", 1, "no account 'nobody'"},
        {"ratings set alice --kadrel4 /nonexistent/file", 1, "cannot read /nonexistent/file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult result = Vykd(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // An empty file or one over the transfer limit leaves the stored record alone.
    std::ofstream(mFolder / "empty");
    EXPECT_EQ(Vykd("ratings set alice --kadrel4 " + (mFolder / "empty").string()).exitCode, 1);
    // This is one byte more than 64 KiB (65536), and the message has to name the setting that
    // limits it.
    std::ofstream(mFolder / "huge") << std::string(65537, 'x');
    CommandResult huge = Vykd("ratings set alice --kadrel4 " + (mFolder / "huge").string());
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_NE(huge.output.find("max_record_bytes"), std::string::npos) << huge.output;
    // The 10 bytes are the record from SetUp, which both failed commands must have left in place.
    EXPECT_NE(Vykd("ratings show alice").output.find("KADREL4:     10 bytes"), std::string::npos);
}

TEST_F(DaemonTransfer, BadInputLosesOnlyItsOwnConnection) {
    // Frames as a client sends them: a 4-byte length counting itself, then the body.
    auto frame = [](std::vector<uint8_t> body) {
        // The 18 bytes of the first request give a length of 22, sent low byte first as 22, 0, 0,
        // 0.
        uint32_t length = static_cast<uint32_t>(body.size() + 4);
        std::vector<uint8_t> out = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                    uint8_t(length >> 24)};
        out.insert(out.end(), body.begin(), body.end());
        return MakeRef<ByteBuffer>(out.data(), static_cast<uint32_t>(out.size()));
    };
    // An authentication request whose certificate is garbage: a refusal, then the close.
    SmartPtr<BlockingSocket> bad = MakeRef<BlockingSocket>();
    ASSERT_EQ(bad->BlockingConnect(NetAddress(mProxies[0]), 5000), WS_Success);
    std::vector<uint8_t> request = {203, 0, 0, 0, 50, 0,   0,   0,   1,
                                    1,   1, 0, 4, 0,  'j', 'u', 'n', 'k'};
    ASSERT_EQ(bad->BlockingSendMsg(frame(request), 5000), WS_Success);
    SmartPtr<ByteBuffer> refusal;
    ASSERT_EQ(bad->BlockingRecvMsg(refusal, 5000), WS_Success);
    // The size is asserted first because the bytes up to r[9] are read below.
    ASSERT_GE(refusal->GetSize(), 10u);
    const uint8_t* r = refusal->GetData();
    EXPECT_EQ(r[4], 53); // the completion
    // The status is put together low byte first, and the cast makes it signed: 0xFF, 0xFF reads as
    // -1 and not as 65535.
    EXPECT_EQ(static_cast<int16_t>(r[8] | (r[9] << 8)), WS_CommServ_BadPeerCertificate);
    SmartPtr<ByteBuffer> nothing;
    EXPECT_NE(bad->BlockingRecvMsg(nothing, 5000), WS_Success); // closed by the daemon
    // A plain request without authentication: refused in the clear, the connection kept.
    SmartPtr<BlockingSocket> plain = MakeRef<BlockingSocket>();
    ASSERT_EQ(plain->BlockingConnect(NetAddress(mProxies[1]), 5000), WS_Success);
    ASSERT_EQ(plain->BlockingSendMsg(frame({5, 14, 0, 0xED, 3, 7, 0, 1}), 5000), WS_Success);
    SmartPtr<ByteBuffer> notAuthorized;
    ASSERT_EQ(plain->BlockingRecvMsg(notAuthorized, 5000), WS_Success);
    ASSERT_GE(notAuthorized->GetSize(), 9u);
    EXPECT_EQ(
        static_cast<int16_t>(notAuthorized->GetData()[7] | (notAuthorized->GetData()[8] << 8)),
        WS_CommServ_NotAuthorized);
    // Meanwhile the service serves everyone else.
    SmartPtr<AuthContext> context = Login();
    SmartPtr<DBProxyOp> fetch = Call(context, mProxies[0], 5);
    EXPECT_EQ(fetch->GetStatus(), WS_Success) << StatusToString(fetch->GetStatus());
    EXPECT_EQ(Bytes(fetch->GetReplyData()), mKadrel4);
    // Neither of the two refused requests may have marked the account as transferred.
    EXPECT_NE(Vykd("ratings show alice").output.find("transferred: no"), std::string::npos);
}

TEST_F(DaemonTransfer, ReusableSessionsOfOneAccountNeverCrowdOutTheOthers) {
    // Room for two sessions per account and three in all.
    Vykd("stop");
    std::ofstream(mConfig, std::ios::app) << "max_sessions_per_account = 2\nmax_sessions = 3\n";
    Start();
    for (const char* name : {"bob", "carol"}) {
        ASSERT_EQ(Vykd(std::string("account add ") + name + " --community VYK --password-fd 3 3<" +
                       (mFolder / "password").string())
                      .exitCode,
                  0);
    }
    SmartPtr<AuthContext> alice;
    const NetAddress proxy(mProxies[0]);
    // The session that a context's one call left in its cache, put back.
    auto cached = [&](AuthContext* context) {
        AuthSessionPtr session = context->GetSession(proxy);
        EXPECT_FALSE(session.IsNull());
        if (!session.IsNull()) {
            context->StoreSession(proxy, session);
        }
        return session;
    };
    // Answered by the proxy: alice has a KADREL4 record, the others none.
    auto call = [&](AuthContext* context) {
        SmartPtr<DBProxyOp> op = Call(context, mProxies[0], 5, nullptr, 1);
        EXPECT_EQ(op->GetStatus(), context == alice.get() ? WS_Success : WS_DBProxyServ_NoData)
            << StatusToString(op->GetStatus());
    };
    auto expiredNotices = [&](uint16_t id) {
        const std::string text = LogText();
        const std::string notice = "session " + std::to_string(id) + " unknown";
        size_t count = 0;
        for (size_t at = text.find(notice); at != std::string::npos;
             at = text.find(notice, at + 1)) {
            ++count;
        }
        return count;
    };

    alice = Login();
    SmartPtr<AuthContext> bob = Login(u"bob");
    call(bob);
    const uint16_t bobSession = cached(bob)->GetSessionId();
    call(alice);
    AuthSessionPtr aliceFirst = cached(alice);
    // Alice opens session after session (a new login empties the client's cache).
    for (int i = 0; i < 6; ++i) {
        alice->SetPeerData(alice->GetPeerData());
        call(alice);
    }
    // Bob's session is still the daemon's: his next call uses it without a notice.
    call(bob);
    EXPECT_EQ(expiredNotices(bobSession), 0u) << LogText();
    // A third account gets a session although the table is full.
    SmartPtr<AuthContext> carol = Login(u"carol");
    call(carol);
    EXPECT_EQ(LogText().find("no free session"), std::string::npos) << LogText();
    // Alice's first session made room for her later ones: the daemon no longer knows it,
    // and her client authenticates afresh.
    alice->SetPeerData(alice->GetPeerData());
    alice->StoreSession(proxy, aliceFirst);
    call(alice);
    EXPECT_EQ(expiredNotices(aliceFirst->GetSessionId()), 1u) << LogText();
}
