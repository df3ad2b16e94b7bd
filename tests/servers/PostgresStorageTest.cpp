// What only the PostgreSQL backend has: connections that the server drops, a server
// that goes down and comes back, and a connection string that may hold a password.
#include <gtest/gtest.h>

#include "servers/PostgresStorage.h"
#include "tests/servers/PgTestCluster.h"

namespace {

using vykd::Account;
using vykd::PostgresStorage;
using vykd::RatingsState;
using Result = vykd::Storage::Result;
using vykdtest::PgTestCluster;

TEST(PostgresStorageTest, PasswordsNeverAppearInMessages) {
    const char* kSecret = "s3cret-pw";
    const char* cases[] = {
        "host=/nonexistent port=1 dbname=vykd user=vykd password=s3cret-pw",
        "postgresql://vykd:s3cret-pw@localhost:1/vykd?host=/nonexistent",
        "password='s3cret-pw' host=/nonexistent port=1",
    };
    for (const char* connection : cases) {
        PostgresStorage storage(connection, 1);
        EXPECT_EQ(storage.Describe().find(kSecret), std::string::npos) << storage.Describe();
        EXPECT_NE(storage.Describe().find("password=(hidden)"), std::string::npos)
            << storage.Describe();
        std::string error;
        ASSERT_FALSE(storage.Open(true, error)) << connection;
        EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
        EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
        // The daemon's own connection defaults are options libpq knows.
        EXPECT_EQ(error.find("invalid connection option"), std::string::npos) << error;
    }
}

class PostgresServerTest : public ::testing::Test {
protected:
    void OpenOn(const std::string& connection) {
        mStorage = std::make_unique<PostgresStorage>(connection, 3);
        ASSERT_TRUE(mStorage->Open(true, mError)) << mError;
        ASSERT_EQ(mStorage->AddAccount("racer", "VYK", "h", mAccount, mError), Result::Ok)
            << mError;
        ASSERT_EQ(mStorage->SetKadrel4Record(mAccount.userId, {4, 2}, mError), Result::Ok);
    }

    std::string mError;
    std::unique_ptr<PostgresStorage> mStorage;
    Account mAccount;
};

TEST_F(PostgresServerTest, ConnectionsDroppedByTheServerAreReplaced) {
    std::string reason;
    PgTestCluster* cluster = PgTestCluster::Shared(reason);
    if (!cluster) {
        VYKD_SKIP_WITHOUT_POSTGRESQL(reason);
    }
    const std::string database = PgTestCluster::TestDatabaseName();
    std::string connection;
    ASSERT_TRUE(cluster->CreateDatabase(database, connection, mError)) << mError;
    OpenOn(connection);
    for (int round = 0; round < 3; ++round) {
        // What an administrator's pg_terminate_backend or a failover proxy does.
        ASSERT_TRUE(PgTestCluster::Exec(cluster->Connection(),
                                        "SELECT pg_terminate_backend(pid) FROM "
                                        "pg_stat_activity WHERE datname = '" +
                                            database + "'",
                                        mError))
            << mError;
        // Idle connections that the server dropped cost no call its answer.
        Account found;
        EXPECT_EQ(mStorage->FindAccount("RACER", found, mError), Result::Ok) << mError;
        RatingsState state;
        EXPECT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
        EXPECT_EQ(state.kadrel4, (std::vector<uint8_t>{4, 2}));
    }
    mStorage.reset();
    cluster->DropDatabase(database);
}

TEST_F(PostgresServerTest, ServerDownFailsCallsAndLeavesNothingHalfWritten) {
    std::string reason;
    std::unique_ptr<PgTestCluster> cluster = PgTestCluster::StartPrivate(reason);
    if (!cluster) {
        VYKD_SKIP_WITHOUT_POSTGRESQL(reason);
    }
    OpenOn(cluster->Connection());
    ASSERT_TRUE(cluster->Halt(mError)) << mError;

    Account found;
    EXPECT_EQ(mStorage->FindAccount("racer", found, mError), Result::Error);
    EXPECT_FALSE(mError.empty());
    mError.clear();
    EXPECT_EQ(mStorage->StoreTransfer(mAccount.userId, {4, 2}, 100, mError), Result::Error);
    EXPECT_NE(mError.find("connect"), std::string::npos) << mError;

    // Back again: the same storage serves without being opened again, and the copy
    // that failed left no trace.
    ASSERT_TRUE(cluster->Resume(mError)) << mError;
    RatingsState state;
    ASSERT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
    EXPECT_FALSE(state.transferred);
    EXPECT_FALSE(state.hasQt7700);
    EXPECT_EQ(mStorage->StoreTransfer(mAccount.userId, {4, 2}, 200, mError), Result::Ok) << mError;
    ASSERT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
    EXPECT_TRUE(state.transferred);
    EXPECT_EQ(state.qt7700, (std::vector<uint8_t>{4, 2}));
    mStorage.reset();
}

} // namespace
