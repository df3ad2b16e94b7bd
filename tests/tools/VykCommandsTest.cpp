// Every vyk command as a user runs it: the real executable against a real daemon, with
// its output parsed by a real JSON parser and its password prompt on a real terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Commands.h"

namespace {

using Json = nlohmann::json;
using VYKAPI::test::FreePort;

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, not as an error; binary mode keeps the
// bytes as written.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::filesystem::path TestFolder() {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    return std::filesystem::temp_directory_path() /
           ("vyk-commands-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// vyk through bash (for its redirections), standard output and error apart.
Result Vyk(const std::filesystem::path& dir, const std::string& arguments,
           const std::string& stdoutTarget = "") {
    // With a target such as /dev/full nothing is read back, so Result::out is empty then and only
    // the exit code and err tell what happened.
    const std::string out = stdoutTarget.empty() ? (dir / "out").string() : stdoutTarget;
    const std::string command = "cd '" + dir.string() + "' && " + VYK_PATH + " " + arguments +
                                " >" + out + " 2>" + (dir / "err").string();
    Result result;
    // The arguments go into the shell text unquoted, which is what makes a redirection such as
    // 3<password work; a double quote among them would end the bash -c string early.
    result.exitCode = VYKAPI::test::RunCommand("bash -c \"" + command + "\"").exitCode;
    result.out = stdoutTarget.empty() ? ReadFile(dir / "out") : "";
    result.err = ReadFile(dir / "err");
    return result;
}

class VykCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = TestFolder();
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override {
        // After a failure the folder stays, with the out and err of the last command in it.
        if (!HasFailure()) {
            std::filesystem::remove_all(mDir);
        }
    }
    std::filesystem::path mDir;
};

TEST_F(VykCommandLine, EveryCommandReadsItsOptionsTheSameWay) {
    struct Case {
        std::string arguments; // after the command
        int exitCode;
        std::string err; // "CMD" stands for the command
    };
    // Each row is a usage error, exit code 2. Its err is looked for anywhere in the error output,
    // so a row can give just the part that matters; the first also requires the command's usage to
    // follow the message directly.
    const Case cases[] = {
        {"--frob", 2, "vyk CMD: unknown option '--frob'\nusage: vyk CMD "},
        {"--frob=1", 2, "vyk CMD: unknown option '--frob'\n"},
        {"-x", 2, "vyk CMD: unknown option '-x'\n"},
        {"--server", 2, "vyk CMD: --server needs a value\n"},
        {"--json=yes", 2, "vyk CMD: --json takes no value\n"},
        {"--password secret", 2, "vyk CMD: a password is never taken from the command line"},
        {"--timeout=soon --server 127.0.0.1:1", 2, "--timeout needs a number of milliseconds"},
    };
    for (const char* command : {"dir", "login", "proxy", "transfer"}) {
        for (const Case& c : cases) {
            if (std::string(command) == "dir" && c.arguments.rfind("--password", 0) == 0) {
                continue; // dir takes no password at all: an unknown option there
            }
            Result result = Vyk(mDir, std::string(command) + " " + c.arguments);
            std::string expected = c.err;
            // Replaces each CMD in turn: for dir the first row becomes "vyk dir: unknown option
            // '--frob'", a newline and "usage: vyk dir ". It ends because no command name contains
            // CMD.
            for (size_t at; (at = expected.find("CMD")) != std::string::npos;) {
                expected.replace(at, 3, command);
            }
            EXPECT_EQ(result.exitCode, c.exitCode) << command << " " << c.arguments;
            EXPECT_NE(result.err.find(expected), std::string::npos)
                << command << " " << c.arguments << ": " << result.err;
            EXPECT_EQ(result.out, "") << command << " " << c.arguments;
        }
        for (const char* help : {"-h", "--help"}) {
            Result result = Vyk(mDir, std::string(command) + " " + help);
            EXPECT_EQ(result.exitCode, 0) << command << " " << help;
            // rfind with position 0 can match only at the start, so this is a starts-with test:
            // help goes to standard output and begins with the usage line.
            EXPECT_EQ(result.out.rfind(std::string("usage: vyk ") + command + " ", 0), 0u)
                << result.out;
            EXPECT_NE(result.out.find("--json"), std::string::npos) << command;
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(VykCommandLine, TheProgramAnswersVersionHelpAndUnknownCommands) {
    Result version = Vyk(mDir, "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("vyk ") + VYK_VERSION + "\n");
    for (const char* help : {"-h", "--help", "help"}) {
        Result result = Vyk(mDir, help);
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_EQ(result.out.rfind("usage: vyk COMMAND", 0), 0u) << help;
    }
    Result none = Vyk(mDir, "");
    EXPECT_EQ(none.exitCode, 2);
    Result frob = Vyk(mDir, "frob");
    EXPECT_EQ(frob.exitCode, 2);
    EXPECT_EQ(frob.err.rfind("vyk: unknown command 'frob'\n", 0), 0u) << frob.err;
    Result option = Vyk(mDir, "--frob");
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_EQ(option.err.rfind("vyk: unknown option '--frob'\n", 0), 0u) << option.err;
}

TEST_F(VykCommandLine, AFailedWriteToStandardOutputIsAnError) {
    for (const char* arguments : {"--version", "--help", "dir --help", "transfer -h"}) {
        // /dev/full accepts the open and fails each write with ENOSPC, so vyk starts normally and
        // the failure shows only when it writes or flushes. The exit code is 1 here, apart from
        // the 2 of a usage error.
        Result result = Vyk(mDir, arguments, "/dev/full");
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_NE(result.err.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << arguments << ": " << result.err;
    }
}

// The password prompt on a real terminal (a pseudo-terminal that vyk has as its
// controlling terminal): echo is off while it waits, and a signal from the keyboard
// puts it back before the process stops or ends.
TEST_F(VykCommandLine, ThePasswordPromptGivesTheEchoBackOnCtrlZAndCtrlC) {
    // The test holds the master side, playing the keyboard and the screen; O_NOCTTY keeps the
    // terminal from becoming the test's own controlling terminal, where the Ctrl-C below would
    // reach the test.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied before the fork, since ptsname returns a static buffer and the child needs the name
    // too.
    const std::string slaveName = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        // TIOCSCTTY requires a session leader without a controlling terminal. Once the child holds
        // the terminal, the control characters written to master become signals for its process
        // group, not for the test's.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        // With no --password-fd, login asks at the terminal. Nothing has to listen at the address,
        // as the test never answers the prompt.
        execl(VYK_PATH, VYK_PATH, "login", "--server", "127.0.0.1:1", "--user", "racer", nullptr);
        _exit(127);
    }
    // The test's own handle on the slave side reads the terminal settings, and keeps the slave
    // open so that they can still be read after vyk has ended.
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    auto echoOn = [&] {
        termios settings{};
        tcgetattr(slave, &settings);
        return (settings.c_lflag & ECHO) != 0;
    };
    auto awaitPrompt = [&] {
        std::string shown;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The prompt may come in several pieces, so the search runs over all the text so far. Each
        // poll waits at most 50 ms, which keeps the 10-second limit in force even if nothing is
        // printed.
        while (shown.find("Password: ") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            char chunk[256];
            if (poll(&p, 1, 50) > 0) {
                const ssize_t got = read(master, chunk, sizeof chunk);
                if (got > 0) {
                    shown.append(chunk, static_cast<size_t>(got));
                }
            }
        }
        return shown;
    };
    ASSERT_NE(awaitPrompt().find("Password: "), std::string::npos);
    EXPECT_FALSE(echoOn()) << "the password would be shown";

    // Waits a bounded time for the child to stop or end; a fault must fail, not hang.
    auto awaitChange = [&](int& status) {
        // 500 tries 10 ms apart give about 5 seconds. WUNTRACED makes waitpid report a stopped
        // child too, not just an ended one; WNOHANG keeps the call from blocking. On a timeout the
        // child is killed and reaped, so none is left behind.
        for (int i = 0; i < 500; ++i) {
            if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    };

    // Ctrl-Z: stopped with the echo back; resumed, the echo is off again. (A process
    // whose group has no parent in its session, as here, is not stopped by the default
    // action of Ctrl-Z at all; vyk stops itself.)
    ASSERT_EQ(write(master, "\x1a", 1), 1);
    int status = 0;
    ASSERT_TRUE(awaitChange(status)) << "Ctrl-Z did not stop vyk";
    EXPECT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(echoOn()) << "stopped at the prompt with the echo off";
    kill(child, SIGCONT);
    // kill can return before the child has run again, so the echo gets up to 2 seconds (200 x 10
    // ms) to go off.
    for (int i = 0; i < 200 && echoOn(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(echoOn()) << "resumed at the prompt with the echo on";

    // Ctrl-C: ended by the signal, as without the handler, with the echo back.
    ASSERT_EQ(write(master, "\x03", 1), 1);
    ASSERT_TRUE(awaitChange(status)) << "Ctrl-C did not end vyk";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(echoOn()) << "Ctrl-C at the prompt left the terminal without echo";
    close(slave);
    close(master);
}

// A daemon with every service, an account with a KADREL4 record, and a directory
// entry whose texts hold control characters.
class VykAgainstDaemon : public ::testing::Test {
protected:
    // Ten bytes with a tab and two other control characters, to show that the record passes
    // through unchanged. It must hold no zero byte, which would cut it short here and in the
    // comparisons, as they take it as a C string.
    static constexpr const char* kRecord = "K4\tbytes\x01\x7f";

    void SetUp() override {
        mDir = TestFolder();
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        std::ofstream(mDir / "password") << "chicane\n";
        std::ofstream(mDir / "wrong") << "hairpin\n";
        std::ofstream(mDir / "k4.bin", std::ios::binary) << kRecord;
        // A port that FreePort found can be taken before the daemon binds it, so a failed start is
        // tried again with new ports, five times at most. The set-up commands run on the first
        // pass only; later passes rewrite just vykd.conf.
        for (int attempt = 0; attempt < 5 && !mStarted; ++attempt) {
            WriteConfig();
            if (attempt == 0) {
                ASSERT_EQ(Vykd("init").exitCode, 0);
                ASSERT_EQ(Vykd("account add racer --password-fd 3 3<password").exitCode, 0);
                ASSERT_EQ(Vykd("ratings set racer --kadrel4 k4.bin").exitCode, 0);
                std::filesystem::copy_file(mDir / "keys" / "_vykkver.pub", mDir / "_vykkver.pub");
            }
            mStarted = Vykd("start").exitCode == 0;
        }
        ASSERT_TRUE(mStarted);
    }
    void TearDown() override {
        if (mStarted) {
            Vykd("stop");
        }
        if (!HasFailure()) {
            std::filesystem::remove_all(mDir);
        }
    }

    // The display of /Odd/Tabbed has a real tab after the a and, further on, the four characters
    // \x09; its data is a type, a colon and the content in hex. The UserID Server, Rankings Server
    // and AuthServer entries point at the daemon's own services, so that transfer can find them
    // from the directory address alone.
    void WriteConfig() {
        const std::string directory = "127.0.0.1:" + std::to_string(FreePort());
        mAuth = "127.0.0.1:" + std::to_string(FreePort());
        mProxy = "127.0.0.1:" + std::to_string(FreePort());
        mDirectory = directory;
        std::ofstream(mDir / "vykd.conf", std::ios::trunc)
            << "[daemon]\nlog_file = vykd.log\npid_file = vykd.pid\n"
            << "[auth]\nlisten = " << mAuth
            << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
            << "[dbproxy]\nlisten = " << mProxy << "\n[directory]\nlisten = " << directory
            << "\n[dir /QT7700]\n[dir /Odd]\n"
            << "[service /Odd/Tabbed]\naddress = " << mProxy
            << "\ndisplay = a\tb \\x09 \"q\"\ndata = k\tey:09410a\n"
            << "[service /QT7700/UserID Server]\naddress = " << mProxy
            << "\ndisplay = UserID Server\n"
            << "[service /QT7700/Rankings Server]\naddress = " << mProxy
            << "\ndisplay = Rankings Server\n"
            << "[service /HelixServers/Auth/AuthServer]\naddress = " << mAuth
            << "\ndisplay = AuthServer\n";
    }
    VYKAPI::test::CommandResult Vykd(const std::string& arguments) {
        return VYKAPI::test::RunCommand("bash -c \"cd '" + mDir.string() + "' && " + VYKD_PATH +
                                        " " + arguments + " -c vykd.conf\"");
    }
    Result Run(const std::string& arguments, const std::string& stdoutTarget = "") {
        return Vyk(mDir, arguments, stdoutTarget);
    }
    // The redirection is part of the text, so this works only through a shell; options such as
    // --json can still be appended after it.
    std::string Login(const char* passwordFile) {
        return "login --server " + mAuth + " --user racer --password-fd 3 3<" + passwordFile;
    }

    std::filesystem::path mDir;
    std::string mDirectory;
    std::string mAuth;
    std::string mProxy;
    bool mStarted = false;
};

TEST_F(VykAgainstDaemon, DirJsonKeepsEveryCharacterAndARealTabDiffersFromItsEscape) {
    // The utility's flags and the data objects with their types and contents.
    Result result = Run("dir --json --flags 0x06000e23 --server " + mDirectory + " /Odd");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Json answer = Json::parse(result.out);
    ASSERT_EQ(answer["entries"].size(), 1u) << result.out;
    const Json& entry = answer["entries"][0];
    // After parsing, the tab is one character and the escape-like text is four, so the two stay
    // distinct; the text form below prints both as \x09.
    EXPECT_EQ(entry["display"], "a\tb \\x09 \"q\"");
    EXPECT_EQ(entry["data"][0]["type"], "k\tey");
    EXPECT_EQ(entry["data"][0]["hex"], "09410a");
    EXPECT_EQ(entry["data"][0]["text"], "\tA\n");
    EXPECT_EQ(answer["status"], "WS_Success");
    // The text form keeps showing control characters as escapes, for the terminal.
    Result text = Run("dir --server " + mDirectory + " /Odd");
    EXPECT_NE(text.out.find("display=\"a\\x09b \\x09 \"q\"\""), std::string::npos) << text.out;
}

TEST_F(VykAgainstDaemon, LoginProxyAndTransferAnswerInJson) {
    Result login = Run(Login("password") + " --json");
    // Checked before parsing, since Json::parse throws on text that is not JSON and vyk's own
    // message would be lost.
    ASSERT_EQ(login.exitCode, 0) << login.err;
    const Json certificate = Json::parse(login.out);
    EXPECT_EQ(certificate["status"], "WS_Success");
    EXPECT_GE(certificate["user_id"].get<int>(), 1);
    EXPECT_EQ(certificate["user_name"], "racer");
    EXPECT_GT(certificate["seconds_left"].get<int>(), 0);
    EXPECT_GT(certificate["expires_unix"].get<long>(), 0);

    Result refused = Run(Login("wrong") + " --json");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(Json::parse(refused.out), Json::parse(R"({"status":"WS_AuthServ_BadPassword"})"));

    const std::string fetch = "proxy --server " + mProxy + " --auth-server " + mAuth +
                              " --user racer --password-fd 3 3<password --type 1005 --subtype 5";
    Result proxy = Run(fetch + " --json");
    ASSERT_EQ(proxy.exitCode, 0) << proxy.err;
    const Json reply = Json::parse(proxy.out);
    EXPECT_EQ(reply["status"], "WS_Success");
    EXPECT_EQ(reply["data_bytes"], std::string(kRecord).size());
    // The ten bytes of kRecord: 4b 34 is K4, 09 the tab, 01 and 7f the last two.
    EXPECT_EQ(reply["data_hex"], "4b34096279746573017f");

    // --out - puts exactly the record's bytes on standard output, the summary apart.
    Result raw = Run(fetch + " --out -");
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out, kRecord);
    EXPECT_NE(raw.err.find("status: WS_Success"), std::string::npos) << raw.err;
    // Both would write to standard output, so the pair is refused as a usage error.
    EXPECT_EQ(Run(fetch + " --out - --json").exitCode, 2);

    const std::string transfer =
        "transfer --server " + mDirectory + " --user racer --password-fd 3 3<password --json";
    Result first = Run(transfer);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const Json done = Json::parse(first.out);
    EXPECT_EQ(done["transferred"], true);
    ASSERT_EQ(done["steps"].size(), 4u);
    const char* steps[] = {"lookup", "login", "fetch", "copy"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(done["steps"][i]["step"], steps[i]);
        EXPECT_EQ(done["steps"][i]["status"], "WS_Success");
    }
    EXPECT_EQ(done["message"], "Your KADREL4 ratings have been successfully transfered!");
    // The same command again: the first run stored the ratings, so now the copy, the fourth step,
    // is refused and the exit code is 1. The order of the two runs matters.
    Result second = Run(transfer);
    EXPECT_EQ(second.exitCode, 1);
    const Json again = Json::parse(second.out);
    EXPECT_EQ(again["transferred"], false);
    EXPECT_EQ(again["steps"][3]["status"], "WS_DBProxyServ_DataAlreadyExists");
    EXPECT_FALSE(again["steps"][3]["reply_text"].get<std::string>().empty());
}

TEST_F(VykAgainstDaemon, AnAnswerThatCannotBeWrittenIsAFailure) {
    // Each command succeeds against the daemon and fails only for its output.
    const std::string commands[] = {
        "dir --server " + mDirectory + " /QT7700",
        "dir --json --server " + mDirectory + " /QT7700",
        Login("password"),
    };
    for (const std::string& command : commands) {
        // The run into /dev/null shows that the command itself works, so the exit code 1 below
        // comes from the output.
        EXPECT_EQ(Run(command, "/dev/null").exitCode, 0) << command;
        Result full = Run(command, "/dev/full");
        EXPECT_EQ(full.exitCode, 1) << command;
        EXPECT_NE(full.err.find("cannot write to standard output"), std::string::npos)
            << command << ": " << full.err;
    }
}

} // namespace
