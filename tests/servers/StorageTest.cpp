// The storage test table, run against both backends: SQLite in a temporary file and
// PostgreSQL in a database of its own on a real server (scripts/pg-throwaway).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "servers/storage/SqliteStorage.h"
#include "servers/storage/Storage.h"
#include "servers/storage/StorageSchema.h"
#include "tests/servers/PgTestCluster.h"

namespace vykd {
// Test names and messages say which backend ran.
inline void PrintTo(StorageSettings::Backend backend, std::ostream* out) {
    *out << (backend == StorageSettings::Backend::Sqlite ? "SQLite" : "PostgreSQL");
}
} // namespace vykd

namespace {

using vykd::Account;
using vykd::RatingsState;
using vykd::Storage;
using vykd::StorageSettings;
using Backend = StorageSettings::Backend;
using Result = Storage::Result;
using vykdtest::PgTestCluster;

class StorageTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            // One folder per case: a parameterised case's name holds a '/'.
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            mDir = std::filesystem::temp_directory_path() /
                   ("vykd-storage-" + std::to_string(::getpid()) + "-" + name);
            std::filesystem::remove_all(mDir);
            std::filesystem::create_directories(mDir);
        } else {
            std::string reason;
            mCluster = PgTestCluster::Shared(reason);
            if (!mCluster) {
                VYKD_SKIP_WITHOUT_POSTGRESQL(reason);
            }
            mDatabase = PgTestCluster::TestDatabaseName();
            ASSERT_TRUE(mCluster->CreateDatabase(mDatabase, mConnection, mError)) << mError;
        }
        mStorage = NewStorage();
        ASSERT_TRUE(mStorage->Open(true, mError)) << mError;
    }
    void TearDown() override {
        if (mStorage) {
            mStorage->Close();
        }
        if (!mDir.empty()) {
            std::filesystem::remove_all(mDir);
        }
        if (mCluster && !HasFailure()) {
            mCluster->DropDatabase(mDatabase);
        }
    }

    // Another connection to the same data, as another daemon or command would have.
    std::unique_ptr<Storage> NewStorage() {
        StorageSettings settings;
        settings.backend = GetParam();
        settings.databasePath = (mDir / "vykd.db").string();
        settings.connection = mConnection;
        settings.connections = 4;
        return Storage::Create(settings);
    }
    // Changes the data behind the storage's back.
    void ExecDirectly(const std::string& sql) {
        if (GetParam() == Backend::Sqlite) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((mDir / "vykd.db").c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
            sqlite3_close(db);
        } else {
            std::string error;
            EXPECT_TRUE(PgTestCluster::Exec(mConnection, sql, error)) << error;
        }
    }
    Account Add(const std::string& name, const std::string& community = "QT7700") {
        Account account;
        EXPECT_EQ(mStorage->AddAccount(name, community, "$argon2id$fake", account, mError),
                  Result::Ok)
            << mError;
        return account;
    }

    std::filesystem::path mDir;
    PgTestCluster* mCluster = nullptr;
    std::string mDatabase;
    std::string mConnection;
    std::string mError;
    std::unique_ptr<Storage> mStorage;
};

TEST_P(StorageTest, AccountsAreAddedFoundListedAndRemoved) {
    Account alice = Add("alice");
    Account bob = Add("Bob", "KADREL4");
    EXPECT_NE(alice.userId, 0u);
    EXPECT_NE(alice.userId, bob.userId);
    EXPECT_NE(alice.communityId, bob.communityId);
    EXPECT_EQ(Add("carol").communityId, alice.communityId);

    Account found;
    // Names are unique and found without regard to ASCII case.
    ASSERT_EQ(mStorage->FindAccount("BOB", found, mError), Result::Ok);
    EXPECT_EQ(found.userId, bob.userId);
    EXPECT_EQ(found.userName, "Bob");
    EXPECT_EQ(found.community, "KADREL4");
    Account duplicate;
    EXPECT_EQ(mStorage->AddAccount("ALICE", "QT7700", "h", duplicate, mError),
              Result::AlreadyExists);

    std::vector<Account> all;
    ASSERT_EQ(mStorage->ListAccounts(all, mError), Result::Ok);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].userName, "alice");

    ASSERT_EQ(mStorage->SetPasswordHash("alice", "$argon2id$new", mError), Result::Ok);
    ASSERT_EQ(mStorage->FindAccountById(alice.userId, found, mError), Result::Ok);
    EXPECT_EQ(found.passwordHash, "$argon2id$new");
    uint32_t communityId = 0;
    ASSERT_EQ(mStorage->FindCommunity("KADREL4", communityId, mError), Result::Ok);
    EXPECT_EQ(communityId, bob.communityId);
    EXPECT_EQ(mStorage->FindCommunity("nobody's", communityId, mError), Result::NotFound);

    EXPECT_EQ(mStorage->RemoveAccount("alice", mError), Result::Ok);
    EXPECT_EQ(mStorage->RemoveAccount("alice", mError), Result::NotFound);
    EXPECT_EQ(mStorage->FindAccount("alice", found, mError), Result::NotFound);
    EXPECT_EQ(mStorage->SetPasswordHash("alice", "x", mError), Result::NotFound);
    // A removed account's id is never given again: an old certificate must not name
    // a new account.
    Account again = Add("alice");
    EXPECT_GT(again.userId, alice.userId);
    EXPECT_GT(again.userId, bob.userId);
}

TEST_P(StorageTest, NamesAreUniqueWithoutRegardToAsciiCaseOnly) {
    struct Case {
        std::string first, second;
        bool same;
    } cases[] = {
        {"racer", "RACER", true},
        {"Grid-Start_7", "gRID-sTART_7", true},
        // Only ASCII letters fold: these are different accounts on every backend.
        {"\xc3\x84rger", "\xc3\xa4rger", false}, // Ä / ä
        {"stra\xc3\x9f"
         "e",
         "STRASSE", false}, // ß / SS
    };
    for (const Case& c : cases) {
        Account first = Add(c.first);
        Account second;
        Result added = mStorage->AddAccount(c.second, "QT7700", "h", second, mError);
        EXPECT_EQ(added, c.same ? Result::AlreadyExists : Result::Ok) << c.second;
        Account found;
        ASSERT_EQ(mStorage->FindAccount(c.second, found, mError), Result::Ok) << c.second;
        EXPECT_EQ(found.userId, c.same ? first.userId : second.userId) << c.second;
    }
}

TEST_P(StorageTest, InvalidAccountsAreRefused) {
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
        EXPECT_EQ(mStorage->AddAccount(c.name, c.community, c.hash, account, mError),
                  Result::Invalid)
            << c.name.size();
    }
    std::vector<Account> all;
    ASSERT_EQ(mStorage->ListAccounts(all, mError), Result::Ok);
    EXPECT_TRUE(all.empty());
}

TEST_P(StorageTest, TransferStoresOnceAndResetAllowsAnother) {
    Account alice = Add("alice");
    const std::vector<uint8_t> kadrel = {1, 2, 3, 0, 255, '\\', 'x', 0};
    ASSERT_EQ(mStorage->SetKadrel4Record(alice.userId, kadrel, mError), Result::Ok);
    EXPECT_EQ(mStorage->SetKadrel4Record(alice.userId + 100, kadrel, mError), Result::NotFound);
    EXPECT_EQ(mStorage->StoreTransfer(alice.userId + 100, kadrel, 1, mError), Result::NotFound);

    RatingsState state;
    ASSERT_EQ(mStorage->GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_TRUE(state.hasKadrel4);
    EXPECT_EQ(state.kadrel4, kadrel);
    EXPECT_FALSE(state.hasQt7700);
    EXPECT_FALSE(state.transferred);

    ASSERT_EQ(mStorage->StoreTransfer(alice.userId, kadrel, 1000, mError), Result::Ok);
    EXPECT_EQ(mStorage->StoreTransfer(alice.userId, {9, 9}, 2000, mError), Result::AlreadyExists);
    ASSERT_EQ(mStorage->GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_EQ(state.qt7700, kadrel) << "the refused second transfer changed the record";
    EXPECT_TRUE(state.transferred);
    EXPECT_EQ(state.transferredAt, 1000);

    ASSERT_EQ(mStorage->ResetTransfer(alice.userId, mError), Result::Ok);
    ASSERT_EQ(mStorage->GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_FALSE(state.hasQt7700);
    EXPECT_FALSE(state.transferred);
    EXPECT_TRUE(state.hasKadrel4);
    // An empty record is a record, not a missing one.
    ASSERT_EQ(mStorage->StoreTransfer(alice.userId, {}, 3000, mError), Result::Ok);
    ASSERT_EQ(mStorage->GetRatings(alice.userId, state, mError), Result::Ok);
    EXPECT_TRUE(state.hasQt7700);
    EXPECT_TRUE(state.qt7700.empty());

    // Removing the account takes its records along.
    ASSERT_EQ(mStorage->RemoveAccount("alice", mError), Result::Ok);
    EXPECT_EQ(mStorage->GetRatings(alice.userId, state, mError), Result::NotFound);
}

TEST_P(StorageTest, ConcurrentTransfersFromTwoConnectionsStoreExactlyOnce) {
    constexpr int kAccounts = 4;
    constexpr int kCopiesPerAccount = 6;
    std::vector<Account> accounts;
    for (int i = 0; i < kAccounts; ++i) {
        accounts.push_back(Add("racer" + std::to_string(i)));
    }
    // A second process (another daemon, an administration command) on the same data.
    std::unique_ptr<Storage> other = NewStorage();
    ASSERT_TRUE(other->Open(true, mError)) << mError;
    std::atomic<int> successes{0}, refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kAccounts * kCopiesPerAccount; ++i) {
        threads.emplace_back([&, i] {
            std::string error;
            Storage& storage = i % 2 ? *other : *mStorage;
            const Account& account = accounts[i % kAccounts];
            // Each copy carries the account's id, so a record of another account shows.
            Result result = storage.StoreTransfer(
                account.userId, {static_cast<uint8_t>(account.userId), static_cast<uint8_t>(i)}, i,
                error);
            if (result == Result::Ok) {
                ++successes;
            } else if (result == Result::AlreadyExists) {
                ++refusals;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(successes.load(), kAccounts);
    EXPECT_EQ(refusals.load(), kAccounts * (kCopiesPerAccount - 1));
    for (const Account& account : accounts) {
        RatingsState state;
        ASSERT_EQ(mStorage->GetRatings(account.userId, state, mError), Result::Ok);
        ASSERT_TRUE(state.transferred);
        ASSERT_EQ(state.qt7700.size(), 2u);
        EXPECT_EQ(state.qt7700[0], static_cast<uint8_t>(account.userId));
        // The stored record is the one of the copy whose mark was stored.
        EXPECT_EQ(state.qt7700[1], state.transferredAt);
    }
}

TEST_P(StorageTest, SchemaIsVersionedAndKeptAcrossReopen) {
    EXPECT_EQ(mStorage->SchemaVersion(), vykd::StorageSchema::kVersion);
    EXPECT_EQ(mStorage->SchemaVersionAtOpen(), 0) << "a new database starts empty";
    Account alice = Add("alice");
    mStorage->Close();
    mStorage = NewStorage();
    ASSERT_TRUE(mStorage->Open(false, mError)) << mError;
    EXPECT_EQ(mStorage->SchemaVersionAtOpen(), vykd::StorageSchema::kVersion);
    Account found;
    EXPECT_EQ(mStorage->FindAccount("alice", found, mError), Result::Ok);
    EXPECT_EQ(found.userId, alice.userId);
    mStorage->Close();

    // Data written by a newer daemon is refused rather than misread.
    ExecDirectly("UPDATE schema_version SET version = 99");
    std::unique_ptr<Storage> newer = NewStorage();
    EXPECT_FALSE(newer->Open(true, mError));
    EXPECT_NE(mError.find("newer"), std::string::npos) << mError;
    // And an older one is brought up to date only when migration is allowed.
    ExecDirectly("UPDATE schema_version SET version = 0; DROP TABLE login_failures; "
                 "DROP TABLE login_keys; "
                 "DROP TABLE transfers; "
                 "DROP TABLE qt7700_ratings; DROP TABLE kadrel4_ratings; DROP TABLE accounts; "
                 "DROP TABLE communities");
    std::unique_ptr<Storage> older = NewStorage();
    EXPECT_FALSE(older->Open(false, mError));
    EXPECT_NE(mError.find("vykd migrate"), std::string::npos) << mError;
    ASSERT_TRUE(older->Open(true, mError)) << mError;
    EXPECT_EQ(older->SchemaVersionAtOpen(), 0);
    EXPECT_EQ(older->SchemaVersion(), vykd::StorageSchema::kVersion);
}

TEST_P(StorageTest, DaemonsStartingTogetherMigrateOnce) {
    // A fresh database of its own, opened by four storages at the same moment.
    mStorage->Close();
    if (GetParam() == Backend::Sqlite) {
        std::filesystem::remove(mDir / "vykd.db");
    } else {
        ASSERT_TRUE(mCluster->CreateDatabase(mDatabase, mConnection, mError)) << mError;
    }
    std::vector<std::unique_ptr<Storage>> storages;
    for (int i = 0; i < 4; ++i) {
        storages.push_back(NewStorage());
    }
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (auto& storage : storages) {
        threads.emplace_back([&] {
            std::string error;
            if (storage->Open(true, error)) {
                ++opened;
            } else {
                ADD_FAILURE() << error;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(opened.load(), 4);
    Account added;
    EXPECT_EQ(storages[3]->AddAccount("racer", "QT7700", "h", added, mError), Result::Ok);
    EXPECT_EQ(storages[0]->SchemaVersion(), vykd::StorageSchema::kVersion);
}

TEST_P(StorageTest, LoginFailuresAreCountedPerWindowByEveryConnection) {
    vykd::LoginFailures counted;
    ASSERT_EQ(mStorage->GetLoginFailures("account:1", counted, mError), Result::Ok) << mError;
    EXPECT_EQ(counted.failures, 0u);
    // Two daemons count into one row at once and lose nothing.
    std::unique_ptr<Storage> other = NewStorage();
    ASSERT_TRUE(other->Open(true, mError)) << mError;
    std::vector<std::thread> threads;
    for (Storage* storage : {mStorage.get(), other.get()}) {
        threads.emplace_back([storage] {
            for (int i = 0; i < 20; ++i) {
                vykd::LoginFailures out;
                std::string error;
                EXPECT_EQ(storage->AddLoginFailure("account:1", 1000 + i % 3, 60, out, error),
                          Result::Ok)
                    << error;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(other->GetLoginFailures("account:1", counted, mError), Result::Ok);
    EXPECT_EQ(counted.failures, 40u);
    EXPECT_EQ(counted.windowStart, 1000);
    // A failure a window later starts the count afresh; other subjects are apart.
    vykd::LoginFailures fresh;
    ASSERT_EQ(mStorage->AddLoginFailure("account:1", 1060, 60, fresh, mError), Result::Ok);
    EXPECT_EQ(fresh.failures, 1u);
    EXPECT_EQ(fresh.windowStart, 1060);
    ASSERT_EQ(mStorage->AddLoginFailure("address:192.0.2.1", 1000, 60, fresh, mError), Result::Ok);
    ASSERT_EQ(mStorage->AddLoginFailure("address:192.0.2.1", 1001, 60, fresh, mError), Result::Ok);
    EXPECT_EQ(fresh.failures, 2u);
    // The purge forgets windows begun before its time; a clear forgets one subject.
    ASSERT_EQ(other->PurgeLoginFailures(1030, mError), Result::Ok);
    ASSERT_EQ(mStorage->GetLoginFailures("address:192.0.2.1", counted, mError), Result::Ok);
    EXPECT_EQ(counted.failures, 0u);
    ASSERT_EQ(mStorage->GetLoginFailures("account:1", counted, mError), Result::Ok);
    EXPECT_EQ(counted.failures, 1u);
    ASSERT_EQ(other->ClearLoginFailures("account:1", mError), Result::Ok);
    ASSERT_EQ(mStorage->GetLoginFailures("account:1", counted, mError), Result::Ok);
    EXPECT_EQ(counted.failures, 0u);
    other->Close();
}

TEST_P(StorageTest, LoginKeysAreTheAccountsOwnUntilTheyExpire) {
    Account alice = Add("alice");
    Account bob = Add("bob");
    const std::vector<uint8_t> key = {1, 2, 3, 4, 5, 6, 7, 0};
    ASSERT_EQ(mStorage->StoreLoginKey(alice.userId, key, 2000, 1000, 3, mError), Result::Ok)
        << mError;
    // Another daemon's connection finds it, for its account only and before it expires.
    std::unique_ptr<Storage> other = NewStorage();
    ASSERT_TRUE(other->Open(true, mError)) << mError;
    EXPECT_EQ(other->FindLoginKey(alice.userId, key, 1999, mError), Result::Ok) << mError;
    EXPECT_EQ(other->FindLoginKey(alice.userId, key, 2000, mError), Result::NotFound);
    EXPECT_EQ(other->FindLoginKey(bob.userId, key, 1000, mError), Result::NotFound);
    EXPECT_EQ(other->FindLoginKey(alice.userId, {1, 2, 3, 4, 5, 6, 7, 1}, 1000, mError),
              Result::NotFound);
    // Beyond the bound, the keys that expire first go.
    for (uint8_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(mStorage->StoreLoginKey(alice.userId, {i, 0, 0, 0, 0, 0, 0, 0}, 3000 + i, 1000, 3,
                                          mError),
                  Result::Ok)
            << mError;
    }
    EXPECT_EQ(other->FindLoginKey(alice.userId, key, 1000, mError), Result::NotFound);
    EXPECT_EQ(other->FindLoginKey(alice.userId, {1, 0, 0, 0, 0, 0, 0, 0}, 1000, mError),
              Result::Ok);
    EXPECT_EQ(mStorage->StoreLoginKey(0xFFFFFF, key, 2000, 1000, 3, mError), Result::NotFound);
    // The keys go with their account.
    ASSERT_EQ(mStorage->RemoveAccount("alice", mError), Result::Ok) << mError;
    EXPECT_EQ(other->FindLoginKey(alice.userId, {3, 0, 0, 0, 0, 0, 0, 0}, 1000, mError),
              Result::NotFound);
    other->Close();
}

TEST_P(StorageTest, NamesAreValuesNotSql) {
    const std::string hostile = "x'); DROP TABLE accounts; --";
    Account account = Add(hostile);
    Account found;
    ASSERT_EQ(mStorage->FindAccount(hostile, found, mError), Result::Ok);
    EXPECT_EQ(found.userName, hostile);
    std::vector<Account> all;
    EXPECT_EQ(mStorage->ListAccounts(all, mError), Result::Ok);
    EXPECT_EQ(all.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgresql),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
