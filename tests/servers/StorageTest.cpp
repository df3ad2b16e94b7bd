/*
 * Tests the account and ratings storage on real SQLite files, a new folder for each test. The
 * tests go through Storage and read the data back with its own queries, so a refused call is also
 * checked for having changed nothing. Two tests open the file a second time: one to let two
 * connections compete for the same transfer, one to raise the schema version with plain SQLite.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "servers/Storage.h"

namespace {

using vykd::Account;
using vykd::RatingsState;
using vykd::Storage;
using Result = Storage::Result;

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart. The folder is removed first in case
        // an earlier process with the same id left one behind.
        mDir = std::filesystem::temp_directory_path() /
               ("vykd-storage-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        mPath = (mDir / "vykd.db").string();
        ASSERT_TRUE(mStorage.Open(mPath, mError)) << mError;
    }
    void TearDown() override {
        mStorage.Close();
        std::filesystem::remove_all(mDir);
    }
    // On failure the test is marked as failed and an account with default values comes back,
    // because ASSERT cannot be used in a function that returns a value.
    Account Add(const std::string& name, const std::string& community = "QT7700") {
        Account account;
        EXPECT_EQ(mStorage.AddAccount(name, community, "$argon2id$fake", account, mError),
                  Result::Ok)
            << mError;
        return account;
    }

    std::filesystem::path mDir;
    std::string mPath;
    std::string mError;
    Storage mStorage;
};

TEST_F(StorageTest, AccountsAreAddedFoundListedAndRemoved) {
    Account alice = Add("alice");
    Account bob = Add("Bob", "KADREL4");
    EXPECT_NE(alice.userId, 0u);
    EXPECT_NE(alice.userId, bob.userId);
    EXPECT_NE(alice.communityId, bob.communityId);
    // A community is made once and shared: carol gets the default QT7700, as alice did, and so the
    // same id.
    EXPECT_EQ(Add("carol").communityId, alice.communityId);

    Account found;
    // Names are unique and found without regard to ASCII case.
    ASSERT_EQ(mStorage.FindAccount("BOB", found, mError), Result::Ok);
    EXPECT_EQ(found.userId, bob.userId);
    // The search ignores case, but the name comes back as it was first written.
    EXPECT_EQ(found.userName, "Bob");
    EXPECT_EQ(found.community, "KADREL4");
    Account duplicate;
    EXPECT_EQ(mStorage.AddAccount("ALICE", "QT7700", "h", duplicate, mError),
              Result::AlreadyExists);

    std::vector<Account> all;
    ASSERT_EQ(mStorage.ListAccounts(all, mError), Result::Ok);
    // alice, Bob and carol: the refused ALICE left no row behind.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].userName, "alice");

    ASSERT_EQ(mStorage.SetPasswordHash("alice", "$argon2id$new", mError), Result::Ok);
    // The hash was set by name and is read by id, so both must reach the same row.
    ASSERT_EQ(mStorage.FindAccountById(alice.userId, found, mError), Result::Ok);
    EXPECT_EQ(found.passwordHash, "$argon2id$new");

    EXPECT_EQ(mStorage.RemoveAccount("alice", mError), Result::Ok);
    EXPECT_EQ(mStorage.RemoveAccount("alice", mError), Result::NotFound);
    EXPECT_EQ(mStorage.FindAccount("alice", found, mError), Result::NotFound);
    EXPECT_EQ(mStorage.SetPasswordHash("alice", "x", mError), Result::NotFound);
    // A removed account's id is never given again: an old certificate must not name
    // a new account.
    Account again = Add("alice");
    // Ids have to keep growing after a removal. Reusing alice's old id would fail here, since the
    // new one must be greater than it.
    EXPECT_GT(again.userId, alice.userId);
    EXPECT_GT(again.userId, bob.userId);
}

TEST_F(StorageTest, InvalidAccountsAreRefused) {
    struct Case {
        std::string name, community, hash;
    } cases[] = {
        {"", "QT7700", "h"},
        {"x", "", "h"},
        {"x", "QT7700", ""},
        {std::string(Storage::kMaxUserNameBytes + 1, 'n'), "QT7700", "h"},
    };
    for (const Case& c : cases) {
        Account account;
        EXPECT_EQ(mStorage.AddAccount(c.name, c.community, c.hash, account, mError),
                  Result::Invalid)
            << c.name.size();
    }
    std::vector<Account> all;
    // Checks that a refusal comes before anything is written.
    ASSERT_EQ(mStorage.ListAccounts(all, mError), Result::Ok);
    EXPECT_TRUE(all.empty());
}

TEST_F(StorageTest, TransferStoresOnceAndResetAllowsAnother) {
    Account alice = Add("alice");
    // Has a 0 in the middle and a 255, so a record stored as text or cut at the first zero byte
    // would not compare equal.
    const std::vector<uint8_t> kadrel = {1, 2, 3, 0, 255};
    ASSERT_EQ(mStorage.SetKadrel4Record(alice.userId, kadrel, mError), Result::Ok);
    // No account has this id, and a record without an account must not be stored.
    EXPECT_EQ(mStorage.SetKadrel4Record(alice.userId + 100, kadrel, mError), Result::NotFound);

    RatingsState state;
    ASSERT_EQ(mStorage.GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_TRUE(state.hasKadrel4);
    EXPECT_EQ(state.kadrel4, kadrel);
    EXPECT_FALSE(state.hasQt7700);
    EXPECT_FALSE(state.transferred);

    ASSERT_EQ(mStorage.StoreTransfer(alice.userId, kadrel, 1000, mError), Result::Ok);
    // The second call differs in both data and time, so the checks below would show whichever of
    // them had been overwritten.
    EXPECT_EQ(mStorage.StoreTransfer(alice.userId, {9, 9}, 2000, mError), Result::AlreadyExists);
    ASSERT_EQ(mStorage.GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_EQ(state.qt7700, kadrel) << "the refused second transfer changed the record";
    EXPECT_TRUE(state.transferred);
    EXPECT_EQ(state.transferredAt, 1000);

    ASSERT_EQ(mStorage.ResetTransfer(alice.userId, mError), Result::Ok);
    ASSERT_EQ(mStorage.GetRatings(alice.userId, state, mError), Result::Ok);
    // The reset clears the transferred record and its mark but keeps the KADREL4 record, from
    // which a transfer can be made again. The same state object is reused, so GetRatings must also
    // clear what an earlier call filled in.
    EXPECT_FALSE(state.hasQt7700);
    EXPECT_FALSE(state.transferred);
    EXPECT_TRUE(state.hasKadrel4);
    // An empty record is a record, not a missing one.
    ASSERT_EQ(mStorage.StoreTransfer(alice.userId, {}, 3000, mError), Result::Ok);
    ASSERT_EQ(mStorage.GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_TRUE(state.hasQt7700);
    EXPECT_TRUE(state.qt7700.empty());

    // Removing the account takes its records along.
    ASSERT_EQ(mStorage.RemoveAccount("alice", mError), Result::Ok);
    EXPECT_EQ(mStorage.GetRatings(alice.userId, state, mError), Result::NotFound);
}

TEST_F(StorageTest, ConcurrentTransfersFromTwoConnectionsStoreExactlyOnce) {
    Account alice = Add("alice");
    // A second process (say, an administration command) opens the same file.
    Storage other;
    ASSERT_TRUE(other.Open(mPath, mError)) << mError;
    std::atomic<int> successes{0}, refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Takes i by value, since the loop changes it while the threads run. Each thread has its
        // own error string, because writing to mError from several would be a data race.
        threads.emplace_back([&, i] {
            std::string error;
            // Odd numbers use the second connection and even ones the first, four threads each. So
            // the rule has to hold between threads on one connection and between connections.
            Storage& storage = i % 2 ? other : mStorage;
            Result result =
                storage.StoreTransfer(alice.userId, {static_cast<uint8_t>(i)}, i, error);
            if (result == Result::Ok) {
                ++successes;
            } else if (result == Result::AlreadyExists) {
                // Any other result, such as an error for a locked database, is not counted and
                // makes the total of 7 below come out short.
                ++refusals;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(successes.load(), 1);
    EXPECT_EQ(refusals.load(), 7);
}

TEST_F(StorageTest, SchemaIsVersionedAndKeptAcrossReopen) {
    EXPECT_EQ(mStorage.SchemaVersion(), Storage::kSchemaVersion);
    Account alice = Add("alice");
    // Closing and opening the same object must work, and opening an existing file must keep its
    // rows. TearDown closes once more after this test, so Close is also called on a storage that
    // is already closed.
    mStorage.Close();
    ASSERT_TRUE(mStorage.Open(mPath, mError)) << mError;
    Account found;
    EXPECT_EQ(mStorage.FindAccount("alice", found, mError), Result::Ok);
    EXPECT_EQ(found.userId, alice.userId);
    mStorage.Close();

    // A file written by a newer daemon is refused rather than misread.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(mPath.c_str(), &db), SQLITE_OK);
    // Edits the file behind the storage's back, which was closed just before, so the next Open
    // finds version 99.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Storage newer;
    EXPECT_FALSE(newer.Open(mPath, mError));
    // The text tells this refusal from other reasons why Open may fail.
    EXPECT_NE(mError.find("newer"), std::string::npos) << mError;
}

TEST_F(StorageTest, NamesAreValuesNotSql) {
    // Pasted into an INSERT, the quote and bracket would end the value list, the DROP would run as
    // a statement of its own, and the dashes would hide the rest.
    const std::string hostile = "x'); DROP TABLE accounts; --";
    Account account = Add(hostile);
    Account found;
    ASSERT_EQ(mStorage.FindAccount(hostile, found, mError), Result::Ok);
    EXPECT_EQ(found.userName, hostile);
    std::vector<Account> all;
    EXPECT_EQ(mStorage.ListAccounts(all, mError), Result::Ok);
    // The table still exists and holds exactly the one account, so the name was stored as plain
    // data.
    EXPECT_EQ(all.size(), 1u);
}

} // namespace
