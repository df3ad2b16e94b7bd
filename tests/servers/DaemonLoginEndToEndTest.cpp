// The real daemon process, set up with its own commands (init, account add), and the
// library's login against it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "servers/storage/SqliteStorage.h"
#include "tests/auth/LoginTestSupport.h"
#include "tests/servers/RawLoginClient.h"
#include "tests/support/Commands.h"

using namespace VYKAPI;

namespace {

using VYKAPI::test::CommandResult;
using VYKAPI::test::RunCommand;

// Reads the file byte for byte. A missing file gives an empty string and no error, so a caller
// that looks for absent text should also check for something present.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The settings give no place for keys or accounts, so the tests rely on the defaults: a keys
// directory and vykd.db beside the configuration file.
const char* kConfig = R"([daemon]
ports_file = vykd.ports
log_file = vykd.log

[auth]
listen = 127.0.0.1:0
listen = 127.0.0.1:0
certificate_lifetime_s = 600
# The least argon2id cost: these tests need no real cost.
password_operations = 1
password_memory_bytes = 8192
workers = 2
)";

// The two escaped bytes are the UTF-8 form of U+00E4. The library login gives the same password as
// UTF-16, so a match also proves the conversion, and the space proves that the password is not cut
// at the first word.
const char* kPassword = "s3cret p\xc3\xa4ss";

// Adds a daemon directory to the login fixture, below its temporary directory. The daemon is not
// started in SetUp because a test has to run init first, or spoil a key on purpose.
class DaemonLoginEndToEnd : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        mDir = mDirectory->Path() + "/daemon";
        std::filesystem::create_directories(mDir);
        std::ofstream(mDir + "/vykd.conf") << kConfig;
        // The line end is not part of the password: the logins below give it without one, so the
        // command has to strip it.
        std::ofstream(mDir + "/password.txt") << kPassword << "\n";
    }
    void TearDown() override {
        Vykd("stop");
        LoginTest::TearDown();
    }
    CommandResult Vykd(const std::string& arguments) {
        return RunCommand(std::string(VYKD_PATH) + " " + arguments + " -c " + mDir + "/vykd.conf");
    }
    std::vector<std::string> Start() {
        CommandResult started = Vykd("start");
        // A function that returns a value can't use the ASSERT macros, so a failed start is
        // recorded here and callers notice it by the number of addresses.
        EXPECT_EQ(started.exitCode, 0) << started.output;
        std::vector<std::string> addresses;
        std::ifstream ports(mDir + "/vykd.ports");
        std::string service, address;
        while (ports >> service >> address) {
            EXPECT_EQ(service, "auth");
            addresses.push_back(address);
        }
        return addresses;
    }
    std::string mDir;
};

TEST_P(DaemonLoginEndToEnd, AnAccountAddedWithTheCommandsLogsIn) {
    CommandResult init = Vykd("init");
    ASSERT_EQ(init.exitCode, 0) << init.output;
    for (const char* key : {"verifier.key", "auth.key", "dbproxy.key"}) {
        struct stat info {};
        ASSERT_EQ(stat((mDir + "/keys/" + key).c_str(), &info), 0) << key;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
    }
    const std::string authKey = ReadText(mDir + "/keys/auth.key");
    CommandResult again = Vykd("init");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("--force"), std::string::npos) << again.output;
    EXPECT_EQ(ReadText(mDir + "/keys/auth.key"), authKey) << "init without --force replaced a key";

    CommandResult added =
        Vykd("account add tester --community KADREL4 --password-fd 3 3<" + mDir + "/password.txt");
    ASSERT_EQ(added.exitCode, 0) << added.output;
    CommandResult duplicate =
        Vykd("account add TESTER --password-fd 3 3<" + mDir + "/password.txt");
    EXPECT_EQ(duplicate.exitCode, 1) << duplicate.output;
    CommandResult listed = Vykd("account list");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.output.find("tester"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("KADREL4"), std::string::npos) << listed.output;
    EXPECT_EQ(Vykd("account add --password-fd 3 3<" + mDir + "/password.txt").exitCode, 2);

    std::filesystem::copy_file(mDir + "/keys/_vykkver.pub", VerifierKey::kFileName,
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> addresses = Start();
    ASSERT_EQ(addresses.size(), 2u);
    AuthContextPtr context = MakeContext({addresses[0], addresses[1]});
    context->SetUserName(u"tester");
    context->SetPassword(u"s3cret p\u00e4ss");
    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_TRUE(context->GetPeerData()->IsValid());
    context->SetPassword(u"wrong");
    EXPECT_EQ(Login(context), WS_AuthServ_BadPassword);

    // A new password takes effect at once, the daemon running.
    std::ofstream(mDir + "/new.txt") << "another\n";
    ASSERT_EQ(Vykd("account passwd tester --password-fd 3 3<" + mDir + "/new.txt").exitCode, 0);
    context->SetPassword(u"another");
    EXPECT_EQ(Login(context), WS_Success);
    ASSERT_EQ(Vykd("account remove tester").exitCode, 0);
    EXPECT_EQ(Login(context), WS_AuthServ_UserNotFound);
    EXPECT_EQ(Vykd("account remove tester").exitCode, 1);

    EXPECT_EQ(Vykd("stop").exitCode, 0);
    // Neither the password nor the user name is kept in the clear or logged.
    std::string database = ReadText(mDir + "/vykd.db") + ReadText(mDir + "/vykd.db-wal");
    EXPECT_EQ(database.find("s3cret"), std::string::npos);
    std::string log = ReadText(mDir + "/vykd.log");
    EXPECT_NE(log.find("login WS_Success"), std::string::npos) << log;
    for (const char* secret : {"tester", "s3cret", "another", "wrong"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    }
}

TEST_P(DaemonLoginEndToEnd, RefusesToStartWithAPrivateKeyOthersCanRead) {
    ASSERT_EQ(Vykd("init").exitCode, 0);
    // Mode 0644 lets group and others read the key. Both ways of starting must refuse it, naming
    // the file and the command that mends it.
    ASSERT_EQ(chmod((mDir + "/keys/auth.key").c_str(), 0644), 0);
    for (const char* command : {"start", "run"}) {
        CommandResult refused = Vykd(command);
        EXPECT_EQ(refused.exitCode, 1) << command;
        EXPECT_NE(refused.output.find("auth.key"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("chmod 600"), std::string::npos) << refused.output;
    }
    // Forced, init writes fresh keys with the right mode, and the daemon starts.
    ASSERT_EQ(Vykd("init --force").exitCode, 0);
    EXPECT_EQ(Start().size(), 2u);
}

TEST_P(DaemonLoginEndToEnd, CommandsNameWhatIsWrong) {
    struct Case {
        const char* arguments;
        int exitCode;
        const char* text;
    } cases[] = {
        // Usage faults exit 2, the command's refusals 1.
        {"account", 2, "subcommand"},
        {"account rename tester", 2, "rename"},
        {"account add", 2, "arguments"},
        {"account add x --password-fd abc", 2, "abc"},
        {"init extra", 2, "extra"},
        {"account add x --password secret", 2, "--password"},
        {"account add x y z", 2, "unexpected argument 'y'"},
        {"account remove nobody", 1, "nobody"},
    };
    for (const Case& c : cases) {
        CommandResult result = Vykd(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.text), std::string::npos) << c.arguments << "\n"
                                                                 << result.output;
    }
}

// The operator's path: a fresh daemon, an account added with vykd, a login with vyk.
TEST(DaemonLoginWithVyk, AnAccountAddedWithVykdLogsInWithVyk) {
    char pattern[] = "/tmp/vykd-vyk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/vykd.conf") << kConfig;
    std::ofstream(dir + "/password.txt") << kPassword << "\n";
    std::ofstream(dir + "/wrong.txt") << "wrong\n";
    ASSERT_EQ(RunCommand(std::string(VYKD_PATH) + " init -c " + dir + "/vykd.conf").exitCode, 0);
    // This command line is built by hand, with the redirection after the configuration option.
    ASSERT_EQ(RunCommand(std::string(VYKD_PATH) + " account add tester --password-fd 3 -c " + dir +
                         "/vykd.conf 3<" + dir + "/password.txt")
                  .exitCode,
              0);
    ASSERT_EQ(RunCommand(std::string(VYKD_PATH) + " start -c " + dir + "/vykd.conf").exitCode, 0);
    std::ifstream ports(dir + "/vykd.ports");
    std::string service, address;
    // One address is enough here, so the second listener's line is left unread.
    ports >> service >> address;
    // vyk reads the verifier key from its working directory, as every client does.
    std::filesystem::copy_file(dir + "/keys/_vykkver.pub", dir + "/_vykkver.pub");
    // The change of directory lets vyk find the key copied above. VYK_PATH must therefore also
    // resolve from that directory, and the password files are given with their full path.
    const std::string login =
        "cd " + dir + " && " + VYK_PATH + " login --server " + address + " --user tester";
    CommandResult ok = RunCommand(login + " --password-fd 3 3<" + dir + "/password.txt");
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_NE(ok.output.find("WS_Success"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("tester"), std::string::npos) << ok.output;
    CommandResult refused = RunCommand(login + " --password-fd 3 3<" + dir + "/wrong.txt");
    // A refused login gives exit code 1 and names the status, so a script can tell it from the 0
    // of a success.
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("WS_AuthServ_BadPassword"), std::string::npos) << refused.output;
    RunCommand(std::string(VYKD_PATH) + " stop -c " + dir + "/vykd.conf");
    std::filesystem::remove_all(dir);
}

// A daemon attacked by one loopback address (127.0.0.2) while the library logs in from
// another (127.0.0.1). One run mode is enough: the daemon's side is what is tested.
class DaemonLoginHardening : public DaemonLoginEndToEnd {
protected:
    void SetUp() override {
        DaemonLoginEndToEnd::SetUp();
        ASSERT_EQ(Vykd("init").exitCode, 0);
        std::filesystem::copy_file(mDir + "/keys/_vykkver.pub", VerifierKey::kFileName,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The password cost and other settings of [auth], the last section.
    void Configure(const std::string& settings) {
        const std::string config = kConfig;
        std::ofstream(mDir + "/vykd.conf")
            << config.substr(0, config.find("# The least argon2id cost")) << "workers = 2\n"
            << settings;
    }
    void AddAccount(const std::string& name) {
        CommandResult added =
            Vykd("account add " + name + " --community KADREL4 --password-fd 3 3<" + mDir +
                 "/password.txt");
        ASSERT_EQ(added.exitCode, 0) << added.output;
    }
    AuthContextPtr Context(const std::string& address, const std::u16string& user,
                           const std::u16string& password) {
        AuthContextPtr context = MakeContext({address});
        context->SetUserName(user);
        context->SetPassword(password);
        return context;
    }
    size_t LogCount(const std::string& text) {
        const std::string log = ReadText(mDir + "/vykd.log");
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
};

const std::u16string kRightPassword = u"s3cret p\u00e4ss";

TEST_P(DaemonLoginHardening, AbandonedLoginsAreNotCheckedAndOthersStillLogInAtOnce) {
    // A password check of some tens of milliseconds, so that checking 200 abandoned
    // logins on the two workers would take seconds. The throttle is off: the guesses would close
    // the account for its owner too, which another test covers.
    Configure("password_operations = 1\npassword_memory_bytes = 67108864\n"
              "throttle_account_failures = 0\nthrottle_address_failures = 0\n");
    AddAccount("tester");
    std::vector<std::string> addresses = Start();
    ASSERT_EQ(addresses.size(), 2u);
    SmartPtr<AuthPubKeyBlock> block = rawlogin::FetchKeyBlock(addresses[0]);
    ASSERT_FALSE(block.IsNull());
    const rawlogin::Bytes guess = rawlogin::LoginRequest(*block, u"tester", u"wrong");
    constexpr int kAbandoned = 200;
    int sent = 0;
    for (int i = 0; i < kAbandoned; ++i) {
        sent += rawlogin::Abandon(addresses[0], guess, "127.0.0.2") ? 1 : 0;
    }
    ASSERT_EQ(sent, kAbandoned);
    // Just after the burst, a real login from another address.
    AuthContextPtr context = Context(addresses[0], u"tester", kRightPassword);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Login(context), WS_Success);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Loose: a few password checks at most are ahead of it, even on a loaded machine.
    EXPECT_LT(seconds, 2.0) << "the login waited for the abandoned ones";
    // The flood's excess was answered at once, not queued.
    EXPECT_GT(LogCount("127.0.0.2:"), 0u);
}

TEST_P(DaemonLoginHardening, FailedLoginsAreThrottledAcrossARestartAndOnlyForAWhile) {
    Configure("password_operations = 1\npassword_memory_bytes = 8192\n"
              "throttle_account_failures = 3\nthrottle_address_failures = 7\n"
              "throttle_window_s = 4\n");
    AddAccount("tester");
    AddAccount("other");
    std::vector<std::string> addresses = Start();
    ASSERT_EQ(addresses.size(), 2u);
    // The account's owner logs in once on a machine of its own (its own login key store).
    AuthContextPtr owner = Context(addresses[0], u"tester", kRightPassword);
    owner->SetKeyStorePath(mDir + "/owner.ks");
    ASSERT_EQ(Login(owner), WS_Success);
    const auto firstFailure = std::chrono::steady_clock::now();
    AuthContextPtr wrong = Context(addresses[0], u"tester", u"wrong");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Login(wrong), WS_AuthServ_BadPassword) << i;
    }
    // The right password no longer gets a check, on either listener, nor after a restart.
    AuthContextPtr right = Context(addresses[1], u"tester", kRightPassword);
    EXPECT_EQ(Login(right), WS_AuthServ_FailureStart);
    ASSERT_EQ(Vykd("stop").exitCode, 0);
    addresses = Start();
    ASSERT_EQ(addresses.size(), 2u);
    right = Context(addresses[0], u"tester", kRightPassword);
    EXPECT_EQ(Login(right), WS_AuthServ_FailureStart);
    // The owner's client holds a login key of the account: the guesses do not keep it out.
    owner = Context(addresses[1], u"tester", kRightPassword);
    owner->SetKeyStorePath(mDir + "/owner.ks");
    EXPECT_EQ(Login(owner), WS_Success);
    // Another account is not held by the first one's failures...
    AuthContextPtr other = Context(addresses[0], u"other", u"wrong");
    EXPECT_EQ(Login(other), WS_AuthServ_BadPassword);
    EXPECT_EQ(Login(other), WS_AuthServ_BadPassword);
    // ...but this address has had its seven failures (the refused attempts at a closed
    // account count too): every account is refused from it, while another address still
    // gets its check.
    other->SetPassword(kRightPassword);
    EXPECT_EQ(Login(other), WS_AuthServ_FailureStart);
    SmartPtr<AuthPubKeyBlock> block = rawlogin::FetchKeyBlock(addresses[0]);
    ASSERT_FALSE(block.IsNull());
    EXPECT_EQ(rawlogin::Attempt(addresses[0],
                                rawlogin::LoginRequest(*block, u"other", kRightPassword),
                                "127.0.0.2"),
              rawlogin::kChallenged);
    EXPECT_EQ(LogCount("too many failed logins"), 3u);
    // Once the window of the first failure has passed, the account's owner is back.
    std::this_thread::sleep_until(firstFailure + std::chrono::milliseconds(4200));
    EXPECT_EQ(Login(right), WS_Success);
}

TEST_P(DaemonLoginHardening, ALoginRehashesAPasswordWhenTheCostWasRaised) {
    Configure("password_operations = 1\npassword_memory_bytes = 8192\n");
    AddAccount("tester");
    auto storedHash = [&] {
        vykd::SqliteStorage storage;
        std::string error;
        vykd::Account account;
        EXPECT_TRUE(storage.Open(mDir + "/vykd.db", error)) << error;
        EXPECT_EQ(storage.FindAccount("tester", account, error), vykd::Storage::Result::Ok);
        return account.passwordHash;
    };
    EXPECT_NE(storedHash().find("$m=8,t=1,"), std::string::npos) << storedHash();
    Configure("password_operations = 2\npassword_memory_bytes = 65536\n");
    std::vector<std::string> addresses = Start();
    ASSERT_EQ(addresses.size(), 2u);
    AuthContextPtr wrong = Context(addresses[0], u"tester", u"wrong");
    EXPECT_EQ(Login(wrong), WS_AuthServ_BadPassword);
    EXPECT_NE(storedHash().find("$m=8,t=1,"), std::string::npos) << "rehashed without the password";
    AuthContextPtr context = Context(addresses[0], u"tester", kRightPassword);
    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_NE(storedHash().find("$m=64,t=2,"), std::string::npos) << storedHash();
    // The new hash checks the same password, and is not made again.
    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_EQ(LogCount("password rehashed"), 1u);
}

TEST_P(DaemonLoginHardening, ALoginKeyAnsweredAtOneDaemonSparesTheChallengeAtAnother) {
    Configure("password_operations = 1\npassword_memory_bytes = 8192\n");
    AddAccount("tester");
    std::vector<std::string> first = Start();
    ASSERT_EQ(first.size(), 2u);
    // A second daemon on the same database and keys.
    const std::string second = mDir + "/second";
    std::filesystem::create_directories(second);
    std::ofstream(second + "/vykd.conf") << "[daemon]\nports_file = vykd.ports\n"
                                            "log_file = vykd.log\n[keys]\nfolder = ../keys\n"
                                            "[storage]\ndatabase = ../vykd.db\n"
                                            "[auth]\nlisten = 127.0.0.1:0\n";
    CommandResult started =
        RunCommand(std::string(VYKD_PATH) + " start -c " + second + "/vykd.conf");
    ASSERT_EQ(started.exitCode, 0) << started.output;
    std::string service, address;
    std::ifstream(second + "/vykd.ports") >> service >> address;

    AuthContextPtr context = Context(first[0], u"tester", kRightPassword);
    ASSERT_EQ(Login(context), WS_Success);
    EXPECT_EQ(LogCount("login challenged"), 1u);
    // The client (its login key store) moves to the second daemon: the key is known there.
    AuthContextPtr failover = Context(address, u"tester", kRightPassword);
    EXPECT_EQ(Login(failover), WS_Success);
    RunCommand(std::string(VYKD_PATH) + " stop -c " + second + "/vykd.conf");
    const std::string log = ReadText(second + "/vykd.log");
    EXPECT_NE(log.find("login WS_Success"), std::string::npos) << log;
    EXPECT_EQ(log.find("login challenged"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Blocking, DaemonLoginHardening, ::testing::Values(RunMode::Blocking),
                         RunModeName);

// The daemon is a separate process: one run mode of the client is enough for the
// commands, and every mode logs in.
INSTANTIATE_TEST_SUITE_P(Modes, DaemonLoginEndToEnd,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);

} // namespace
