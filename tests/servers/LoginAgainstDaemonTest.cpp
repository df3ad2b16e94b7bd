// The library's login (GetCertOp through AuthContext) against the daemon's
// authentication service, in-process on loopback, in every run mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "servers/auth/AuthService.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/platform/EventLoop.h"
#include "servers/storage/SqliteStorage.h"
#include "tests/auth/LoginTestSupport.h"

using namespace VYKAPI;

namespace {

// Seconds. The daemon issues certificates with this lifetime and the expiry checks below are
// computed from it.
constexpr uint32_t kLifetime = 900;

// One authentication service on its own loop thread.
class Server {
public:
    // Storage and keys are taken by reference and stay with the caller, who has to keep them alive
    // longer than this object. The settings are applied before the thread starts, so the first
    // login already gets the short lifetime.
    Server(vykd::Storage& storage, const vykd::KeyFolder& keys, const std::string& logPath)
        : mWorkers(2, 64), mService(storage, keys, mWorkers) {
        std::string error;
        EXPECT_TRUE(mLog.Open(logPath, error)) << error;
        vykd::AuthService::Settings settings;
        settings.certificateLifetime = kLifetime;
        mService.SetSettings(settings);
        mLoop = std::make_unique<vykd::EventLoop>(mLog, vykd::ConnectionLimits{});
        EXPECT_TRUE(mLoop->Listen("127.0.0.1:0", &mService, mAddress, error)) << error;
        mThread = std::thread([this] {
            std::string loopError;
            mLoop->Run(loopError);
        });
    }
    // Stop lets Run return and join waits for it, so the members are destroyed only when the loop
    // thread is done. The loop is declared after the service it points to and is therefore
    // destroyed before it.
    ~Server() {
        mLoop->Stop();
        mThread.join();
    }
    const std::string& Address() const { return mAddress; }

private:
    vykd::Log mLog;
    vykd::WorkerPool mWorkers;
    vykd::AuthService mService;
    std::unique_ptr<vykd::EventLoop> mLoop;
    std::string mAddress;
    std::thread mThread;
};

class LoginAgainstDaemon : public LoginTest {
protected:
    void SetUp() override {
        // The base fixture goes first because the steps below put their files in mDirectory.
        LoginTest::SetUp();
        std::string error;
        std::vector<std::string> written;
        mKeysPath = mDirectory->Path() + "/keys";
        // Init writes a new set of keys to the folder and LoadAuth reads them back for the daemon.
        ASSERT_TRUE(vykd::KeyFolder::Init(mKeysPath, false, written, error)) << error;
        ASSERT_TRUE(mKeys.LoadAuth(mKeysPath, error)) << error;
        // The client picks the daemon's verifier key up from its current directory.
        std::filesystem::copy_file(mKeysPath + "/_vykkver.pub", VerifierKey::kFileName,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(mStorage.Open(mDirectory->Path() + "/vykd.db", error)) << error;
        std::string hash;
        ASSERT_TRUE(
            vykd::PasswordHasher(vykd::PasswordHasher::Minimum()).Hash("pass w\xc3\xb6rd", hash));
        ASSERT_EQ(mStorage.AddAccount("tester", "KADREL4", hash, mAccount, error),
                  vykd::Storage::Result::Ok);
        mLogPath = mDirectory->Path() + "/vykd.log";
        mServer = std::make_unique<Server>(mStorage, mKeys, mLogPath);
    }
    // Both servers stop before the base fixture cleans up, because their threads use the storage
    // and write logs in its directory.
    void TearDown() override {
        mServer.reset();
        mBroken.reset();
        LoginTest::TearDown();
    }
    // Counts in the log of mServer only; mBroken writes to another file. The log is not cleared
    // between logins, so a count is the total since the test began.
    size_t LogCount(const std::string& text) {
        std::ifstream file(mLogPath);
        std::stringstream content;
        content << file.rdbuf();
        std::string log = content.str();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    std::string mKeysPath;
    std::string mLogPath;
    vykd::KeyFolder mKeys;
    vykd::SqliteStorage mStorage;
    vykd::Account mAccount;
    std::unique_ptr<Server> mServer;
    vykd::SqliteStorage mClosedStorage; // never opened: every lookup fails
    std::unique_ptr<Server> mBroken;
};

TEST_P(LoginAgainstDaemon, FirstLoginFetchesTheBlockAndIsChallengedTheSecondDoesNeither) {
    AuthContextPtr context = MakeContext({mServer->Address()});
    ASSERT_EQ(Login(context), WS_Success);
    AuthPeerDataPtr peer = context->GetPeerData();
    ASSERT_TRUE(peer->IsValid());
    EXPECT_EQ(peer->GetCertificate()->GetUserId(), mAccount.userId);
    EXPECT_EQ(peer->GetCertificate()->GetCommunityId(), mAccount.communityId);
    // The argument looks ahead in seconds: with a lifetime of 900, the certificate is still good
    // 840 s from now and expired at 960 s. The margin of 60 s absorbs the time the login takes.
    EXPECT_FALSE(peer->IsExpired(kLifetime - 60));
    EXPECT_TRUE(peer->IsExpired(kLifetime + 60));
    EXPECT_EQ(LogCount("key block"), 1u);
    EXPECT_EQ(LogCount("login challenged"), 1u);
    // The challenge's key, stamped with the certificate's expiry plus 120 s.
    std::vector<AuthContext::LoginKey> keys = context->GetLoginKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].time, peer->GetCertificate()->GetExpireTime() + 120);

    ASSERT_EQ(Login(context), WS_Success);
    // An unchanged total of 1 means that the second login added no such line.
    EXPECT_EQ(LogCount("key block"), 1u) << "the second login asked for the key block again";
    EXPECT_EQ(LogCount("login challenged"), 1u) << "a known login key was challenged";
    // The second login must deliver new peer data. Because peer still holds the old object, its
    // address cannot have been reused, and comparing pointers is reliable.
    EXPECT_NE(context->GetPeerData().get(), peer.get());
}

TEST_P(LoginAgainstDaemon, VerdictsEndTheLoginAndKeepTheVerifiedBlock) {
    struct Case {
        std::u16string user, password;
        StatusCode status;
    } cases[] = {
        {u"tester", u"wrong", WS_AuthServ_BadPassword},
        {u"nobody", u"pass w\u00f6rd", WS_AuthServ_UserNotFound},
    };
    // One context serves both refused logins and the good one at the end, so anything it keeps
    // from a refusal would affect what follows.
    AuthContextPtr context = MakeContext({mServer->Address()});
    for (const Case& c : cases) {
        context->SetUserName(c.user);
        context->SetPassword(c.password);
        EXPECT_EQ(Login(context), c.status);
    }
    // Two logins have run by now, yet the block was fetched once: the refusal of the first did not
    // discard it.
    EXPECT_EQ(LogCount("key block"), 1u);
    // The password is checked before any challenge: a refused login leaves no key.
    EXPECT_TRUE(context->GetLoginKeys().empty());
    EXPECT_EQ(LogCount("login challenged"), 0u);
    context->SetUserName(u"tester");
    context->SetPassword(u"pass w\u00f6rd");
    EXPECT_EQ(Login(context), WS_Success);
}

TEST_P(LoginAgainstDaemon, AServerAnsweringTryAnotherFailsOverToTheNext) {
    // This server uses the same keys as the good one, so its only difference is the storage that
    // fails. Its separate log keeps its lines out of LogCount.
    mBroken = std::make_unique<Server>(mClosedStorage, mKeys, mDirectory->Path() + "/broken.log");
    AuthContextPtr context = MakeContext({mBroken->Address(), mServer->Address()});
    EXPECT_EQ(Login(context), WS_Success);
    // The good server granted exactly one login, so the failover did not repeat it.
    EXPECT_EQ(LogCount("login WS_Success"), 1u);
    std::ifstream brokenLog(mDirectory->Path() + "/broken.log");
    std::stringstream text;
    text << brokenLog.rdbuf();
    // Shows that the failing server was really asked. Without this check the test would also pass
    // if the client had gone straight to the good one.
    EXPECT_NE(text.str().find("WS_CommServ_Failure"), std::string::npos) << text.str();
}

// Three tests in three modes make nine runs, each with its own keys, database and server.
INSTANTIATE_TEST_SUITE_P(Modes, LoginAgainstDaemon,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);

} // namespace
