#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestOps.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VersionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name keeps the fixture's tests apart. An earlier run can leave the same path
        // behind, so SetUp removes it before creating it.
        dir = std::filesystem::temp_directory_path() /
              ("vykapi-core-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        VYKAPICore::ResetVersionFileFlagForTesting();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void StartCore() {
        // The core is local, so it is already destroyed when the caller reads the file, and a
        // second call means a second core.
        VYKAPICore core(true, true, false);
        core.SetDirectory(dir.string() + "/");
        core.Startup();
    }

    std::filesystem::path dir;
};

TEST_F(VersionFileTest, NotCreatedWhenAbsent) {
    StartCore();
    EXPECT_FALSE(std::filesystem::exists(dir / "_vykapiversion.txt"));
}

TEST_F(VersionFileTest, RewrittenOncePerProcessWhenPresent) {
    const auto file = dir / "_vykapiversion.txt";
    std::ofstream(file) << "an older version line\nand more\n";
    StartCore();
    // Written in text mode: the line break is the system's (CR LF on Windows).
#if defined(_WIN32)
    EXPECT_EQ(ReadFile(file), "vykapi121401\r\n");
#else
    EXPECT_EQ(ReadFile(file), "vykapi121401\n");
#endif

    // A second core in the same process leaves the file alone.
    std::ofstream(file) << "changed";
    StartCore();
    EXPECT_EQ(ReadFile(file), "changed");
}

TEST(CoreLifecycle, StartupTwiceStartsNothingMore) {
    VYKAPICore core(true, true, false);
    EXPECT_FALSE(IsCoreRunning());
    core.Startup();
    core.Startup();
    EXPECT_TRUE(IsCoreRunning());
    EXPECT_EQ(GetVYKAPICore(), &core);
    core.Shutdown();
    EXPECT_FALSE(IsCoreRunning());
    core.Startup();
    EXPECT_TRUE(IsCoreRunning());

    // Completion shows that the restarted core still serves ops and does not merely report that it
    // is running.
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    op->onRun = [](ScriptedOp& self) { self.Finish(WS_Success); };
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    op->SetCompletion(done);
    op->RunAsync(1000);
    ASSERT_TRUE(WaitUntil([&] { return done->calls == 1; }));
}

TEST(CoreLifecycle, ShutdownKillsWhatIsArmedAndQueued) {
    SmartPtr<ScriptedOp> armed = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> armedDone = MakeRef<RecordingCompletion>();
    // Op and completion live outside the block so that the kill can be read after the core's
    // destructor.
    armed->SetCompletion(armedDone);
    {
        VYKAPICore core(true, true, false);
        core.Startup();
        armed->RunAsync(100000);
        // Leaving the block earlier could destroy the core before the timeout is armed. At 100000
        // ms the timeout itself cannot end the op first.
        ASSERT_TRUE(WaitUntil([&] { return core.GetTimerThread().ArmedCount() == 1; }));
    }
    EXPECT_EQ(GetVYKAPICore(), nullptr);
    EXPECT_EQ(armedDone->calls, 1);
    EXPECT_EQ(armedDone->lastStatus, WS_Killed);

    // Without a running core a socket op cannot be served: it is killed.
    SmartPtr<ScriptedOp> socketOp = MakeRef<ScriptedOp>();
    socketOp->SetRunInline(true);
    socketOp->RunAsync(AsyncOp::kNoTimeout);
    CoreAddSocketOp(socketOp);
    EXPECT_EQ(socketOp->GetStatus(), WS_Killed);
}

TEST(CoreLifecycle, UnthreadedCoreServesTimersFromItsPump) {
    VYKAPICore core(false, false, false);
    core.Startup();
    SmartPtr<ScriptedOp> op = MakeRef<ScriptedOp>();
    SmartPtr<RecordingCompletion> done = MakeRef<RecordingCompletion>();
    op->SetCompletion(done);
    op->RunAsync(30);
    EXPECT_EQ(op->runs, 0);
    // No closure finishes the op, so only its 30 ms timeout can. The limit of 200 rounds turns a
    // lost timeout into a failure instead of a hang.
    for (int round = 0; round < 200 && done->calls == 0; ++round) {
        core.Pump(20, 0);
    }
    EXPECT_EQ(done->calls, 1);
    EXPECT_EQ(done->lastStatus, WS_TimedOut);
}

class CountingThread : public Thread {
public:
    std::atomic<int> passes{0};
    void ThreadProc() override {
        while (!IsStopRequested()) {
            ++passes;
            mWakeEvent.Wait(1000);
        }
    }
};

TEST(Threads, StopWithoutStartDoesNothingAndAThreadRestarts) {
    CountingThread thread;
    EXPECT_TRUE(thread.IsStopRequested());
    thread.Stop(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsCurrent());

    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.passes >= 1; }));
    thread.Stop(true); // the signal ends the one-second wait at once
    EXPECT_FALSE(thread.IsRunning());
    // Read while the thread is stopped, so a higher count can come only from the second start.
    const int before = thread.passes;
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.passes > before; }));
    thread.Stop(true);
}

} // namespace
