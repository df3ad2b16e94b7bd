/*
 * Starts the vyk executable as a child process and checks the exit code and printed text of its
 * dir command from outside. RunVyk forks, executes and collects the output. The parameterised test
 * feeds it bad ports and overlong paths that must be refused with exit code 2, and the last test
 * sends the longest accepted path into a lookup that fails. Together they pin the path limit from
 * both sides: 32767 units pass, 32768 do not.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct CommandResult {
    // -1 cannot be mistaken for a real exit status, which lies between 0 and 255; it remains when
    // the pipe could not be made or the child did not exit normally.
    int exitCode = -1;
    std::string output;
};

// Runs vyk with the arguments (no shell in between) and collects both output streams.
CommandResult RunVyk(const std::vector<std::string>& arguments) {
    CommandResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VYK_PATH));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(VYK_PATH, argv.data());
        // Reached only when execv fails; _exit leaves without flushing stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never report end of file.
    close(pipeEnds[1]);
    char chunk[4096];
    ssize_t got;
    // Drained before waitpid, because a child blocked on a full pipe would never exit.
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        result.output.append(chunk, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // What the error message must contain.
    std::string named;
};

class VykDirUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(VykDirUsage, RefusesWithExitTwoNamingTheBadInput) {
    const UsageCase& c = GetParam();
    std::vector<std::string> arguments = {"dir"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CommandResult result = RunVyk(arguments);
    EXPECT_EQ(result.exitCode, 2) << result.output.substr(0, 500);
    EXPECT_NE(result.output.find(c.named), std::string::npos) << result.output.substr(0, 500);
    // Refused before any lookup was made.
    EXPECT_EQ(result.output.find("status:"), std::string::npos) << result.output.substr(0, 500);
}

// One slash and 32766 letters make 32767 units.
const std::string kLongestPath = "/" + std::string(32766, 'a');

// A refusal that prints the usage text cannot be a case here: that text contains "exit status:",
// which the test would take for a lookup. Cut to 16 bits, 70000 would become 4464 and 99999 would
// become 34463.
INSTANTIATE_TEST_SUITE_P(
    Cases, VykDirUsage,
    ::testing::Values(
        UsageCase{
            "port_beyond_16_bits", {"--server", "127.0.0.1:70000", "/QT7700"}, "'127.0.0.1:70000'"},
        UsageCase{
            "port_beyond_65535", {"--server", "127.0.0.1:99999", "/QT7700"}, "'127.0.0.1:99999'"},
        UsageCase{"port_zero", {"--server", "127.0.0.1:0", "/QT7700"}, "'127.0.0.1:0'"},
        UsageCase{"port_not_a_number", {"--server", "127.0.0.1:abc", "/QT7700"}, "'127.0.0.1:abc'"},
        UsageCase{"port_with_sign", {"--server", "127.0.0.1:+80", "/QT7700"}, "'127.0.0.1:+80'"},
        UsageCase{"no_port", {"--server", "127.0.0.1", "/QT7700"}, "'127.0.0.1'"},
        UsageCase{"path_one_unit_too_long",
                  {"--server", "127.0.0.1:1", kLongestPath + "a"},
                  "32768 UTF-16 units"},
        UsageCase{"path_that_would_wrap",
                  {"--server", "127.0.0.1:1", "/" + std::string(69999, 'a')},
                  "70000 UTF-16 units"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(VykDir, ThePathAtTheBoundIsLookedUp) {
    // Nothing listens on port 1 of loopback: the lookup is made and fails.
    CommandResult result =
        RunVyk({"dir", "--server", "127.0.0.1:1", "--timeout", "10000", kLongestPath});
    EXPECT_EQ(result.exitCode, 1) << result.output.substr(0, 500);
    EXPECT_NE(result.output.find("status: "), std::string::npos) << result.output.substr(0, 500);
}

} // namespace
