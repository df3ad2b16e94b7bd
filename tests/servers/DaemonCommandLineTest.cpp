// The real vykd's command line: help and version, usage faults (exit 2), stopping a
// stopped daemon, and output that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Commands.h"

namespace {

namespace fs = std::filesystem;
using VYKAPI::test::CommandResult;
using VYKAPI::test::RunCommand;

// Each test hands vykd a line of arguments through the Vykd helper and judges the exit code,
// standard output and standard error apart from one another. SetUp writes a small configuration
// into a folder under the test's temporary directory and TearDown removes that folder, so whatever
// one test adds to it cannot reach the next. The exit codes are the contract checked here: 0 for
// success, 1 for a failure, 2 for a usage fault, and 3 from status when no daemon runs.
class DaemonCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side out of each other's folder.
        mDir = fs::path(::testing::TempDir()) / ("vykd-cli-" + std::to_string(getpid()));
        fs::create_directories(mDir);
        // Port 0 lets the system pick a free port, so starting this daemon cannot collide with one
        // already listening.
        std::ofstream(mDir / "vykd.conf") << "[directory]\nlisten = 127.0.0.1:0\n";
        mConfig = (mDir / "vykd.conf").string();
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Standard output alone, standard error alone, and the exit code.
    struct Outcome {
        int exitCode;
        std::string out;
        std::string err;
    };
    // The arguments go to the shell unquoted, so a test can pass several words or even a
    // redirection such as ">/dev/full". A value with spaces or shell characters needs its own
    // quotes.
    Outcome Vykd(const std::string& arguments) {
        const std::string err = (mDir / "stderr").string();
        // In a subshell, so that its standard error is not joined to standard output.
        CommandResult result =
            RunCommand("(" + std::string(VYKD_PATH) + " " + arguments + " 2>" + err + ")");
        // Read after RunCommand has returned, when the command has finished writing. Each call
        // overwrites the file, so the text belongs to this run alone.
        std::ifstream file(err);
        std::string errText((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
        return {result.exitCode, result.output, errText};
    }

    fs::path mDir;
    std::string mConfig;
};

TEST_F(DaemonCommandLine, HelpAndVersionAnswerWithoutAConfiguration) {
    Outcome version = Vykd("--version");
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so an extra line or a missing newline fails too.
    EXPECT_EQ(version.out, std::string("vykd ") + VYKD_EXPECTED_VERSION + "\n");
    for (const char* help : {"-h", "--help", "help"}) {
        Outcome program = Vykd(help);
        EXPECT_EQ(program.exitCode, 0) << help;
        EXPECT_EQ(program.err, "") << help;
        EXPECT_NE(program.out.find("usage: vykd COMMAND"), std::string::npos) << program.out;
        for (const char* command :
             {"run", "start", "stop", "status", "check", "migrate", "init", "account", "ratings"}) {
            // The line break and two spaces before the name and the space after it tie the match
            // to a command's own line; "run" inside another word does not count.
            EXPECT_NE(program.out.find(std::string("\n  ") + command + " "), std::string::npos)
                << command << " missing from\n"
                << program.out;
        }
    }
    // Each command's help, in every spelling, asks for nothing else first.
    for (const char* command :
         {"run", "start", "stop", "status", "check", "migrate", "init", "account", "ratings"}) {
        // None of these forms names a configuration. The last one puts an unknown option before
        // --help, and help must still win over the usage fault.
        for (const std::string& form :
             {std::string(command) + " --help", std::string(command) + " -h",
              "help " + std::string(command), std::string(command) + " --frob --help"}) {
            Outcome help = Vykd(form);
            EXPECT_EQ(help.exitCode, 0) << form << "\n" << help.err;
            // rfind with position 0 can match at the start alone, so this is a prefix test: the
            // usage line must come first.
            EXPECT_EQ(help.out.rfind(std::string("usage: vykd ") + command, 0), 0u) << form << "\n"
                                                                                    << help.out;
            EXPECT_NE(help.out.find("--config FILE"), std::string::npos) << help.out;
        }
    }
    EXPECT_NE(Vykd("init --help").out.find("--rotate"), std::string::npos);
    EXPECT_NE(Vykd("account --help").out.find("--password-fd N"), std::string::npos);
}

// The command names are taken from the help output rather than from a list here, so a command
// added to the help without an entry in the manual fails this test.
TEST_F(DaemonCommandLine, TheManualPageDescribesEveryCommandOfTheHelp) {
    std::ifstream file(VYKD_MAN_PAGE);
    const std::string manual((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    // A page that could not be opened also reads as empty; stopping here gives one clear failure
    // instead of one for each command.
    ASSERT_FALSE(manual.empty()) << VYKD_MAN_PAGE;
    Outcome help = Vykd("--help");
    std::istringstream lines(help.out);
    int commands = 0;
    bool inCommands = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "commands:") {
            inCommands = true;
        } else if (inCommands && line.rfind("  ", 0) == 0) {
            // For a line "  stop  text" the next space is at 6, so 6 - 2 = 4 characters from
            // position 2 give "stop". A name with nothing after it takes the rest of the line.
            const std::string name = line.substr(2, line.find(' ', 2) - 2);
            ++commands;
            // A command's entry starts its line: ".B name" or ".BR name" or ".BR "name ...".
            const bool described = manual.find("\n.B " + name + "\n") != std::string::npos ||
                                   manual.find("\n.BR " + name + " ") != std::string::npos ||
                                   manual.find("\n.BR \"" + name + " ") != std::string::npos;
            EXPECT_TRUE(described) << name << " is not in " << VYKD_MAN_PAGE;
        } else if (inCommands) {
            // The first line without the two-space indent, an empty one included, ends the command
            // list, so indented text further down is not taken for commands.
            inCommands = false;
        }
    }
    // Without a lower bound, a changed heading or indent would find no commands and the test would
    // pass having compared nothing.
    EXPECT_GE(commands, 10) << help.out;
}

// Each row pairs arguments with a part of the message expected on standard error. Standard output
// must stay empty, so a script reading it never takes a fault for an answer.
TEST_F(DaemonCommandLine, UsageFaultsExitTwoNamingTheFault) {
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "usage: vykd COMMAND"},
        {"frob", "unknown command 'frob'"},
        {"--frob", "unknown option '--frob'"},
        {"help frob", "no command 'frob'"},
        {"run", "vykd run: -c CONFIG is required"},
        {"check -c", "option '-c' needs a value"},
        {"run --frob -c " + mConfig, "vykd run: unknown option '--frob'"},
        {"run extra -c " + mConfig, "unexpected argument 'extra'"},
        {"status --force -c " + mConfig, "unknown option '--force'"},
        {"init --force --rotate -c " + mConfig, "exclude each other"},
        {"init --verifier-key x -c " + mConfig, "--verifier-key belongs to --rotate"},
        {"init --force=yes -c " + mConfig, "takes no value"},
        {"account add x --password-fd -1 -c " + mConfig, "--password-fd needs a descriptor"},
        {"account list --community A --community B -c " + mConfig, "given twice"},
    };
    for (const auto& c : cases) {
        Outcome result = Vykd(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n"
                                                                 << result.err;
        EXPECT_EQ(result.out, "") << c.arguments;
        // These two rows are the ones where the configuration itself is what is missing. The
        // others, even "frob" with no -c at all, must report their own fault and not send the user
        // after a configuration first.
        if (c.arguments != "run" && c.arguments != "check -c") {
            EXPECT_EQ(result.err.find("-c CONFIG is required"), std::string::npos)
                << c.arguments << "\n"
                << result.err;
        }
    }
}

TEST_F(DaemonCommandLine, OptionsTakeEitherSpellingAndAStoppedDaemonStopsAtOnce) {
    // --config=FILE, -cFILE and the option before the command's arguments all work.
    EXPECT_EQ(Vykd("status --config=" + mConfig).exitCode, 3);
    EXPECT_EQ(Vykd("status -c" + mConfig).exitCode, 3);
    Outcome stopped = Vykd("stop -c " + mConfig);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "not running\n");
    // The stops below need a daemon that really started, so a failed start ends the test here.
    ASSERT_EQ(Vykd("start -c " + mConfig).exitCode, 0);
    EXPECT_EQ(Vykd("stop -c " + mConfig).exitCode, 0);
    // The second stop finds nothing running and still succeeds, so a script may stop the daemon
    // without asking for its state first.
    EXPECT_EQ(Vykd("stop -c " + mConfig).exitCode, 0);
}

TEST_F(DaemonCommandLine, APidFileThatCannotBeReadIsNoProofOfAStoppedDaemon) {
    // A folder in the pid file's place stands for one the user may not read (the
    // packaged state folder is the service's own): even root cannot read it as a file.
    std::ofstream(mConfig, std::ios::app)
        << "[daemon]\npid_file = " << (mDir / "vykd.pid").string() << "\n";
    // Opening a folder may succeed, but reading it as a file fails, for root as well, so the
    // result does not depend on who runs the tests.
    fs::create_directory(mDir / "vykd.pid");
    for (const char* command : {"status", "stop"}) {
        Outcome result = Vykd(std::string(command) + " -c " + mConfig);
        // Neither 3 from status nor 0 from stop will do, since both would claim that no daemon
        // runs when its state is unknown.
        EXPECT_EQ(result.exitCode, 1) << command << ": " << result.out << result.err;
        EXPECT_EQ(result.out.find("not running"), std::string::npos) << command;
        EXPECT_NE(result.err.find("cannot read " + (mDir / "vykd.pid").string()), std::string::npos)
            << command << ": " << result.err;
    }
}

TEST_F(DaemonCommandLine, OutputThatCannotBeWrittenIsAFailure) {
    // This device accepts an open and fails each write with "No space left on device"; systems
    // without it cannot run the test.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const char* arguments : {"account list", "check", "status"}) {
        // This redirection stands inside the subshell and takes standard output away from
        // RunCommand, while standard error still goes to the helper's file.
        Outcome full = Vykd(std::string(arguments) + " -c " + mConfig + " >/dev/full");
        // For status the expected code is 1 and not the 3 of a stopped daemon: the lost output
        // outweighs the answer.
        EXPECT_EQ(full.exitCode, 1) << arguments << "\n" << full.err;
        EXPECT_NE(full.err.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << arguments << "\n"
            << full.err;
    }
    EXPECT_EQ(Vykd("--help >/dev/full").exitCode, 1);
}

} // namespace
