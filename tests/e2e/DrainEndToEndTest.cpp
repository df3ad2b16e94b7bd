// A daemon stopped (vykd stop) in the middle of a burst of vyk transfer runs: whatever
// the moment of the stop, a copy is stored exactly when its client was told it
// succeeded. The
// CI form runs a few rounds; VYKD_DRAIN_ROUNDS and VYKD_DRAIN_CLIENTS set the long
// form (20 rounds of 32 clients).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "servers/storage/SqliteStorage.h"
#include "tests/support/DaemonGroup.h"
#include "tests/support/SanitizerBuild.h"

namespace {

using vykdtest::DaemonGroup;

int FromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

bool Succeeded(int exitCode, const std::string& output) {
    return exitCode == 0 &&
           output.find("Copying data to QT7700 database... WS_Success") != std::string::npos;
}

// The daemon logs each stored copy as it queues the answer.
int CopiesLogged(const std::string& log) {
    int count = 0;
    for (size_t at = log.find("QT7700 record of"); at != std::string::npos;
         at = log.find("QT7700 record of", at + 1)) {
        ++count;
    }
    return count;
}

std::vector<uint32_t> UserIds(const std::string& database, int accounts) {
    vykd::SqliteStorage storage;
    std::string error;
    EXPECT_TRUE(storage.Open(database, error)) << error;
    std::vector<uint32_t> ids;
    for (int i = 0; i < accounts; ++i) {
        vykd::Account account;
        EXPECT_EQ(storage.FindAccount(DaemonGroup::NameOf(i), account, error),
                  vykd::Storage::Result::Ok)
            << error;
        ids.push_back(account.userId);
    }
    return ids;
}

TEST(DrainEndToEndTest, StopInTheMiddleOfTransfersLosesNoAnswer) {
    const int rounds = FromEnvironment("VYKD_DRAIN_ROUNDS", 6);
    const int clients =
        FromEnvironment("VYKD_DRAIN_CLIENTS", VYKAPI::test::ScaledForSanitizers(24, 8));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vykd-drain-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::string database = (folder / "vykd.db").string();
    DaemonGroup group(DaemonGroup::Paths{VYKD_PATH, VYK_PATH}, folder, "database = " + database);
    std::string error;
    ASSERT_TRUE(group.Init(error)) << error;
    ASSERT_TRUE(group.AddAccounts(clients, error)) << error;
    const std::vector<uint32_t> ids = UserIds(database, clients);

    // With the default grace time every round must drain in full; with none, the stop
    // drops the queued work and answers only what was running, and still no copy may be
    // stored unanswered.
    struct Case {
        const char* name;
        const char* settings;
        int rounds;
        bool drainsInFull;
    };
    const Case cases[] = {
        {"default grace", "", rounds, true},
        {"no grace", "shutdown_grace_ms = 0", std::max(1, rounds / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        group.SetDaemonSettings(c.settings);
        int copied = 0;
        int failed = 0;
        int drainedRounds = 0;
        int longestDrainMs = 0;
        for (int round = 0; round < c.rounds && !::testing::Test::HasFailure(); ++round) {
            {
                vykd::SqliteStorage storage;
                ASSERT_TRUE(storage.Open(database, error)) << error;
                for (uint32_t id : ids) {
                    ASSERT_NE(storage.ResetTransfer(id, error), vykd::Storage::Result::Error)
                        << error;
                }
            }
            ASSERT_TRUE(group.Start({2}, error)) << error;
            std::vector<std::future<std::pair<int, std::string>>> runs;
            for (int i = 0; i < clients; ++i) {
                runs.push_back(std::async(std::launch::async, [&group, i] {
                    std::string output;
                    const int exitCode = group.Transfer(i, 0, output);
                    return std::make_pair(exitCode, output);
                }));
            }
            // The stop lands while copies are being stored: after the first in round 0,
            // after nearly all in the last round.
            const int stopAfter = 1 + round * (clients - 1) / c.rounds;
            const auto started = std::chrono::steady_clock::now();
            while (CopiesLogged(group.Log(0)) < stopAfter &&
                   std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const auto delayMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            std::string stopOutput;
            EXPECT_EQ(group.Vykd(0, "stop", stopOutput), 0) << stopOutput;
            group.Stop(0, SIGKILL); // reaps it; it has ended already
            std::vector<std::pair<int, std::string>> results;
            for (auto& run : runs) {
                results.push_back(run.get());
            }
            const std::string log = group.Log(0);
            if (const size_t drained = log.find("drained in "); drained != std::string::npos) {
                ++drainedRounds;
                longestDrainMs = std::max(longestDrainMs, std::atoi(log.c_str() + drained + 11));
            }

            vykd::SqliteStorage storage;
            ASSERT_TRUE(storage.Open(database, error)) << error;
            for (int i = 0; i < clients; ++i) {
                vykd::RatingsState state;
                ASSERT_EQ(storage.GetRatings(ids[i], state, error), vykd::Storage::Result::Ok)
                    << error;
                const bool success = Succeeded(results[i].first, results[i].second);
                EXPECT_EQ(state.transferred, success)
                    << "round " << round << " (stop after " << stopAfter << " copies, " << delayMs
                    << " ms), " << DaemonGroup::NameOf(i)
                    << (state.transferred ? " stored" : " not stored") << ", the client said:\n"
                    << results[i].second << "\nthe daemon's log:\n"
                    << log;
                if (state.transferred) {
                    EXPECT_EQ(state.qt7700, DaemonGroup::RecordOf(i)) << DaemonGroup::NameOf(i);
                }
                (success ? copied : failed) += 1;
            }
            std::filesystem::remove(folder / "vykd0.log");
        }
        std::printf("drain, %s: %d rounds of %d clients: %d copies stored and answered, %d "
                    "failed without a copy, %d rounds drained in full (the longest in %d ms)\n",
                    c.name, c.rounds, clients, copied, failed, drainedRounds, longestDrainMs);
        std::fflush(stdout); // before the next fork copies the buffer
        if (c.drainsInFull) {
            EXPECT_EQ(drainedRounds, c.rounds);
        }
    }
    if (!::testing::Test::HasFailure()) {
        std::filesystem::remove_all(folder);
    }
}

} // namespace
