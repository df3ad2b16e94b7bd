// The whole transfer against the real daemon process on loopback: vyk transfer as a
// user runs it, and the library's requests for what the command line cannot show
// (certificate renewals, a daemon killed between the fetch and the copy).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "servers/keys/CertificateIssuer.h"
#include "servers/keys/KeyFolder.h"
#include "servers/storage/SqliteStorage.h"
#include "tests/support/Commands.h"

using namespace VYKAPI;
using Bytes = std::vector<uint8_t>;

namespace {

using VYKAPI::test::CommandResult;
// Through bash: the commands use its redirections of numbered descriptors.
CommandResult RunCommand(const std::string& command) {
    // The command is wrapped in single quotes, so neither it nor a path inside it may contain one.
    return VYKAPI::test::RunCommand("bash -c '" + command + "'");
}
using VYKAPI::test::FreePort;

// Holds a zero byte and bytes above 0x7F, so handling it anywhere as text or as a C string would
// change it and fail the comparisons.
const Bytes kOldRecord = {'K', '4', 0x00, 0x01, 0xFE, 0xFF, 0x10, 0x20, 0x30, 0x7F};
constexpr const char* kPassword = "grid start";
// The daemon forgets an idle session after this long (its default is five minutes).
constexpr int kSessionIdleMs = 400;

// Compared with the whole output, so wording, spelling and blank lines must match what vyk prints
// to the byte.
std::string ExpectedSuccessLog() {
    return "Querying server locations... WS_Success\n\n"
           "Verifying account data... WS_Success\n\n"
           "Retrieving KADREL4 ratings data... WS_Success\n\n"
           "Copying data to QT7700 database... WS_Success\n\n"
           " ****************************** \n\n"
           "Your KADREL4 ratings have been successfully transfered!\n";
}

// One daemon in a folder of its own: directory, authentication and two proxies.
class DaemonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per case: a parameterised case's name holds a '/'.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        mDir = std::filesystem::temp_directory_path() /
               ("vyk-transfer-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        WriteConfig();
        CommandResult init = Vykd("init");
        ASSERT_EQ(init.exitCode, 0) << init.output;
        std::ofstream(mDir / "password") << kPassword << "\n";
        CommandResult added =
            Vykd("account add racer --community VYK --password-fd 3", "3<" + Path("password"));
        ASSERT_EQ(added.exitCode, 0) << added.output;
        {
            vykd::SqliteStorage storage;
            std::string error;
            ASSERT_TRUE(storage.Open(Path("vykd.db"), error)) << error;
            vykd::Account account;
            ASSERT_EQ(storage.FindAccount("racer", account, error), vykd::Storage::Result::Ok);
            mUserId = account.userId;
            ASSERT_EQ(storage.SetKadrel4Record(mUserId, kOldRecord, error),
                      vykd::Storage::Result::Ok)
                << error;
        }
        // The clients (vyk and the library here) take the daemon's verifier key from
        // their working directory.
        std::filesystem::copy_file(mDir / "keys" / "_vykkver.pub", mDir / "_vykkver.pub");
        mOldCwd = std::filesystem::current_path();
        std::filesystem::current_path(mDir);
        StartDaemon();
    }

    void TearDown() override {
        // The daemon has to be gone before its folder is removed. If a test has already stopped
        // it, this call does nothing.
        StopDaemon(SIGTERM);
        std::filesystem::current_path(mOldCwd);
        // After a failure the folder stays, with the configuration and the database of that run.
        if (!HasFailure()) {
            std::filesystem::remove_all(mDir);
        }
    }

    static std::string Local(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
    std::string Path(const char* name) const { return (mDir / name).string(); }

    CommandResult Vykd(const std::string& arguments, const std::string& redirect = "") {
        // The redirection goes last, after the options, and is applied by the bash that RunCommand
        // starts.
        return RunCommand(std::string(VYKD_PATH) + " " + arguments + " -c " + Path("vykd.conf") +
                          " " + redirect);
    }

    CommandResult Transfer(const std::string& options = "") {
        return RunCommand(std::string(VYK_PATH) + " transfer --server " + Local(mDirectoryPort) +
                          " --user racer --password-fd 3 " + options + " 3<" + Path("password"));
    }

    // Ports are picked before the daemon binds them, so another process may take one in
    // between: the daemon then refuses to start, and StartDaemon picks new ones.
    void WriteConfig() {
        mDirectoryPort = FreePort();
        mAuthPort = FreePort();
        mUserIdPort = FreePort();
        mRankingsPort = FreePort();
        std::ofstream config(mDir / "vykd.conf", std::ios::trunc);
        config << "[daemon]\nlog_file = vykd.log\nports_file = vykd.ports\npid_file = vykd.pid\n"
               << "[storage]\ndatabase = vykd.db\n[keys]\nfolder = keys\n"
               // The cheapest password hashing: these tests are not about its cost.
               << "[auth]\nlisten = " << Local(mAuthPort)
               << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
               << "[dbproxy]\nlisten = " << Local(mUserIdPort) << "\nlisten = "
               << Local(mRankingsPort)
               // Sessions forgotten after a short idle time, so that the notice is sent.
               << "\nsession_idle_ms = " << kSessionIdleMs
               << "\n[directory]\nlisten = " << Local(mDirectoryPort) << "\n"
               << "[service /QT7700/UserID Server]\naddress = " << Local(mUserIdPort)
               << "\ndisplay = UserID Server\n"
               << "[service /QT7700/Rankings Server]\naddress = " << Local(mRankingsPort)
               << "\ndisplay = Rankings Server\n"
               << "[service /HelixServers/Auth/AuthServer]\naddress = " << Local(mAuthPort)
               << "\ndisplay = AuthServer\n";
        // Closes the file so that its whole text is written before a vykd process opens it.
        config.close();
    }

    // The daemon in the foreground of a child process, so that it can also be killed.
    void StartDaemon() {
        // The first attempt keeps the ports already in the configuration, so a restart within a
        // test normally comes back at the same addresses. Later attempts change the port members,
        // and a request built before then still holds the old port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) {
                WriteConfig();
            }
            if (TryStartDaemon()) {
                return;
            }
        }
        // FAIL leaves this function only; the caller goes on with its next statement.
        FAIL() << "the daemon did not start";
    }

    // False when the daemon ended before it was listening (a port taken meanwhile).
    bool TryStartDaemon() {
        // A ports file left by an earlier run would end the wait below at once, before the new
        // daemon is listening.
        std::filesystem::remove(mDir / "vykd.ports");
        mDaemon = fork();
        if (mDaemon == 0) {
            freopen("/dev/null", "w", stdout);
            execl(VYKD_PATH, VYKD_PATH, "run", "-c", Path("vykd.conf").c_str(), nullptr);
            // Reached only when execl fails. _exit skips the exit handlers and the buffered output
            // that the child inherited from the test process; 127 is the shell's code for a
            // command it cannot find.
            _exit(127);
        }
        // Listening once the ports file is written (a failure limit only).
        for (int i = 0; i < 1000 && !std::filesystem::exists(mDir / "vykd.ports"); ++i) {
            int status = 0;
            // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended.
            // That call also reaps the child, so mDaemon is reset and no later signal goes to a
            // pid that may belong to another process.
            if (waitpid(mDaemon, &status, WNOHANG) == mDaemon) {
                mDaemon = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!std::filesystem::exists(mDir / "vykd.ports")) {
            // A daemon that runs but never wrote its ports file is killed, so that it does not
            // hold on to ports and files during the next attempt.
            StopDaemon(SIGKILL);
            return false;
        }
        return true;
    }

    void StopDaemon(int signal) {
        // The guard matters: kill with a pid of -1 would signal every process the user may signal.
        // It also makes a second call harmless, as when a test kills the daemon and TearDown stops
        // it again.
        if (mDaemon > 0) {
            kill(mDaemon, signal);
            int status = 0;
            // Waits for the process to end, so its sockets and files are released when this
            // returns, and no zombie is left.
            waitpid(mDaemon, &status, 0);
            mDaemon = -1;
        }
    }

    vykd::RatingsState Ratings() {
        vykd::SqliteStorage storage;
        std::string error;
        vykd::RatingsState state;
        EXPECT_TRUE(storage.Open(Path("vykd.db"), error)) << error;
        EXPECT_EQ(storage.GetRatings(mUserId, state, error), vykd::Storage::Result::Ok) << error;
        return state;
    }

    std::filesystem::path mDir;
    std::filesystem::path mOldCwd;
    uint16_t mDirectoryPort = 0;
    uint16_t mAuthPort = 0;
    uint16_t mUserIdPort = 0;
    uint16_t mRankingsPort = 0;
    uint32_t mUserId = 0;
    pid_t mDaemon = -1;
};

class TransferEndToEnd : public DaemonFixture {};

TEST_F(TransferEndToEnd, CopiesOnceThenRefusesInBothRunModes) {
    CommandResult first = Transfer();
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(first.output, ExpectedSuccessLog());
    vykd::RatingsState after = Ratings();
    EXPECT_TRUE(after.transferred);
    EXPECT_EQ(after.qt7700, kOldRecord);

    // The record is there after the first run, so each further run has to get as far as the copy
    // and be refused, whichever way the client waits for its sockets.
    for (const char* mode : {"--blocking", "--select"}) {
        CommandResult again = Transfer(mode);
        EXPECT_EQ(again.exitCode, 1) << again.output;
        EXPECT_NE(again.output.find("Copying data to QT7700 database... "
                                    "WS_DBProxyServ_DataAlreadyExists\n\n    "),
                  std::string::npos)
            << again.output;
        // The daemon's text, then the utility's failure text.
        EXPECT_NE(again.output.find("already"), std::string::npos) << again.output;
        EXPECT_NE(again.output.find(" ****************************** \n\n    Norvan was unable to "
                                    "copy your account information to the QT7700 database.\n"),
                  std::string::npos)
            << again.output;
        EXPECT_EQ(Ratings().qt7700, kOldRecord) << "the stored record is unchanged";
        // An unchanged time shows that the refused run did not write the same record a second
        // time, which comparing the bytes alone could not tell.
        EXPECT_EQ(Ratings().transferredAt, after.transferredAt);
    }
}

TEST_F(TransferEndToEnd, AWrongPasswordFailsTheLoginStep) {
    // A separate file, so the right password that SetUp wrote stays as it is.
    std::ofstream(mDir / "wrong") << "not it\n";
    CommandResult result =
        RunCommand(std::string(VYK_PATH) + " transfer --server " + Local(mDirectoryPort) +
                   " --user racer --password-fd 3 3<" + Path("wrong"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Verifying account data... WS_AuthServ_BadPassword\n\n"
                                 " ****************************** \n\n    Norvan was unable to "
                                 "validate your account information."),
              std::string::npos)
        << result.output;
    // The run ended at the login, so the copy must not have been marked as done.
    EXPECT_FALSE(Ratings().transferred);
}

TEST_F(TransferEndToEnd, SixteenConcurrentTransfersOneSuccess) {
    std::vector<std::future<CommandResult>> runs;
    for (int i = 0; i < 16; ++i) {
        // Each thread starts a vyk process of its own, eight with --blocking and eight without.
        // The threads share the fixture but only read its port and folder, so they need no lock.
        runs.push_back(std::async(std::launch::async,
                                  [this, i] { return Transfer(i % 2 ? "--blocking" : ""); }));
    }
    int successes = 0;
    int refused = 0;
    std::string otherFailures;
    for (auto& run : runs) {
        CommandResult result = run.get();
        if (result.exitCode == 0) {
            // Sorts the runs into three groups: copied, refused because the record exists, and
            // failed earlier. The last group is allowed, but its output must not report a
            // successful copy.
            ++successes;
        } else if (result.output.find("WS_DBProxyServ_DataAlreadyExists") != std::string::npos) {
            ++refused;
        } else {
            // A busy daemon may turn a step away before the copy; it never copies twice.
            EXPECT_EQ(result.output.find("Copying data to QT7700 database... WS_Success"),
                      std::string::npos)
                << result.output;
            otherFailures += result.output + "\n";
        }
    }
    // The central rule: however the sixteen runs interleave, exactly one may copy. Of the other
    // fifteen at least eight must be refused at the copy itself, which leaves room for up to seven
    // that fail earlier.
    EXPECT_EQ(successes, 1);
    EXPECT_GE(refused, 8) << "most runs reach the copy and are refused there:\n" << otherFailures;
    EXPECT_EQ(Ratings().qt7700, kOldRecord);
}

TEST_F(TransferEndToEnd, ProxyCallsFromTheCommandLine) {
    const std::string common = std::string(VYK_PATH) + " proxy --server " + Local(mUserIdPort) +
                               " --auth-server " + Local(mAuthPort) +
                               " --user racer --password-fd 3 --type 1005 ";
    const std::string password = " 3<" + Path("password");
    // Without --out the reply is printed as a hex dump, which must show the ten bytes of
    // kOldRecord.
    CommandResult hex = RunCommand(common + "--subtype 5" + password);
    EXPECT_EQ(hex.exitCode, 0) << hex.output;
    EXPECT_NE(hex.output.find("status: WS_Success\n"), std::string::npos) << hex.output;
    EXPECT_NE(hex.output.find("data: 10 bytes\n  000000  4b 34 00 01 fe ff 10 20 30 7f\n"),
              std::string::npos)
        << hex.output;

    // The same read with the other authentication type, in blocking mode and into a file, whose
    // bytes must equal the record exactly.
    CommandResult toFile = RunCommand(common + "--subtype 5 --auth-type 1 --blocking --out " +
                                      Path("record.bin") + password);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.output;
    std::ifstream written(Path("record.bin"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
              kOldRecord);

    // The copy with the record from standard input, then its refusal with the text.
    CommandResult copy =
        RunCommand("cat " + Path("record.bin") + " | " + VYK_PATH + " proxy --server " +
                   Local(mRankingsPort) + " --auth-server " + Local(mAuthPort) +
                   " --user racer --password-fd 3 --type 1005 --subtype 7 --data -" + password);
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    EXPECT_EQ(Ratings().qt7700, kOldRecord);
    // Sends the same record again, this time from a file. It is already stored, so the exit code
    // is 1 and the reply carries a text besides the status.
    CommandResult refused = RunCommand(
        std::string(VYK_PATH) + " proxy --server " + Local(mRankingsPort) + " --auth-server " +
        Local(mAuthPort) + " --user racer --password-fd 3 --type 1005 --subtype 7 --data " +
        Path("record.bin") + password);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("status: WS_DBProxyServ_DataAlreadyExists\ntext: "),
              std::string::npos)
        << refused.output;

    // A command line that must be rejected, and the part of it that the message has to name.
    struct Case {
        const char* arguments;
        const char* named;
    };
    // Usage errors exit with 2, apart from the 1 of an operation that ran and failed. 70000 is
    // rejected because it exceeds 65535, the largest 16-bit value; the third case gives a user but
    // no server to log in to.
    const Case usage[] = {
        {"proxy --type 1005 --subtype 5", "--server"},
        {"proxy --server 127.0.0.1:1 --type 70000 --subtype 5", "70000"},
        {"proxy --server 127.0.0.1:1 --type 1005 --subtype 5 --user x", "--auth-server"},
        {"proxy --server nowhere --type 1 --subtype 1 --auth-type 0", "nowhere"},
        {"proxy --server 127.0.0.1:1 --type 1 --subtype 1 --auth-type 0 --data /no/such",
         "/no/such"},
        {"transfer --user racer", "--server"},
        {"transfer --server 127.0.0.1:1 --bogus", "--bogus"},
    };
    for (const Case& c : usage) {
        CommandResult result = RunCommand(std::string(VYK_PATH) + " " + c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_NE(result.output.find(c.named), std::string::npos) << c.arguments << "\n"
                                                                  << result.output;
    }
}

// The library against the daemon: one core and one logged-in context per test.
class LibraryEndToEnd : public DaemonFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The daemon comes first, because StartDaemon may still change mAuthPort, which the context
    // takes as its address below.
    void SetUp() override {
        DaemonFixture::SetUp();
        mCore = std::make_unique<VYKAPICore>(true, true, false, &CreateSocketThread);
        mCore->Startup();
        mContext = new AuthContext();
        mContext->SetUserName(u"racer");
        mContext->SetPassword(u"grid start");
        mContext->SetCommunity(u"VYK");
        mContext->AddAddress(NetAddress(Local(mAuthPort)));
    }
    void TearDown() override {
        // Takes things down in the reverse order of SetUp: the context, then the core, then the
        // daemon they talked to.
        mContext = nullptr;
        mCore.reset();
        DaemonFixture::TearDown();
    }

    bool Blocking() const { return GetParam(); }

    // Runs an operation in the mode of the test parameter and returns its final status, so one
    // test body covers both the blocking and the asynchronous path.
    StatusCode Run(AsyncOp* op) {
        if (Blocking()) {
            op->RunBlock(60000);
            return op->GetStatus();
        }
        SmartPtr<SignalCompletion> done = MakeRef<SignalCompletion>();
        // The completion is attached before RunAsync, so an operation that ends at once is still
        // noticed. The wait of 90000 is longer than the 60000 given to the operation, which leaves
        // it time to end by its own limit first.
        op->SetCompletion(done);
        op->RunAsync(60000);
        EXPECT_TRUE(done->Wait(90000));
        op->SetCompletion(nullptr);
        return op->GetStatus();
    }

    // Builds a fresh request with a single server address, so there is no other server to fall
    // back on. The port chooses the proxy, and all requests of a test share the login held in
    // mContext.
    SmartPtr<DBProxyOp> Proxy(uint16_t port, uint16_t subType, int authType = 2) {
        ServerContextPtr servers = MakeRef<ServerContext>(false);
        servers->AddAddress(NetAddress(Local(port)));
        SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(servers);
        op->SetAuthContext(mContext);
        op->SetAuthType(authType);
        op->SetMessageType(DBProxyOp::kRatingsMessageType);
        op->SetSubType(subType);
        return op;
    }

    // Fetches a certificate for mContext. Reissued depends on it, as it starts from the context's
    // peer data.
    StatusCode Login() {
        SmartPtr<GetCertOp> login = MakeRef<GetCertOp>(mContext);
        return Run(login);
    }

    // Peer data with certificates of the logged-in key re-issued by the daemon's
    // authentication key, valid over the given times, and a clock offset.
    AuthPeerDataPtr Reissued(uint32_t issue, uint32_t expire, int32_t clockOffset) {
        AuthPeerDataPtr current = mContext->GetPeerData();
        const ByteBuffer& raw = *current->GetCertificate()->GetRaw();
        // First form: header (10 bytes), user id, community, trust, then the key.
        const uint8_t* bytes = raw.GetData();
        // The fields are little-endian and follow the 4-byte user id at offset 10: community at
        // 14, trust at 18, key length at 20, key from 22. Length bytes 04 01 would mean 0x0104 =
        // 260 bytes of key.
        const uint32_t community = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | bytes[17] << 24;
        const uint16_t trust = static_cast<uint16_t>(bytes[18] | bytes[19] << 8);
        const size_t keyLength = bytes[20] | bytes[21] << 8;
        const Bytes publicKey(bytes + 22, bytes + 22 + keyLength);
        vykd::KeyFolder keys;
        std::string error;
        // Signs with the daemon's own key from the test folder, so the daemon can object to
        // nothing but the times.
        EXPECT_TRUE(keys.LoadAuth(Path("keys"), error)) << error;
        vykd::CertificateIssuer::Validity validity{issue, expire};
        // Both certificate forms get the same user, key, community, trust and validity, so
        // whichever one a request uses behaves the same.
        const Bytes first = vykd::CertificateIssuer::Certificate(keys.AuthKey(), mUserId, community,
                                                                 trust, publicKey, validity);
        const Bytes second = vykd::CertificateIssuer::Certificate2(
            keys.AuthKey(), mUserId, publicKey, u"racer", {{community, trust}}, validity);
        SmartPtr<AuthCertificate> certificate =
            MakeRef<AuthCertificate>(first.data(), static_cast<uint32_t>(first.size()));
        SmartPtr<Auth2Certificate> certificate2 =
            MakeRef<Auth2Certificate>(second.data(), static_cast<uint32_t>(second.size()));
        EXPECT_TRUE(certificate->Unpack() && certificate2->Unpack());
        // The key block from the login has to accept the new certificate, since it is reused below
        // together with the private key.
        EXPECT_TRUE(current->VerifyWithKeyBlock(certificate));
        return new AuthPeerData(certificate, current->GetKeyBlock(), current->GetPrivateKey(),
                                clockOffset, certificate2);
    }

    std::unique_ptr<VYKAPICore> mCore;
    AuthContextPtr mContext;
};

TEST_P(LibraryEndToEnd, DaemonKilledBetweenFetchAndCopy) {
    ASSERT_EQ(Login(), WS_Success);
    SmartPtr<DBProxyOp> fetch = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType);
    ASSERT_EQ(Run(fetch), WS_Success);
    // An ASSERT, because the reply is sent on as request data by the three writes that follow.
    ASSERT_TRUE(fetch->GetReplyData());

    // SIGKILL cannot be caught, so the daemon gets no chance to finish or tidy up; the fetched
    // record now exists only in the client and in the database.
    StopDaemon(SIGKILL);
    SmartPtr<DBProxyOp> lost = Proxy(mRankingsPort, DBProxyOp::kWriteNewRatingsSubType);
    lost->SetRequestData(fetch->GetReplyData());
    EXPECT_NE(Run(lost), WS_Success) << "nobody listens";
    EXPECT_FALSE(Ratings().transferred);

    StartDaemon();
    // Built after StartDaemon, as mRankingsPort may have changed. The data is still the reply
    // fetched before the kill, so no second fetch is needed.
    SmartPtr<DBProxyOp> copy = Proxy(mRankingsPort, DBProxyOp::kWriteNewRatingsSubType);
    copy->SetRequestData(fetch->GetReplyData());
    EXPECT_EQ(Run(copy), WS_Success) << copy->GetReplyText();
    SmartPtr<DBProxyOp> again = Proxy(mRankingsPort, DBProxyOp::kWriteNewRatingsSubType);
    again->SetRequestData(fetch->GetReplyData());
    EXPECT_EQ(Run(again), WS_DBProxyServ_DataAlreadyExists);
    EXPECT_FALSE(again->GetReplyText().empty());
    EXPECT_EQ(Ratings().qt7700, kOldRecord);
}

TEST_P(LibraryEndToEnd, RefusedCertificateIsRenewedOnce) {
    ASSERT_EQ(Login(), WS_Success);
    // Expired on the daemon's clock, fresh on ours: the daemon answers -19.
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    // The offset sets the client's clock back two hours, to the moment of issue, so it sees 3600
    // seconds left, well over the 120 asked about below. For the daemon the certificate ended an
    // hour ago.
    AuthPeerDataPtr stale = Reissued(now - 7200, now - 3600, -7200);
    ASSERT_FALSE(stale->IsExpired(120));
    mContext->SetPeerData(stale);
    SmartPtr<DBProxyOp> fetch = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType);
    EXPECT_EQ(Run(fetch), WS_Success) << StatusToString(fetch->GetStatus());
    // Compares the objects, not their contents: a successful renewal puts new peer data into the
    // context.
    EXPECT_NE(mContext->GetPeerData().get(), stale.get()) << "a new certificate was fetched";
    ASSERT_TRUE(fetch->GetReplyData());
    EXPECT_EQ(Bytes(fetch->GetReplyData()->GetData(),
                    fetch->GetReplyData()->GetData() + fetch->GetReplyData()->GetSize()),
              kOldRecord);

    // Without a working login the refusal ends with the certificate failure.
    mContext->SetPeerData(Reissued(now - 7200, now - 3600, -7200));
    // The password is spoiled only now, after the first login, so the daemon refuses the stale
    // certificate and the renewal then fails too. The request reports the certificate failure as
    // its status and the cause as the detail.
    mContext->SetPassword(u"wrong");
    SmartPtr<DBProxyOp> refused = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType);
    EXPECT_EQ(Run(refused), WS_ServerReq_GetCertFailure);
    EXPECT_EQ(refused->GetCertFailureDetail(), WS_AuthServ_BadPassword);
}

TEST_P(LibraryEndToEnd, ACertificateAboutToExpireIsRenewedFirst) {
    ASSERT_EQ(Login(), WS_Success);
    // Valid for 20 more seconds: a login comes before the exchange.
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    AuthPeerDataPtr expiring = Reissued(now - 100, now + 20, 0);
    // Twenty seconds are left and the margin is thirty, so the certificate already counts as
    // expired although the daemon would still accept its times.
    ASSERT_TRUE(expiring->IsExpired(30));
    mContext->SetPeerData(expiring);
    SmartPtr<DBProxyOp> fetch = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    EXPECT_EQ(Run(fetch), WS_Success);
    AuthPeerDataPtr renewed = mContext->GetPeerData();
    EXPECT_NE(renewed.get(), expiring.get());
    EXPECT_FALSE(renewed->IsExpired(30));

    // Auth type 1 on: the next request reuses the cached session.
    SmartPtr<DBProxyOp> second = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    EXPECT_EQ(Run(second), WS_Success);
    // The same object as before shows that the second request needed no new login.
    EXPECT_EQ(mContext->GetPeerData().get(), renewed.get());
}

TEST_P(LibraryEndToEnd, CachedSessionForgottenByTheDaemonIsRenewedOnTheSameServer) {
    ASSERT_EQ(Login(), WS_Success);
    SmartPtr<DBProxyOp> first = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    ASSERT_EQ(Run(first), WS_Success);
    // Repeats the request while the session is fresh, to show that reuse works before the idle
    // time is allowed to run out.
    SmartPtr<DBProxyOp> reused = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    ASSERT_EQ(Run(reused), WS_Success);
    // Idle past the daemon's limit: the next request meets the session-expired notice,
    // authenticates afresh with the same (only) server and succeeds.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSessionIdleMs * 2));
    // The pause was 800 ms against a limit of 400, so the client still holds a session that the
    // daemon has dropped. The caller must see nothing of this but a normal success with the full
    // record.
    SmartPtr<DBProxyOp> renewed = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    EXPECT_EQ(Run(renewed), WS_Success) << StatusToString(renewed->GetStatus());
    ASSERT_TRUE(renewed->GetReplyData());
    EXPECT_EQ(renewed->GetReplyData()->GetSize(), kOldRecord.size());
}

TEST_P(LibraryEndToEnd, ForgedFramesNamingASessionDoNotKeepItAlive) {
    ASSERT_EQ(Login(), WS_Success);
    SmartPtr<DBProxyOp> first = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    ASSERT_EQ(Run(first), WS_Success);
    auto logText = [&] {
        std::stringstream text;
        text << std::ifstream(Path("vykd.log")).rdbuf();
        return text.str();
    };
    const std::string log = logText();
    const std::string marker = "auth type 1, session ";
    const size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << log;
    const uint16_t session = static_cast<uint16_t>(std::stoi(log.substr(at + marker.size())));
    // Someone without the session's key names it, again and again, past its idle limit:
    // frames that do not open must not count as its use.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionIdleMs * 3);
    while (std::chrono::steady_clock::now() < until) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(mUserIdPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const uint8_t forged[] = {15,
                                  0,
                                  0,
                                  0,
                                  12,
                                  static_cast<uint8_t>(session),
                                  static_cast<uint8_t>(session >> 8),
                                  1,
                                  2,
                                  3,
                                  4,
                                  5,
                                  6,
                                  7,
                                  8};
        ASSERT_EQ(send(fd, forged, sizeof forged, MSG_NOSIGNAL),
                  static_cast<ssize_t>(sizeof forged));
        // Refused (the connection closes), or once the session has expired, its notice.
        char byte;
        recv(fd, &byte, 1, 0);
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(kSessionIdleMs / 8));
    }
    // The owner, idle all along, finds the session gone and authenticates afresh.
    SmartPtr<DBProxyOp> later = Proxy(mUserIdPort, DBProxyOp::kReadOldRatingsSubType, 1);
    EXPECT_EQ(Run(later), WS_Success) << StatusToString(later->GetStatus());
    const std::string after = logText();
    size_t authentications = 0;
    for (size_t i = after.find(marker); i != std::string::npos; i = after.find(marker, i + 1)) {
        ++authentications;
    }
    EXPECT_EQ(authentications, 2u) << "the session outlived its idle limit:\n" << after;
    // The log does not blame the account for frames that did not prove to be its own.
    EXPECT_NE(after.find("frame naming session " + std::to_string(session) + " (account " +
                         std::to_string(mUserId) + ") refused"),
              std::string::npos)
        << after;
    EXPECT_EQ(after.find(" frame refused"), std::string::npos) << after;
}

// Runs each test of the suite twice, with true for blocking and false for asynchronous. The
// returned word becomes the end of the test's name, and through it part of the folder that SetUp
// creates.
INSTANTIATE_TEST_SUITE_P(Modes, LibraryEndToEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "Blocking" : "Async";
                         });

} // namespace
