// The pid-file bookkeeping against real child processes: a daemon that has ended but is
// not yet reaped by whatever adopted it counts as stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "servers/platform/ProcessControl.h"

namespace {

using vykd::ProcessControl;

class ProcessControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPidFile = (std::filesystem::path(::testing::TempDir()) /
                    ("vykd-process-" + std::to_string(getpid()) + ".pid"))
                       .string();
    }
    void TearDown() override {
        if (mChild > 0) {
            kill(mChild, SIGKILL);
            waitpid(mChild, nullptr, 0);
        }
        std::filesystem::remove(mPidFile);
    }
    // A child that waits for a signal, recorded in the pid file.
    void StartChild(bool exitAtOnce) {
        mChild = fork();
        ASSERT_GE(mChild, 0);
        if (mChild == 0) {
            if (!exitAtOnce) {
                pause();
            }
            _exit(0);
        }
        std::ofstream(mPidFile) << mChild << "\n";
    }
    // A child running another program, as a pid left behind by a killed daemon may
    // name after a reboot.
    void StartOtherProgram() {
        mChild = fork();
        ASSERT_GE(mChild, 0);
        if (mChild == 0) {
            execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits until the child runs the other program, not a copy of this one.
        const std::string comm = "/proc/" + std::to_string(mChild) + "/comm";
        for (int i = 0; i < 500; ++i) {
            std::string name;
            std::getline(std::ifstream(comm) >> std::ws, name);
            if (name == "sleep") {
                break;
            }
            usleep(10000);
        }
        std::ofstream(mPidFile) << mChild << "\n";
    }

    std::string mPidFile;
    pid_t mChild = -1;
};

TEST_F(ProcessControlTest, AnEndedProcessNotYetReapedIsNotRunning) {
    ASSERT_NO_FATAL_FAILURE(StartChild(true));
    // Waits for the end without reaping, so the child stays a zombie.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(mChild), &info, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(kill(mChild, 0), 0) << "the zombie should still answer kill(pid, 0)";
    EXPECT_EQ(ProcessControl::RunningPid(mPidFile), 0);
    std::string error;
    EXPECT_FALSE(ProcessControl::Stop(mPidFile, 1000, error));
    EXPECT_NE(error.find("not running"), std::string::npos) << error;
}

TEST_F(ProcessControlTest, StopReturnsOnceTheProcessEndedEvenBeforeItIsReaped) {
    ASSERT_NO_FATAL_FAILURE(StartChild(false));
    EXPECT_EQ(ProcessControl::RunningPid(mPidFile), mChild);
    std::string error;
    // Nobody reaps the child until Stop has returned.
    EXPECT_TRUE(ProcessControl::Stop(mPidFile, 5000, error)) << error;
    int status = 0;
    ASSERT_EQ(waitpid(mChild, &status, 0), mChild);
    mChild = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(ProcessControlTest, AStalePidOfAnotherProgramIsNotRunningAndIsNotSignalled) {
    ASSERT_NO_FATAL_FAILURE(StartOtherProgram());
    EXPECT_EQ(ProcessControl::RunningPid(mPidFile), 0);
    std::string error;
    EXPECT_FALSE(ProcessControl::Stop(mPidFile, 1000, error));
    EXPECT_NE(error.find("not running"), std::string::npos) << error;
    EXPECT_EQ(waitpid(mChild, nullptr, WNOHANG), 0) << "the other program was signalled";
}

// Two daemons started at once on one configuration both find no running daemon; the
// pid file lets only the first one serve.
TEST_F(ProcessControlTest, ASecondDaemonCannotTakeAPidFileThatALiveOneHolds) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    mChild = fork();
    ASSERT_GE(mChild, 0);
    if (mChild == 0) {
        std::string error;
        const char verdict = ProcessControl::WritePidFile(mPidFile, error) ? '1' : '0';
        (void)!write(ready[1], &verdict, 1);
        pause();
        _exit(0);
    }
    char verdict = 0;
    ASSERT_EQ(read(ready[0], &verdict, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(verdict, '1');
    std::string error;
    EXPECT_FALSE(ProcessControl::WritePidFile(mPidFile, error));
    EXPECT_NE(error.find("already running"), std::string::npos) << error;
    EXPECT_EQ(ProcessControl::RunningPid(mPidFile), mChild) << "the live daemon's pid was replaced";
}

// A daemon started under another name than the command that asks for it (a link, a
// renamed copy) is running all the same: it holds its pid file.
TEST_F(ProcessControlTest, ADaemonHoldingItsPidFileRunsWhateverItsName) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    mChild = fork();
    ASSERT_GE(mChild, 0);
    if (mChild == 0) {
        std::string error;
        const bool written = ProcessControl::WritePidFile(mPidFile, error);
        prctl(PR_SET_NAME, "another-name");
        const char verdict = written ? '1' : '0';
        (void)!write(ready[1], &verdict, 1);
        pause();
        _exit(0);
    }
    char verdict = 0;
    ASSERT_EQ(read(ready[0], &verdict, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(verdict, '1');
    EXPECT_EQ(ProcessControl::RunningPid(mPidFile), mChild);
    std::string error;
    EXPECT_TRUE(ProcessControl::Stop(mPidFile, 5000, error)) << error;
}

} // namespace
