#pragma once

// A real PostgreSQL server for the tests, started with scripts/pg-throwaway.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vykdtest {

class PgTestCluster {
public:
    // The cluster that the whole test run shares: the one that CTest's fixture started,
    // or, when a test runs on its own, one started for this process and removed at its
    // exit. Null (with the reason) where PostgreSQL cannot be started.
    static PgTestCluster* Shared(std::string& reason);
    // A cluster of this test's own, for tests that stop and restart the server.
    static std::unique_ptr<PgTestCluster> StartPrivate(std::string& reason);

    ~PgTestCluster();
    PgTestCluster(const PgTestCluster&) = delete;
    PgTestCluster& operator=(const PgTestCluster&) = delete;

    const std::string& Folder() const { return mFolder; }
    // To the cluster's database "vykd".
    const std::string& Connection() const { return mConnection; }
    // Creates an empty database (dropping one of that name first) and gives its
    // connection string.
    bool CreateDatabase(const std::string& name, std::string& connection, std::string& error);
    void DropDatabase(const std::string& name);
    // Stops the server (sessions end at once) and starts it again on the same socket.
    bool Halt(std::string& error);
    bool Resume(std::string& error);

    // Runs statements through a connection of their own (the tests' view of the data).
    static bool Exec(const std::string& connection, const std::string& sql, std::string& error);
    // The first column of the first row, or empty.
    static std::string QueryValue(const std::string& connection, const std::string& sql);

    // A database name made from the running test's name.
    static std::string TestDatabaseName();

private:
    PgTestCluster(std::string folder, bool owned);
    static bool Run(const std::string& arguments, std::string& output);

    std::string mFolder;
    std::string mConnection;
    bool mOwned;
};

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

} // namespace vykdtest

// In a fixture's SetUp: a test that needs PostgreSQL is skipped with the reason where
// it cannot be had, except in CI, where it fails.
#define VYKD_SKIP_WITHOUT_POSTGRESQL(reason)                                                       \
    do {                                                                                           \
        if (vykdtest::InCi()) {                                                                    \
            FAIL() << "PostgreSQL is required with CI=true but cannot be started: " << reason;     \
        }                                                                                          \
        GTEST_SKIP() << "PostgreSQL cannot be started here, test skipped: " << reason;             \
    } while (0)
