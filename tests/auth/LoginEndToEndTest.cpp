// Logins against the real daemon process: a freshly initialised key folder, an account
// added with "vykd account add", and both the library in this process and the vyk
// command-line client as clients.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "tests/auth/LoginTestSupport.h"
#include "tests/support/Commands.h"
#include "tests/support/FreedMemoryWatch.h"
#include "tests/support/ProcessMemory.h"

using namespace VYKAPI;

namespace {

using VYKAPI::test::CommandResult;
using VYKAPI::test::RunCommand;

// Cheap password hashing: the tests do not need argon2id's real cost.
const char* kConfig = R"([daemon]
ports_file = vykd.ports
log_file = vykd.log
pid_file = vykd.pid

[storage]
database = vykd.db

[keys]
folder = keys

[auth]
listen = 127.0.0.1:0
listen = 127.0.0.1:0
password_operations = 1
password_memory_bytes = 8192
workers = 2
certificate_lifetime_s = 3600
)";

const char* kPassword = "c0rrect h\xc3\xb6rse";

// Initialises a daemon in its own folder, adds one account and serves in the
// foreground in a child process until the test ends.
class DaemonProcess {
public:
    // The steps depend on their order: configuration and password files first, then init, the
    // account, and last the serving child. ASSERT macros cannot be used in a constructor, so the
    // results of init and account add are kept and checked in SetUp.
    DaemonProcess() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vyk-login-e2e-XXXXXX";
        mDir = mkdtemp(pattern);
        std::ofstream(mDir + "/vykd.conf") << kConfig;
        std::ofstream(mDir + "/password") << kPassword << "\n";
        mInit = Vykd("init");
        // The shell opens the password file as descriptor 3, so the password itself is not on the
        // command line. The space before "3<" matters: without it the 3 would become part of the
        // configuration path.
        mAdd = RunCommand(std::string(VYKD_PATH) + " account add alice --password-fd 3 -c " + mDir +
                          "/vykd.conf 3<" + mDir + "/password");
        mChild = fork();
        if (mChild == 0) {
            const std::string config = mDir + "/vykd.conf";
            execl(VYKD_PATH, VYKD_PATH, "run", "-c", config.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers the
            // child inherited from the test process, which would otherwise run or be flushed
            // twice.
            _exit(127);
        }
        // The ports file appears once every listener is open (a failure limit only).
        for (int i = 0; i < 1000 && Addresses().size() < 2; ++i) {
            // At most 1000 sleeps of 10 ms, so roughly 10 seconds. Running out raises no error
            // here; SetUp notices the missing addresses.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~DaemonProcess() {
        // A failed fork leaves -1, and kill(-1, ...) would signal every process this user may
        // signal.
        if (mChild > 0) {
            kill(mChild, SIGTERM);
            // Waiting reaps the child and makes sure the daemon has stopped using its folder
            // before that is removed.
            waitpid(mChild, nullptr, 0);
        }
        std::filesystem::remove_all(mDir);
    }
    CommandResult Vykd(const std::string& command) {
        return RunCommand(std::string(VYKD_PATH) + " " + command + " -c " + mDir + "/vykd.conf");
    }
    std::vector<std::string> Addresses() {
        std::ifstream ports(mDir + "/vykd.ports");
        std::vector<std::string> addresses;
        std::string service;
        std::string address;
        // Each entry is a service name and an address; the name is read only to step over it. A
        // missing file, or a name still without its address, adds nothing, so the constructor can
        // poll with this while the daemon starts.
        while (ports >> service >> address) {
            addresses.push_back(address);
        }
        return addresses;
    }
    std::string Log() {
        std::stringstream text;
        // The temporary stream lives until the end of this statement, long enough for the copy. A
        // missing or empty log gives an empty string.
        text << std::ifstream(mDir + "/vykd.log").rdbuf();
        return text.str();
    }
    size_t LogCount(const std::string& what) {
        const std::string log = Log();
        size_t count = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // is found twice in "aaa".
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
            ++count;
        }
        return count;
    }
    const std::string& Dir() const { return mDir; }
    pid_t Pid() const { return mChild; }
    CommandResult mInit;
    CommandResult mAdd;

private:
    std::string mDir;
    pid_t mChild = -1;
};

} // namespace

// A login that keeps the last bytes of the login request it sends (its encrypted part).
class RecordingGetCertOp : public GetCertOp {
public:
    static constexpr size_t kTailBytes = 24;
    using GetCertOp::GetCertOp;
    // The mode is sampled before and after the base class builds the request; only the call that
    // moves into kModeLoginSent is recorded. A request of 24 bytes or fewer leaves loginTail as it
    // was, and a later login request replaces the earlier tail.
    StatusCode GetNextRequest() override {
        const bool loginNext = GetMode() != kModeLoginSent;
        const StatusCode status = GetCertOp::GetNextRequest();
        if (loginNext && GetMode() == kModeLoginSent && mRequest->GetSize() > kTailBytes) {
            const uint8_t* end = mRequest->GetData() + mRequest->GetSize();
            loginTail.assign(reinterpret_cast<const char*>(end - kTailBytes), kTailBytes);
        }
        return status;
    }
    std::string loginTail;
};

// GoogleTest builds a new fixture for each test and mode, so every run starts with its own daemon,
// database and client folder, and no login key is left over from another test.
class LoginEndToEnd : public ::testing::TestWithParam<RunMode> {
protected:
    // A failed ASSERT here keeps the test body from running, and prints the command output or
    // daemon log that explains it.
    void SetUp() override {
        ASSERT_EQ(mDaemon.mInit.exitCode, 0) << mDaemon.mInit.output;
        ASSERT_EQ(mDaemon.mAdd.exitCode, 0) << mDaemon.mAdd.output;
        ASSERT_EQ(mDaemon.Addresses().size(), 2u) << mDaemon.Log();
        // The client's working directory holds the verifier key that init wrote.
        std::filesystem::copy_file(mDaemon.Dir() + "/keys/_vykkver.pub",
                                   mClient.Path() + "/_vykkver.pub");
    }

    // Runs the client inside its own folder, where it finds the verifier key and keeps its key
    // store. Calls within one test share that folder, so a second login sees what the first one
    // stored.
    CommandResult VykLogin(const std::string& user, const std::string& password) {
        std::ofstream(mClient.Path() + "/typed") << password << "\n";
        std::string command = "cd " + mClient.Path() + " && " + VYK_PATH + " login --in-order";
        for (const std::string& address : mDaemon.Addresses()) {
            command += " --server " + address;
        }
        // AsyncSimple adds no flag: it is what the client does when given neither --blocking nor
        // --select.
        if (GetParam() == RunMode::Blocking) {
            command += " --blocking";
        } else if (GetParam() == RunMode::AsyncEx) {
            command += " --select";
        }
        return RunCommand(command + " --user " + user + " --password-fd 3 3<typed");
    }

    DaemonProcess mDaemon;
    LoginDirectory mClient;
};

TEST_P(LoginEndToEnd, VykLoginShowsTheCertificateAndKeepsTheChallengeKey) {
    const CommandResult login = VykLogin("alice", kPassword);
    EXPECT_EQ(login.exitCode, 0) << login.output;
    // regex_match must cover the whole output, so an extra line fails the test. The remaining time
    // may be 3500 to 3699 seconds: with a lifetime of 3600, a slow run showing 3597 still matches.
    const std::regex shown(
        "status: WS_Success\n"
        "user id: 1\n"
        "user name: alice\n"
        "community: [0-9]+ \\(trust level [0-9]+\\)\n"
        "expires: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC \\(in 3[56][0-9]{2} s\\)\n");
    EXPECT_TRUE(std::regex_match(login.output, shown)) << login.output;

    // A fresh client is challenged once: its store holds that key, stamped with the
    // certificate's expiry plus 120 seconds, readable by its owner only.
    const std::string store = mClient.Path() + "/_vyklogin.ks";
    const logintest::Bytes bytes = LoginDirectory::Read(store);
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes[0], 1);
    // Bytes 1 to 4 hold the stamp, lowest byte first: 78 56 34 12 reads as 0x12345678. The top
    // byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a signed
    // 32-bit int.
    const int64_t stamp = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | int64_t{bytes[4]} << 24;
    const int64_t now = std::time(nullptr);
    // The clock is read after the login has finished, so the stamp can lie behind now + 3720 but
    // not ahead of it. The 30 seconds allow for a slow run.
    EXPECT_GE(stamp, now + 3600 + 120 - 30);
    EXPECT_LE(stamp, now + 3600 + 120);
    EXPECT_EQ(LoginDirectory::Mode(store), 0600u);

    // The next login presents the key and is not challenged again.
    const size_t challenges = mDaemon.LogCount("challenge");
    // The count serves as a baseline for the second login, so the test does not depend on how many
    // log lines one challenge produces.
    EXPECT_GE(challenges, 1u) << mDaemon.Log();
    EXPECT_EQ(VykLogin("alice", kPassword).exitCode, 0);
    EXPECT_EQ(mDaemon.LogCount("challenge"), challenges) << mDaemon.Log();
    // Neither the user name nor the password ever reaches the daemon's log.
    EXPECT_EQ(mDaemon.Log().find("alice"), std::string::npos);
    EXPECT_EQ(mDaemon.Log().find("h\xc3\xb6rse"), std::string::npos);
}

// Refused logins exit with 1 and print the status line alone, unlike usage errors, which exit with
// 2.
TEST_P(LoginEndToEnd, VykLoginReportsTheServersVerdict) {
    const CommandResult wrong = VykLogin("alice", "not the password");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.output, "status: WS_AuthServ_BadPassword\n");
    const CommandResult unknown = VykLogin("nobody", kPassword);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.output, "status: WS_AuthServ_UserNotFound\n");
}

TEST_P(LoginEndToEnd, TheLibraryFetchesTheKeyBlockOncePerContext) {
    std::unique_ptr<VYKAPICore> core = std::make_unique<VYKAPICore>(
        true, true, GetParam() == RunMode::AsyncEx, &VYKAPI::CreateSocketThread);
    core->Startup();
    std::filesystem::path old = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is switched only while the context
    // is created, when the verifier key file must be found, and restored right after. The reset
    // matters because each test's daemon has its own keys: a key cached by an earlier test would
    // not fit.
    std::filesystem::current_path(mClient.Path());
    VerifierKey::ResetForTesting();
    AuthContextPtr context = MakeRef<AuthContext>();
    std::filesystem::current_path(old);
    context->SetKeyStorePath(mClient.Path() + "/_vyklogin.ks");
    ServerContextPtr servers = MakeRef<ServerContext>(false);
    for (const std::string& address : mDaemon.Addresses()) {
        servers->AddAddress(NetAddress(address));
    }
    context->SetServers(servers);
    context->SetUserName(u"alice");
    context->SetPassword(u"c0rrect h\u00f6rse");
    context->SetCommunity(u"VYK");

    // Gives all modes one form: run a login, return its status. The wait of 60 seconds is twice
    // the operation's own limit, so a timeout is normally reported as a status first. EXPECT is
    // used because ASSERT cannot appear in a lambda that returns a value.
    auto login = [&] {
        if (GetParam() == RunMode::Blocking) {
            return context->GetCertificateBlocking(30000);
        }
        SmartPtr<LightGetCertOp> waiter = MakeRef<LightGetCertOp>();
        auto done = MakeRef<SignalCompletion>();
        waiter->SetCompletion(done);
        context->RefreshCertificate(waiter, 30000);
        EXPECT_TRUE(done->Wait(60000));
        return waiter->GetStatus();
    };
    ASSERT_EQ(login(), WS_Success) << mDaemon.Log();
    EXPECT_EQ(mDaemon.LogCount(" key block"), 1u);
    ASSERT_EQ(login(), WS_Success);
    EXPECT_EQ(mDaemon.LogCount(" key block"), 1u) << mDaemon.Log();
    EXPECT_TRUE(context->GetPeerData()->IsValid());
    EXPECT_EQ(context->GetPeerData()->GetCertificate()->GetUserId(), 1u);

    // The context now holds a changed password but keeps its key block: the refusal must come
    // without another fetch, so the count stays at 1.
    context->SetPassword(u"wrong");
    EXPECT_EQ(login(), WS_AuthServ_BadPassword);
    EXPECT_EQ(mDaemon.LogCount(" key block"), 1u);
    // The context is let go before the core it ran on.
    context = nullptr;
    core.reset();
}

// No copy of a password outlives its login: no block this process frees during logins
// (the request built, the context let go) still holds it, and after a successful and a
// refused login the daemon's memory holds neither password anywhere.
TEST_P(LoginEndToEnd, NoCopyOfThePasswordOutlivesTheLogin) {
    std::unique_ptr<VYKAPICore> core = std::make_unique<VYKAPICore>(
        true, true, GetParam() == RunMode::AsyncEx, &VYKAPI::CreateSocketThread);
    core->Startup();
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(mClient.Path());
    VerifierKey::ResetForTesting();
    AuthContextPtr context = MakeRef<AuthContext>();
    std::filesystem::current_path(old);
    context->SetKeyStorePath(mClient.Path() + "/_vyklogin.ks");
    ServerContextPtr servers = MakeRef<ServerContext>(false);
    for (const std::string& address : mDaemon.Addresses()) {
        servers->AddAddress(NetAddress(address));
    }
    context->SetServers(servers);
    context->SetUserName(u"alice");
    context->SetPassword(u"c0rrect h\u00f6rse");
    context->SetCommunity(u"VYK");
    // The library holds the password as UTF-16, so the needles are in that form. Splitting at the
    // space lets either word count by itself when the rest of a block has been overwritten.
    const std::vector<std::string> freedNeedles = {VYKAPI::test::Utf16Bytes(u"c0rrect"),
                                                   VYKAPI::test::Utf16Bytes(u"h\u00f6rse")};
    std::string sentTail;
    {
        // Watching starts after the password is set and spans the logins and the teardown. The
        // needles are declared outside this block, so their own buffers are freed only after the
        // watch has ended.
        VYKAPI::test::FreedMemoryWatch watch(freedNeedles);
        // The second login carries the login key of the first: a longer request.
        for (int i = 0; i < 2; ++i) {
            if (GetParam() == RunMode::Blocking) {
                ASSERT_EQ(context->GetCertificateBlocking(30000), WS_Success) << mDaemon.Log();
            } else {
                SmartPtr<LightGetCertOp> waiter = MakeRef<LightGetCertOp>();
                auto done = MakeRef<SignalCompletion>();
                waiter->SetCompletion(done);
                context->RefreshCertificate(waiter, 30000);
                ASSERT_TRUE(done->Wait(60000));
                ASSERT_EQ(waiter->GetStatus(), WS_Success) << mDaemon.Log();
            }
        }
        // One more, keeping the end of the login request it sent: encrypted, but the daemon
        // holds the key that opens it.
        SmartPtr<RecordingGetCertOp> recorded = MakeRef<RecordingGetCertOp>(context.get());
        recorded->RunBlock(30000);
        ASSERT_EQ(recorded->GetStatus(), WS_Success) << mDaemon.Log();
        ASSERT_EQ(recorded->loginTail.size(), RecordingGetCertOp::kTailBytes);
        // Copied out because the operation is released on the next line, before the context it was
        // given as a plain pointer.
        sentTail = recorded->loginTail;
        recorded = nullptr;
        context = nullptr;
        core.reset();
        // Read only after the context and core are gone, so that blocks freed while they are torn
        // down are checked too.
        EXPECT_EQ(watch.Hits(), 0) << watch.FirstHit();
    }

    const char* kWrong = "n0t the pa55word";
    // The refused login runs in a separate vyk process, and comes before the scan so that the
    // daemon has handled both passwords by then.
    EXPECT_EQ(VykLogin("alice", kWrong).exitCode, 1);
    // The tail of each: a freed block's first bytes may have been reused by the allocator.
    const std::vector<std::string> needles = {VYKAPI::test::Utf16Bytes(u"h\u00f6rse"),
                                              "h\xc3\xb6rse", VYKAPI::test::Utf16Bytes(u"pa55word"),
                                              "pa55word", sentTail};
    std::vector<std::string> found;
    std::string error;
    if (!VYKAPI::test::FindInProcessMemory(mDaemon.Pid(), needles, found, error)) {
        // The daemon's memory could not be read, so there is nothing to judge. The return is
        // needed because a helper function cannot end the test that called it.
        VYKAPI::test::SkipOutsideCi(error);
        return;
    }
    // GoogleTest evaluates the streamed message only on failure, so found[0] is not touched when
    // the list is empty.
    EXPECT_TRUE(found.empty()) << found.size() << " copies, the first: " << found[0];
}

// Needs no daemon. The cases are, in order: no server, no user, a malformed address, a password
// given as an argument, a timeout that is no number, and an unknown option. Input comes from
// /dev/null, so a client that did try to read a password would meet end of file instead of
// waiting.
TEST(LoginCommandLine, UsageErrorsExitWithTwo) {
    for (const std::string& arguments :
         {std::string("--user alice"), std::string("--server 127.0.0.1:1"),
          std::string("--server nowhere --user alice --password-fd 0"),
          std::string("--server 127.0.0.1:1 --user alice --password secret"),
          std::string("--server 127.0.0.1:1 --user alice --timeout soon"),
          std::string("--server 127.0.0.1:1 --user alice --bogus")}) {
        const CommandResult result =
            RunCommand(std::string(VYK_PATH) + " login " + arguments + " </dev/null");
        EXPECT_EQ(result.exitCode, 2) << arguments << "\n" << result.output;
        EXPECT_NE(result.output.find("vyk login: "), std::string::npos) << result.output;
    }
    const CommandResult help = RunCommand(std::string(VYK_PATH) + " login --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--password-fd N"), std::string::npos);
}

// Runs each of the four LoginEndToEnd tests in three modes, twelve runs in all; RunModeName
// supplies the suffix that tells them apart.
INSTANTIATE_TEST_SUITE_P(Modes, LoginEndToEnd,
                         ::testing::Values(RunMode::Blocking, RunMode::AsyncSimple,
                                           RunMode::AsyncEx),
                         RunModeName);
