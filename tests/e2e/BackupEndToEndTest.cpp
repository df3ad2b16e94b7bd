// "vykd backup" against a real daemon that is busy with transfers from vyk: the copy is
// the database at one moment, whole and with every transfer answered before it began.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Commands.h"

namespace {

using Clock = std::chrono::steady_clock;
using VYKAPI::test::CommandResult;
using VYKAPI::test::FreePort;

CommandResult Shell(const std::string& command) {
    return VYKAPI::test::RunCommand("bash -c '" + command + "'");
}

std::string Local(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// 16 clients times 2 rounds make 32 transfers, each with its own account: client 3 uses racer3 and
// then racer19.
constexpr int kClients = 16;
constexpr int kRounds = 2;

// Gives a test its own directory with an initialized database, 32 rated accounts and a running
// daemon. The configuration is written first because each vykd command reads it.
class BackupEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = std::filesystem::temp_directory_path() /
               ("vyk-backup-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A failed run leaves its directory behind, and a later process may get the same pid.
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        WriteConfig();
        ASSERT_EQ(Vykd("init").exitCode, 0);
        std::ofstream(mDir / "password") << "pit lane\n";
        std::ofstream(mDir / "k4.bin", std::ios::binary) << "K4 record";
        for (int i = 0; i < kClients * kRounds; ++i) {
            const std::string name = "racer" + std::to_string(i);
            // The shell opens the password file as descriptor 3, the number named by
            // --password-fd, so the password does not appear in the command line.
            CommandResult added =
                Vykd("account add " + name + " --password-fd 3", "3<" + Path("password"));
            ASSERT_EQ(added.exitCode, 0) << added.output;
            CommandResult set = Vykd("ratings set " + name + " --kadrel4 " + Path("k4.bin"));
            ASSERT_EQ(set.exitCode, 0) << set.output;
        }
        std::filesystem::copy_file(mDir / "keys" / "_vykkver.pub", mDir / "_vykkver.pub");
        // Remembered just before the change of directory; an empty mOldCwd tells TearDown that the
        // change was never reached.
        mOldCwd = std::filesystem::current_path();
        // The working directory belongs to the whole process and is inherited by the commands
        // started later, which thus run beside the copied public key.
        std::filesystem::current_path(mDir);
        // FreePort can only report a port that is free at that moment, and another process may
        // take it before the daemon listens. Each further attempt therefore writes a configuration
        // with new ports.
        for (int attempt = 0; attempt < 5 && mDaemon < 0; ++attempt) {
            if (attempt > 0) {
                WriteConfig();
            }
            CommandResult started = Vykd("start");
            if (started.exitCode == 0) {
                std::ifstream pid(mDir / "vykd.pid");
                pid >> mDaemon;
            }
        }
        ASSERT_GT(mDaemon, 0) << "the daemon did not start";
    }

    // GoogleTest calls this even when an assertion in SetUp failed, so each step first checks
    // whether there is something to undo.
    void TearDown() override {
        if (mDaemon > 0) {
            Vykd("stop");
        }
        // Leave the directory before it is removed. After a failure it stays on disk with the
        // daemon's files.
        if (!mOldCwd.empty()) {
            std::filesystem::current_path(mOldCwd);
        }
        if (!HasFailure()) {
            std::filesystem::remove_all(mDir);
        }
    }

    void WriteConfig() {
        // Only the directory's port is kept in a member, because the clients are given that
        // address alone. The other two are written both as listen addresses and as the service
        // addresses listed for the directory.
        mDirectoryPort = FreePort();
        const uint16_t auth = FreePort();
        const uint16_t proxy = FreePort();
        std::ofstream(mDir / "vykd.conf", std::ios::trunc)
            << "[daemon]\nlog_file = vykd.log\npid_file = vykd.pid\n[storage]\ndatabase = vykd.db\n"
            << "[auth]\nlisten = " << Local(auth)
            << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
            // Every client comes from one loopback address.
            << "max_queued_logins_per_address = 64\n"
            << "[dbproxy]\nlisten = " << Local(proxy) << "\n"
            << "[directory]\nlisten = " << Local(mDirectoryPort) << "\n"
            << "[service /QT7700/UserID Server]\naddress = " << Local(proxy)
            << "\ndisplay = UserID Server\n"
            << "[service /QT7700/Rankings Server]\naddress = " << Local(proxy)
            << "\ndisplay = Rankings Server\n"
            << "[service /HelixServers/Auth/AuthServer]\naddress = " << Local(auth)
            << "\ndisplay = AuthServer\n";
    }

    std::string Path(const char* name) const { return (mDir / name).string(); }
    // The redirection goes last, after the -c option, and the whole line passes through Shell,
    // which makes it effective.
    CommandResult Vykd(const std::string& arguments, const std::string& redirect = "") {
        return Shell(std::string(VYKD_PATH) + " " + arguments + " -c " + Path("vykd.conf") + " " +
                     redirect);
    }

    std::filesystem::path mDir;
    std::filesystem::path mOldCwd;
    uint16_t mDirectoryPort = 0;
    long mDaemon = -1;
};

TEST_F(BackupEndToEnd, ACopyDuringSixteenTransfersIsWholeAndHoldsEveryAnsweredOne) {
    // The time is taken once the client process has ended, so the daemon's answer came no later
    // than that.
    struct Answer {
        std::string user;
        bool copied = false;
        Clock::time_point at;
    };
    // The mutex guards answers while the clients run. The main thread polls only the atomic
    // counter and reads the vector after joining them, so it needs no lock.
    std::mutex mutex;
    std::vector<Answer> answers;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        // The client number is captured by value because the loop variable changes while the
        // thread runs; the rest is shared by reference and must outlive the threads.
        clients.emplace_back([&, client] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string user = "racer" + std::to_string(client + round * kClients);
                CommandResult done =
                    Shell(std::string(VYK_PATH) + " transfer --server " + Local(mDirectoryPort) +
                          " --user " + user + " --password-fd 3 3<" + Path("password"));
                // Read before taking the lock, so that waiting for other clients does not make an
                // answer look later than it was.
                const Clock::time_point at = Clock::now();
                std::lock_guard<std::mutex> lock(mutex);
                answers.push_back({user, done.exitCode == 0, at});
                // Counted only after the entry is stored: once the main thread sees 16, at least
                // 16 entries have times no later than its next clock reading. Failed transfers
                // count too, so the wait below ends even if transfers fail.
                ++answered;
            }
        });
    }
    // Half of the transfers answered, the others on their way: the backup goes now.
    while (answered.load() < kClients * kRounds / 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Sampled just before the backup. In write-ahead mode committed pages can sit in this file
    // until a checkpoint, so a plain copy of vykd.db would lack them. The existence test comes
    // first because file_size throws for a missing file.
    const bool walInUse = std::filesystem::exists(mDir / "vykd.db-wal") &&
                          std::filesystem::file_size(mDir / "vykd.db-wal") > 0;
    const Clock::time_point backupStart = Clock::now();
    CommandResult backup = Vykd("backup " + Path("copy.db"));
    // Join before the first assertion: a fatal one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    for (std::thread& client : clients) {
        client.join();
    }
    ASSERT_EQ(backup.exitCode, 0) << backup.output;
    EXPECT_NE(backup.output.find("integrity ok"), std::string::npos) << backup.output;
    // The copy is the point of the command only while the log holds what the file lacks.
    EXPECT_TRUE(walInUse) << "the daemon's write-ahead log was empty: nothing to miss";
    struct stat info {};
    ASSERT_EQ(stat(Path("copy.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the copy holds the password hashes";
    // The copy has to be complete in its one file, with no log that must travel with it.
    EXPECT_FALSE(std::filesystem::exists(mDir / "copy.db-wal"));

    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("copy.db").c_str(), &copy, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // Returns the first column of the first row. A statement that fails to prepare or yields no
    // row gives "(error)", which then shows up in the failed comparison.
    auto text = [&](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string value = "(error)";
        if (sqlite3_prepare_v2(copy, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // Copied into a string at once, because SQLite's pointer is no longer valid after the
            // finalize below.
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(text("SELECT count(*) FROM accounts"), std::to_string(kClients * kRounds));
    int before = 0;
    int copiedTotal = 0;
    for (const Answer& answer : answers) {
        copiedTotal += answer.copied;
        // A transfer answered after the start may or may not be in the copy, so nothing is
        // demanded of it one by one; the last count still covers it.
        if (!answer.copied || answer.at >= backupStart) {
            continue;
        }
        // The joins leave a row only if the account has both the mark and the record, so a missing
        // half gives 0 instead of 1.
        ++before;
        // Both halves of the copy: the transfer mark and the QT7700 record.
        EXPECT_EQ(text("SELECT count(*) FROM transfers JOIN accounts USING (user_id) "
                       "JOIN qt7700_ratings USING (user_id) WHERE user_name = '" +
                       answer.user + "'"),
                  "1")
            << answer.user << " was answered before the backup began";
    }
    // Guards against an empty check: the wait let 16 answers through before the start, so at least
    // 16 must have been examined above.
    EXPECT_GE(before, kClients * kRounds / 2);
    // The transfers that overlapped the backup must succeed as well, 32 in all.
    EXPECT_EQ(copiedTotal, kClients * kRounds);
    // Never half a transfer: every mark with its record.
    EXPECT_EQ(text("SELECT count(*) FROM transfers"),
              text("SELECT count(*) FROM transfers JOIN qt7700_ratings USING (user_id)"));
    sqlite3_close(copy);
}

// Refusals name what is wrong; no daemon is needed.
TEST(BackupCommand, RefusesWhatItCannotCopyNamingIt) {
    // In the table, exit code 2 goes with a wrong command line and 1 with a backup that was
    // refused or failed. The output member is a fragment to be found in the message.
    struct Case {
        const char* name;
        const char* storage; // the [storage] section
        std::string arguments;
        int exitCode;
        const char* output;
    };
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vyk-backup-refusals-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Must outlive the table below, which keeps pointers into this string.
    const std::string sqlite = "[storage]\ndatabase = vykd.db\n";
    const Case cases[] = {
        {"postgresql",
         "[storage]\nbackend = postgresql\nconnection = host=db.invalid dbname=vykd\n",
         (dir / "copy.db").string(), 1, "use pg_dump"},
        {"no_file", sqlite.c_str(), "", 2, "vykd backup: missing argument"},
        {"two_files", sqlite.c_str(), "a.db b.db", 2, "vykd backup: unexpected argument 'b.db'"},
        {"the_database_itself", sqlite.c_str(), (dir / "vykd.db").string(), 1,
         "is the database itself"},
        {"no_such_folder", sqlite.c_str(), (dir / "missing" / "copy.db").string(), 1,
         "missing/copy.db"},
        {"no_database", "[storage]\ndatabase = absent.db\n", (dir / "copy.db").string(), 1,
         "there is no database at"},
        {"not_a_database", "[storage]\ndatabase = noise.db\n", (dir / "copy.db").string(), 1,
         "noise.db: copying failed: file is not a database"},
        {"damaged", "[storage]\ndatabase = damaged.db\n", (dir / "copy.db").string(), 1,
         "damaged.db: the copy fails its integrity check"},
    };
    // A database for the cases that get that far.
    const std::string config = (dir / "vykd.conf").string();
    const std::string services = "[directory]\nlisten = 127.0.0.1:0\n[dir /QT7700]\n";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command reads it.
    std::ofstream(config, std::ios::trunc) << sqlite << services;
    // The migration creates vykd.db, which serves as the source of the damaged copy and of the
    // successful backups at the end.
    ASSERT_EQ(VYKAPI::test::RunCommand(std::string(VYKD_PATH) + " migrate -c " + config).exitCode,
              0);
    // A file that is no database, and a database with one of its table pages overwritten.
    std::ofstream(dir / "noise.db", std::ios::binary) << std::string(8192, '\x5a');
    {
        std::ifstream whole(dir / "vykd.db", std::ios::binary);
        std::string pages((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        ASSERT_GE(pages.size(), 3u * 4096) << "too few pages to damage one";
        // Overwrites bytes 8192 to 8255, the start of the third 4096-byte page. The first page
        // with the file header stays intact, so the file still passes for a database and the fault
        // is left to the integrity check.
        std::fill(pages.begin() + 2 * 4096, pages.begin() + 2 * 4096 + 64, '\xff');
        std::ofstream(dir / "damaged.db", std::ios::binary) << pages;
    }
    for (const Case& c : cases) {
        std::ofstream(config, std::ios::trunc) << c.storage << services;
        CommandResult result = VYKAPI::test::RunCommand(std::string(VYKD_PATH) + " backup " +
                                                        c.arguments + " -c " + config);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(c.output), std::string::npos)
            << c.name << ": " << result.output;
        // The cases share this directory, so a copy left by one refusal would also fail the cases
        // after it.
        EXPECT_FALSE(std::filesystem::exists(dir / "copy.db")) << c.name;
    }
    // A second backup replaces the first, whole.
    std::ofstream(config, std::ios::trunc) << sqlite << services;
    // The first pass creates copy.db and the second finds it in place; both must succeed.
    for (int i = 0; i < 2; ++i) {
        CommandResult result = VYKAPI::test::RunCommand(
            std::string(VYKD_PATH) + " backup " + (dir / "copy.db").string() + " -c " + config);
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    // No partial file may remain beside the finished copy.
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.db.partial"));
    if (!::testing::Test::HasFailure()) {
        std::filesystem::remove_all(dir);
    }
}

} // namespace
