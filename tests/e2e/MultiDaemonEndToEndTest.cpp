// Several daemons on one PostgreSQL database, driven by vyk transfer as users run it:
// concurrent copies of one account on different daemons, the database going down and
// coming back, and a daemon killed in the middle of the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "servers/storage/PostgresStorage.h"
#include "tests/servers/PgTestCluster.h"
#include "tests/support/Commands.h"
#include "tests/support/DaemonGroup.h"
#include "tests/support/SanitizerBuild.h"
#include "tests/support/WaitUntil.h"

namespace {

using vykdtest::DaemonGroup;
using vykdtest::PgTestCluster;

constexpr int kAccounts = 8;
// Two daemons with three database proxies between them.
const std::vector<int> kTwoDaemons = {2, 1};

enum class Outcome { Copied, Refused, Failed };

Outcome Classify(int exitCode, const std::string& output) {
    if (exitCode == 0 &&
        output.find("Copying data to QT7700 database... WS_Success") != std::string::npos) {
        return Outcome::Copied;
    }
    if (output.find("Copying data to QT7700 database... WS_DBProxyServ_DataAlreadyExists") !=
        std::string::npos) {
        return Outcome::Refused;
    }
    return Outcome::Failed;
}

// What the runs of each account came to.
struct Tally {
    std::mutex mutex;
    std::map<int, int> copied, refused;
    int failed = 0;
    std::string failures;

    void Add(int account, Outcome outcome, const std::string& output) {
        std::lock_guard<std::mutex> guard(mutex);
        if (outcome == Outcome::Copied) {
            ++copied[account];
        } else if (outcome == Outcome::Refused) {
            ++refused[account];
        } else {
            ++failed;
            if (failures.size() < 20000) {
                failures += output + "\n";
            }
        }
    }
    int Total(const std::map<int, int>& counts) {
        int sum = 0;
        for (const auto& [account, count] : counts) {
            sum += count;
        }
        return sum;
    }
};

class MultiDaemonTest : public ::testing::Test {
protected:
    void TearDown() override {
        bool keep = HasFailure();
        mGroup.reset();
        if (mSharedCluster && !keep) {
            mSharedCluster->DropDatabase(mDatabase);
        }
        mPrivateCluster.reset();
        if (!keep && !mFolder.empty()) {
            std::filesystem::remove_all(mFolder);
        }
    }

    // A database of this test's own on the shared server, or a server of its own for a
    // test that stops it. False (the test skipped or failed) without PostgreSQL.
    bool UseDatabase(bool ownServer) {
        std::string reason;
        if (ownServer) {
            mPrivateCluster = PgTestCluster::StartPrivate(reason);
            if (mPrivateCluster) {
                mConnection = mPrivateCluster->Connection();
                return true;
            }
        } else {
            mSharedCluster = PgTestCluster::Shared(reason);
            if (mSharedCluster) {
                mDatabase = PgTestCluster::TestDatabaseName();
                std::string error;
                EXPECT_TRUE(mSharedCluster->CreateDatabase(mDatabase, mConnection, error)) << error;
                return !mConnection.empty();
            }
        }
        [&] { VYKD_SKIP_WITHOUT_POSTGRESQL(reason); }();
        return false;
    }

    void StartGroup(const std::vector<int>& proxies) {
        mFolder = std::filesystem::temp_directory_path() /
                  ("vykd-multi-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        mGroup = std::make_unique<DaemonGroup>(DaemonGroup::Paths{VYKD_PATH, VYK_PATH}, mFolder,
                                               "backend = postgresql\nconnection = " + mConnection +
                                                   "\nconnections = 4");
        std::string error;
        ASSERT_TRUE(mGroup->Init(error)) << error;
        ASSERT_TRUE(mGroup->Start(proxies, error)) << error;
        ASSERT_TRUE(mGroup->AddAccounts(kAccounts, error)) << error;
    }

    // Runs vyk transfer for the account until it is copied or refused as copied
    // before, as a user would run it again after a failure.
    void TransferUntilSettled(int account, size_t firstDaemon, Tally& tally,
                              std::atomic<bool>& anyCopied) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            std::string output;
            Outcome outcome = Classify(mGroup->Transfer(account, firstDaemon, output), output);
            tally.Add(account, outcome, output);
            if (outcome != Outcome::Failed) {
                anyCopied = anyCopied || outcome == Outcome::Copied;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << DaemonGroup::NameOf(account) << " never settled";
    }

    // Every account transferred, exactly once, with its own KADREL4 record; no record
    // without its transfer mark or mark without its record.
    void ExpectEveryAccountCopiedOnce(Tally& tally) {
        vykd::PostgresStorage storage(mConnection, 1);
        std::string error;
        ASSERT_TRUE(storage.Open(false, error)) << error;
        for (int i = 0; i < kAccounts; ++i) {
            vykd::Account account;
            ASSERT_EQ(storage.FindAccount(DaemonGroup::NameOf(i), account, error),
                      vykd::Storage::Result::Ok)
                << error;
            vykd::RatingsState state;
            ASSERT_EQ(storage.GetRatings(account.userId, state, error), vykd::Storage::Result::Ok)
                << error;
            EXPECT_TRUE(state.transferred) << DaemonGroup::NameOf(i);
            EXPECT_EQ(state.qt7700, DaemonGroup::RecordOf(i)) << DaemonGroup::NameOf(i);
            EXPECT_EQ(state.kadrel4, DaemonGroup::RecordOf(i)) << DaemonGroup::NameOf(i);
            EXPECT_LE(tally.copied[i], 1) << DaemonGroup::NameOf(i) << " copied twice";
            EXPECT_GE(tally.copied[i] + tally.refused[i], 1) << DaemonGroup::NameOf(i);
        }
        EXPECT_EQ(PgTestCluster::QueryValue(
                      mConnection, "SELECT count(*) FROM transfers t FULL JOIN qt7700_ratings q "
                                   "ON q.user_id = t.user_id WHERE t.user_id IS NULL OR "
                                   "q.user_id IS NULL"),
                  "0")
            << "a record without its transfer mark, or the other way round";
    }

    std::string mConnection;
    std::string mDatabase;
    PgTestCluster* mSharedCluster = nullptr;
    std::unique_ptr<PgTestCluster> mPrivateCluster;
    std::filesystem::path mFolder;
    std::unique_ptr<DaemonGroup> mGroup;
};

TEST_F(MultiDaemonTest, ConcurrentTransfersOnTwoDaemonsCopyEachAccountOnce) {
    if (!UseDatabase(false)) {
        return;
    }
    StartGroup(kTwoDaemons);
    // Sanitizer builds do every exchange ten times slower: half the load there.
    const int runs = VYKAPI::test::ScaledForSanitizers(32, 16);
    Tally tally;
    std::vector<std::future<void>> clients;
    for (int i = 0; i < runs; ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
            std::string output;
            // Every other client starts at the other daemon, so each account's copies
            // run on both daemons at once.
            int exitCode = mGroup->Transfer(i % kAccounts, i % 2, output);
            tally.Add(i % kAccounts, Classify(exitCode, output), output);
        }));
    }
    for (auto& client : clients) {
        client.get();
    }
    EXPECT_EQ(tally.Total(tally.copied), kAccounts);
    EXPECT_EQ(tally.Total(tally.refused), runs - kAccounts) << tally.failures;
    EXPECT_EQ(tally.failed, 0) << tally.failures;
    ExpectEveryAccountCopiedOnce(tally);
    // Every run reached a copy on one of the three proxies.
    int copies = 0;
    for (size_t daemon = 0; daemon < mGroup->Count(); ++daemon) {
        // Stopped first, so that every answer's line is in the log.
        mGroup->Stop(daemon, SIGTERM);
        const std::string log = mGroup->Log(daemon);
        for (size_t at = log.find("1005/7 "); at != std::string::npos;
             at = log.find("1005/7 ", at + 1)) {
            ++copies;
        }
    }
    EXPECT_EQ(copies, runs);
}

TEST_F(MultiDaemonTest, EachDaemonsProxiesAcceptTheOtherDaemonsCertificates) {
    if (!UseDatabase(false)) {
        return;
    }
    StartGroup(kTwoDaemons);
    struct Case {
        size_t authDaemon, proxyDaemon, proxy;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        VYKAPI::test::CommandResult fetched = VYKAPI::test::RunCommand(
            "cd " + mFolder.string() + " && " + VYK_PATH + " proxy --server " +
            mGroup->ProxyAddress(c.proxyDaemon, c.proxy) + " --auth-server " +
            mGroup->AuthAddress(c.authDaemon) +
            " --user racer3 --password-fd 3 --type 1005 --subtype 5 3<password");
        EXPECT_EQ(fetched.exitCode, 0) << fetched.output;
        EXPECT_NE(fetched.output.find("status: WS_Success\n"), std::string::npos)
            << "certificate of daemon " << c.authDaemon << " at daemon " << c.proxyDaemon << ": "
            << fetched.output;
        EXPECT_NE(fetched.output.find("data: 31 bytes"), std::string::npos) << fetched.output;
    }
}

TEST_F(MultiDaemonTest, GuessesSpreadOverTheDaemonsAreThrottledTogether) {
    if (!UseDatabase(false)) {
        return;
    }
    StartGroup(kTwoDaemons);
    std::ofstream(mFolder / "wrong") << "not the password\n";
    auto login = [&](size_t daemon, const char* passwordFile) {
        return VYKAPI::test::RunCommand("cd " + mFolder.string() + " && " + VYK_PATH +
                                        " login --server " + mGroup->AuthAddress(daemon) +
                                        " --user racer5 --password-fd 3 3<" + passwordFile)
            .output;
    };
    // Five wrong passwords in turn at the two daemons: the account's default bound.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(login(i % 2, "wrong").find("WS_AuthServ_BadPassword"), std::string::npos) << i;
    }
    // Each daemon now refuses the account without a check, the right password included.
    for (size_t daemon : {0, 1}) {
        const std::string refused = login(daemon, "password");
        EXPECT_NE(refused.find("WS_AuthServ_FailureStart"), std::string::npos)
            << "daemon " << daemon << ": " << refused;
    }
    // Another account is not held.
    VYKAPI::test::CommandResult other = VYKAPI::test::RunCommand(
        "cd " + mFolder.string() + " && " + VYK_PATH + " login --server " + mGroup->AuthAddress(1) +
        " --user racer6 --password-fd 3 3<password");
    EXPECT_EQ(other.exitCode, 0) << other.output;
}

TEST_F(MultiDaemonTest, DatabaseRestartMidRunEndsWithEveryAccountCopiedOnce) {
    if (!UseDatabase(true)) {
        return;
    }
    StartGroup(kTwoDaemons);
    const pid_t pids[] = {mGroup->Pid(0), mGroup->Pid(1)};
    Tally tally;
    std::atomic<bool> anyCopied{false};
    std::vector<std::future<void>> clients;
    for (int i = 0; i < 2 * kAccounts; ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
            // Staggered, so that some runs are under way when the database stops.
            std::this_thread::sleep_for(std::chrono::milliseconds(25 * i));
            TransferUntilSettled(i % kAccounts, i % 2, tally, anyCopied);
        }));
    }
    ASSERT_TRUE(VYKAPI::test::WaitUntil([&] { return anyCopied.load(); }));
    std::string error;
    ASSERT_TRUE(mPrivateCluster->Halt(error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(mPrivateCluster->Resume(error)) << error;
    for (auto& client : clients) {
        client.get();
    }
    ExpectEveryAccountCopiedOnce(tally);
    EXPECT_GT(tally.failed, 0) << "no run met the stopped database";
    EXPECT_NE(tally.failures.find("WS_"), std::string::npos) << tally.failures;
    // The same daemons served before and after: they reconnected by themselves.
    for (size_t daemon = 0; daemon < 2; ++daemon) {
        EXPECT_TRUE(mGroup->IsRunning(daemon));
        EXPECT_EQ(mGroup->Pid(daemon), pids[daemon]);
    }
}

TEST_F(MultiDaemonTest, DaemonKilledMidRunLosesNothing) {
    if (!UseDatabase(false)) {
        return;
    }
    StartGroup(kTwoDaemons);
    Tally tally;
    std::atomic<bool> anyCopied{false};
    std::atomic<bool> killed{false};
    std::atomic<int> settledAfterKill{0};
    std::vector<std::future<void>> clients;
    for (int i = 0; i < 2 * kAccounts; ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(25 * i));
            TransferUntilSettled(i % kAccounts, i % 2, tally, anyCopied);
            settledAfterKill += killed ? 1 : 0;
        }));
    }
    ASSERT_TRUE(VYKAPI::test::WaitUntil([&] { return anyCopied.load(); }));
    // No chance to finish anything: whatever it had under way must not half-exist.
    mGroup->Stop(0, SIGKILL);
    killed = true;
    for (auto& client : clients) {
        client.get();
    }
    ExpectEveryAccountCopiedOnce(tally);
    // Runs that asked the killed daemon first went on with the other one.
    EXPECT_GT(settledAfterKill.load(), 0);
    EXPECT_TRUE(mGroup->IsRunning(1));
}

} // namespace

namespace {

TEST_F(MultiDaemonTest, MigrateBringsTheSchemaUpToDateAndNoCommandShowsThePassword) {
    if (!UseDatabase(false)) {
        return;
    }
    mFolder = std::filesystem::temp_directory_path() / ("vykd-migrate-" + std::to_string(getpid()));
    std::filesystem::remove_all(mFolder);
    // The server trusts local connections: the password only has to stay unseen.
    mGroup = std::make_unique<DaemonGroup>(DaemonGroup::Paths{VYKD_PATH, VYK_PATH}, mFolder,
                                           "backend = postgresql\nconnection = " + mConnection +
                                               " password=hunter2\nmigrate = no");
    std::string error;
    ASSERT_TRUE(mGroup->Init(error)) << error;
    const std::string config = " -c " + (mFolder / "init.conf").string();
    auto vykd = [&](const std::string& arguments) {
        VYKAPI::test::CommandResult result = VYKAPI::test::RunCommand(
            "timeout 60 " + std::string(VYKD_PATH) + " " + arguments + config);
        EXPECT_EQ(result.output.find("hunter2"), std::string::npos) << result.output;
        return result;
    };
    struct Step {
        const char* arguments;
        int exitCode;
        const char* says;
    } steps[] = {
        // An empty database is older than this vykd: with migrate = no only "migrate"
        // changes it, and "check" refuses what "run" would.
        {"check", 1, "password=(hidden)"},
        {"check", 1, "run \"vykd migrate\""},
        {"account list", 1, "run \"vykd migrate\""},
        {"run", 1, "run \"vykd migrate\""},
        {"migrate", 0, "schema version 2, migrated from 0"},
        {"migrate", 0, "schema version 2, up to date"},
        {"check", 0, "is valid"},
        {"account list", 0, "user_id"},
    };
    for (const Step& step : steps) {
        VYKAPI::test::CommandResult result = vykd(step.arguments);
        EXPECT_EQ(result.exitCode, step.exitCode) << step.arguments << ": " << result.output;
        EXPECT_NE(result.output.find(step.says), std::string::npos)
            << step.arguments << ": " << result.output;
    }
}

} // namespace
