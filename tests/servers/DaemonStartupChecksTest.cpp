// What the real daemon refuses before it serves: broken keys, storage it cannot use,
// and the same verdict from "check" as from "run" on each of them. Also the modes of
// the files the daemon creates, and new service keys under the same verifier key.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Commands.h"

namespace {

namespace fs = std::filesystem;
using VYKAPI::test::CommandResult;
using VYKAPI::test::FreePort;
using VYKAPI::test::RunCommand;

const char* kConfig = R"([daemon]
log_file = vykd.log
ports_file = vykd.ports

[auth]
listen = 127.0.0.1:0
# The least argon2id cost: these tests need no real cost.
password_operations = 1
password_memory_bytes = 8192
workers = 1

[dbproxy]
listen = 127.0.0.1:0
)";

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

class DaemonStartupChecks : public ::testing::Test {
public:
    void SetUp() override {
        mDir = fs::path(::testing::TempDir()) /
               ("vykd-startup-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir / "other");
        WriteText(mDir / "vykd.conf", kConfig);
        WriteText(mDir / "other" / "vykd.conf", kConfig);
        CommandResult init = Vykd("init", mDir / "vykd.conf");
        ASSERT_EQ(init.exitCode, 0) << init.output;
        CommandResult other = Vykd("init", mDir / "other" / "vykd.conf");
        ASSERT_EQ(other.exitCode, 0) << other.output;
        fs::copy(mDir / "keys", mDir / "good-keys", fs::copy_options::recursive);
    }
    void TearDown() override {
        Vykd("stop", mDir / "vykd.conf");
        fs::remove_all(mDir);
    }

    // "run" is bounded: a daemon that starts when it should not is stopped after 10 s
    // and counts as a failure of the case (exit 124 from timeout).
    CommandResult Vykd(const std::string& command, const fs::path& config) {
        const std::string prefix = command == "run" ? "timeout 10 " : "";
        return RunCommand(prefix + VYKD_PATH + " " + command + " -c " + config.string());
    }
    fs::path Key(const std::string& name) const { return mDir / "keys" / name; }
    fs::path OtherKey(const std::string& name) const { return mDir / "other" / "keys" / name; }

    fs::path mDir;
};

struct Fault {
    const char* what;
    // Spoils the fixture's good setup; the configuration may be replaced too.
    std::function<void(DaemonStartupChecks&, const fs::path& dir)> apply;
    const char* file;    // the file the refusal must name
    const char* message; // and what it says is wrong
};

void Truncate(const fs::path& path) {
    std::string bytes = ReadText(path);
    WriteText(path, bytes.substr(0, bytes.size() / 2));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

void FlipLastBit(const fs::path& path) {
    std::string bytes = ReadText(path);
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    WriteText(path, bytes);
}

// A folder in the file's place: unreadable even for root, who reads any file.
void MakeUnreadable(const fs::path& path) {
    fs::remove(path);
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
}

void SetSchemaVersion(const fs::path& database, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE schema_version SET version = " + std::to_string(version);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

std::vector<Fault> Faults() {
    using Fixture = DaemonStartupChecks;
    std::vector<Fault> faults;
    const char* const keyFiles[] = {"auth.key",     "auth-block.bin", "dbproxy.key",
                                    "dbproxy.cert", "dbproxy.cert2",  "_vykkver.pub"};
    for (const char* name : keyFiles) {
        const std::string file = name;
        faults.push_back(
            {"missing", [file](Fixture&, const fs::path& dir) { fs::remove(dir / "keys" / file); },
             name, "missing"});
        faults.push_back(
            {"unreadable",
             [file](Fixture&, const fs::path& dir) { MakeUnreadable(dir / "keys" / file); }, name,
             "cannot"});
        faults.push_back({"truncated",
                          [file](Fixture&, const fs::path& dir) { Truncate(dir / "keys" / file); },
                          name, "truncated or damaged"});
    }
    // From another "vykd init": each file is whole and well-formed, but not of this set.
    const struct {
        const char* file;
        const char* named;
        const char* message;
    } foreign[] = {
        {"auth.key", "auth-block.bin", "does not hold the public key of"},
        {"auth-block.bin", "auth-block.bin", "does not verify with the verifier key"},
        {"dbproxy.key", "dbproxy.key", "is not the private key of the certificate"},
        {"dbproxy.cert", "dbproxy.cert", "does not verify with a key of"},
        {"dbproxy.cert2", "dbproxy.cert2", "does not verify with a key of"},
        {"_vykkver.pub", "verifier.key", "is not the private half of"},
        {"verifier.key", "verifier.key", "is not the private half of"},
    };
    for (const auto& f : foreign) {
        const std::string file = f.file;
        faults.push_back({"from another init",
                          [file](Fixture&, const fs::path& dir) {
                              fs::copy_file(dir / "other" / "keys" / file, dir / "keys" / file,
                                            fs::copy_options::overwrite_existing);
                          },
                          f.named, f.message});
    }
    // With the verifier's private key gone from the daemon host, a foreign
    // _vykkver.pub is caught by the block's signature.
    faults.push_back({"foreign verifier key, no verifier.key",
                      [](Fixture&, const fs::path& dir) {
                          fs::remove(dir / "keys" / "verifier.key");
                          fs::copy_file(dir / "other" / "keys" / "_vykkver.pub",
                                        dir / "keys" / "_vykkver.pub",
                                        fs::copy_options::overwrite_existing);
                      },
                      "auth-block.bin", "does not verify with the verifier key"});
    for (const char* name : {"auth-block.bin", "dbproxy.cert", "dbproxy.cert2"}) {
        const std::string file = name;
        faults.push_back(
            {"one flipped signature bit",
             [file](Fixture&, const fs::path& dir) { FlipLastBit(dir / "keys" / file); }, name,
             "signature does not verify"});
    }
    for (const char* name : {"auth.key", "dbproxy.key", "verifier.key"}) {
        const std::string file = name;
        faults.push_back({"mode 0644",
                          [file](Fixture&, const fs::path& dir) {
                              fs::permissions(dir / "keys" / file,
                                              fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
                          },
                          name, "chmod 600"});
    }
    // Whoever may write a public key file or the folder may swap in a whole key set of
    // their own, which the daemon would then sign and serve with.
    for (const char* name : {"_vykkver.pub", "auth-block.bin", "dbproxy.cert2"}) {
        const std::string file = name;
        faults.push_back({"writable by others",
                          [file](Fixture&, const fs::path& dir) {
                              fs::permissions(dir / "keys" / file, fs::perms::others_write,
                                              fs::perm_options::add);
                          },
                          name, "chmod go-w"});
    }
    faults.push_back({"a folder writable by its group",
                      [](Fixture&, const fs::path& dir) {
                          fs::permissions(dir / "keys", fs::perms::group_all,
                                          fs::perm_options::add);
                      },
                      "keys", "chmod go-w"});
    // The storage, as "run" opens it.
    faults.push_back(
        {"a SQLite file that is no database",
         [](Fixture&, const fs::path& dir) { WriteText(dir / "vykd.db", std::string(4096, 'x')); },
         "vykd.db", "not a database"});
    // What keeps SQLite from opening the file is named (a file of another user: Permission
    // denied; a folder stands for it here, as root may read any file).
    faults.push_back({"a folder in the SQLite file's place",
                      [](Fixture&, const fs::path& dir) { fs::create_directory(dir / "vykd.db"); },
                      "vykd.db", "(Is a directory)"});
    faults.push_back({"a SQLite file in a missing folder",
                      [](Fixture&, const fs::path& dir) {
                          WriteText(dir / "vykd.conf",
                                    std::string(kConfig) +
                                        "\n[storage]\ndatabase = gone/vykd.db\n");
                      },
                      "gone/vykd.db", "database"});
    faults.push_back({"a schema newer than the daemon",
                      [](Fixture& fixture, const fs::path& dir) {
                          CommandResult made = fixture.Vykd("migrate", dir / "vykd.conf");
                          ASSERT_EQ(made.exitCode, 0) << made.output;
                          SetSchemaVersion(dir / "vykd.db", 999);
                      },
                      "vykd.db", "schema version 999 is newer than this vykd"});
    faults.push_back({"an unreachable PostgreSQL server",
                      [](Fixture&, const fs::path& dir) {
                          WriteText(dir / "vykd.conf",
                                    std::string(kConfig) +
                                        "\n[storage]\nbackend = postgresql\nconnection = "
                                        "host=127.0.0.1 port=" +
                                        std::to_string(FreePort()) +
                                        " dbname=vykd connect_timeout=2\n");
                      },
                      "postgresql", "127.0.0.1"});
    faults.push_back({"a log file that cannot be written",
                      [](Fixture&, const fs::path& dir) { fs::create_directory(dir / "vykd.log"); },
                      "vykd.log", "Is a directory"});
    return faults;
}

TEST_F(DaemonStartupChecks, CheckAndRunGiveTheSameVerdictOnEveryFault) {
    // The good setup passes both, so every refusal below is the fault's.
    CommandResult checked = Vykd("check", mDir / "vykd.conf");
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    CommandResult started = Vykd("start", mDir / "vykd.conf");
    ASSERT_EQ(started.exitCode, 0) << started.output;
    ASSERT_EQ(Vykd("stop", mDir / "vykd.conf").exitCode, 0);
    const std::string goodConfig = ReadText(mDir / "vykd.conf");

    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(std::string(fault.what) + ": " + fault.file);
        fs::remove_all(mDir / "keys");
        fs::remove_all(mDir / "vykd.log");
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(mDir / (std::string("vykd.db") + suffix));
        }
        fs::copy(mDir / "good-keys", mDir / "keys", fs::copy_options::recursive);
        WriteText(mDir / "vykd.conf", goodConfig);
        ASSERT_NO_FATAL_FAILURE(fault.apply(*this, mDir));
        for (const char* command : {"check", "run"}) {
            CommandResult result = Vykd(command, mDir / "vykd.conf");
            EXPECT_EQ(result.exitCode, 1) << command << ":\n" << result.output;
            EXPECT_NE(result.output.find(fault.file), std::string::npos) << command << ":\n"
                                                                         << result.output;
            EXPECT_NE(result.output.find(fault.message), std::string::npos) << command << ":\n"
                                                                            << result.output;
            EXPECT_EQ(result.output.find("is valid"), std::string::npos) << result.output;
        }
    }
}

TEST_F(DaemonStartupChecks, TheDatabaseAndTheLogAreNotReadableByOthers) {
    // The usual umask would leave new files readable by everyone.
    const std::string start =
        "umask 022 && " + std::string(VYKD_PATH) + " start -c " + (mDir / "vykd.conf").string();
    CommandResult started = RunCommand(start);
    ASSERT_EQ(started.exitCode, 0) << started.output;
    // While the daemon runs the write-ahead log and its index exist beside the file.
    for (const char* name : {"vykd.db", "vykd.db-wal", "vykd.db-shm"}) {
        ASSERT_TRUE(fs::exists(mDir / name)) << name;
        EXPECT_EQ(ModeOf(mDir / name), 0600u) << name;
    }
    EXPECT_EQ(ModeOf(mDir / "vykd.log") & 0137, 0u) << std::oct << ModeOf(mDir / "vykd.log");
}

TEST_F(DaemonStartupChecks, ADatabaseThatRootMakesInTheServicesFolderIsTheServices) {
    // "sudo vykd account list" before the service's first start: a database owned by root
    // would keep the service (its own user) from opening it.
    const passwd* service = getpwnam("nobody");
    if (geteuid() != 0 || !service) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") {
            FAIL() << "needs root and the user nobody";
        }
        GTEST_SKIP() << "needs root and the user nobody";
    }
    ASSERT_EQ(chown(mDir.c_str(), service->pw_uid, service->pw_gid), 0);
    CommandResult listed = Vykd("account list", mDir / "vykd.conf");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    struct stat info {};
    ASSERT_EQ(stat((mDir / "vykd.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, service->pw_uid);
    EXPECT_EQ(info.st_gid, service->pw_gid);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(DaemonStartupChecks, ADatabasePasswordInAFileEveryoneReadsIsWarnedAbout) {
    const std::string config = std::string(kConfig) +
                               "\n[storage]\nbackend = postgresql\nconnection = host=127.0.0.1 "
                               "port=1 dbname=vykd password=hunter2 connect_timeout=1\n";
    WriteText(mDir / "vykd.conf", config);
    fs::permissions(mDir / "vykd.conf", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    CommandResult readable = Vykd("check", mDir / "vykd.conf");
    EXPECT_NE(readable.output.find("warning: " + (mDir / "vykd.conf").string() +
                                   " holds a database password"),
              std::string::npos)
        << readable.output;
    EXPECT_EQ(readable.output.find("hunter2"), std::string::npos) << readable.output;
    fs::permissions(mDir / "vykd.conf", fs::perms::others_read, fs::perm_options::remove);
    CommandResult closed = Vykd("check", mDir / "vykd.conf");
    EXPECT_EQ(closed.output.find("warning"), std::string::npos) << closed.output;
    // Without a password of its own the string is no secret.
    WriteText(mDir / "vykd.conf", std::string(kConfig) +
                                      "\n[storage]\nbackend = postgresql\nconnection = "
                                      "host=127.0.0.1 port=1 dbname=vykd connect_timeout=1\n");
    fs::permissions(mDir / "vykd.conf", fs::perms::others_read, fs::perm_options::add);
    CommandResult plain = Vykd("check", mDir / "vykd.conf");
    EXPECT_EQ(plain.output.find("warning"), std::string::npos) << plain.output;
}

TEST_F(DaemonStartupChecks, ADatabaseFileEveryoneReadsIsWarnedAbout) {
    // As an older vykd left it.
    ASSERT_EQ(Vykd("migrate", mDir / "vykd.conf").exitCode, 0);
    EXPECT_EQ(ModeOf(mDir / "vykd.db"), 0600u);
    CommandResult quiet = Vykd("check", mDir / "vykd.conf");
    EXPECT_EQ(quiet.output.find("warning"), std::string::npos) << quiet.output;
    fs::permissions(mDir / "vykd.db", fs::perms::others_read, fs::perm_options::add);
    CommandResult warned = Vykd("check", mDir / "vykd.conf");
    EXPECT_EQ(warned.exitCode, 0) << warned.output;
    EXPECT_NE(warned.output.find("warning: " + (mDir / "vykd.db").string() +
                                 " holds the password hashes and every user may read it"),
              std::string::npos)
        << warned.output;
}

TEST_F(DaemonStartupChecks, RotatedServiceKeysKeepTheClientsVerifierKey) {
    const std::string verifierPublic = ReadText(Key("_vykkver.pub"));
    const std::string authKey = ReadText(Key("auth.key"));
    const std::string proxyCertificate = ReadText(Key("dbproxy.cert"));
    // The verifier's private key lives off the daemon host: rotation reads it from there.
    fs::rename(Key("verifier.key"), mDir / "verifier.key");
    CommandResult withoutVerifier = Vykd("init --rotate", mDir / "vykd.conf");
    EXPECT_EQ(withoutVerifier.exitCode, 1) << withoutVerifier.output;
    EXPECT_NE(withoutVerifier.output.find("verifier.key: missing"), std::string::npos)
        << withoutVerifier.output;
    CommandResult foreign = Vykd(
        "init --rotate --verifier-key " + OtherKey("verifier.key").string(), mDir / "vykd.conf");
    EXPECT_EQ(foreign.exitCode, 1) << foreign.output;
    EXPECT_NE(foreign.output.find("is not the private half of"), std::string::npos)
        << foreign.output;
    EXPECT_EQ(ReadText(Key("auth.key")), authKey) << "a refused rotation changed the keys";

    CommandResult rotated = Vykd("init --rotate --verifier-key " + (mDir / "verifier.key").string(),
                                 mDir / "vykd.conf");
    ASSERT_EQ(rotated.exitCode, 0) << rotated.output;
    EXPECT_EQ(ReadText(Key("_vykkver.pub")), verifierPublic);
    EXPECT_NE(ReadText(Key("auth.key")), authKey);
    EXPECT_NE(ReadText(Key("dbproxy.cert")), proxyCertificate);
    EXPECT_FALSE(fs::exists(Key("verifier.key")));
    EXPECT_EQ(ModeOf(Key("auth.key")), 0600u);
    EXPECT_EQ(ModeOf(Key("dbproxy.key")), 0600u);

    // A daemon host without verifier.key serves the new keys, and a client that kept its
    // old _vykkver.pub logs in.
    CommandResult checked = Vykd("check", mDir / "vykd.conf");
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find("block id 2"), std::string::npos) << checked.output;
    WriteText(mDir / "password.txt", "rotated secret\n");
    CommandResult added = RunCommand(std::string(VYKD_PATH) + " account add tester -c " +
                                     (mDir / "vykd.conf").string() + " --password-fd 3 3<" +
                                     (mDir / "password.txt").string());
    ASSERT_EQ(added.exitCode, 0) << added.output;
    ASSERT_EQ(Vykd("start", mDir / "vykd.conf").exitCode, 0);
    std::ifstream ports(mDir / "vykd.ports");
    std::string service, address;
    ports >> service >> address;
    ASSERT_EQ(service, "auth");
    fs::create_directories(mDir / "client");
    WriteText(mDir / "client" / "_vykkver.pub", verifierPublic);
    CommandResult login = RunCommand(
        "cd " + (mDir / "client").string() + " && " + VYK_PATH + " login --server " + address +
        " --user tester --password-fd 3 3<" + (mDir / "password.txt").string());
    EXPECT_EQ(login.exitCode, 0) << login.output;
    EXPECT_NE(login.output.find("WS_Success"), std::string::npos) << login.output;
}

} // namespace
