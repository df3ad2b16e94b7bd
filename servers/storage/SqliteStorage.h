#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "servers/storage/Storage.h"

struct sqlite3;

namespace vykd {

// The storage in one SQLite file, for a daemon on one machine. One connection serves
// every thread, one call at a time; other processes (the administration commands) may
// open the same file meanwhile.
class SqliteStorage : public Storage {
public:
    explicit SqliteStorage(std::string path = {});
    ~SqliteStorage() override;

    // Opens (creating when missing) the file and brings its schema up to date.
    bool Open(const std::string& path, std::string& error);
    bool Open(bool migrate, std::string& error) override;
    bool Check(bool migrate, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return mDb != nullptr; }
    int SchemaVersion() override;
    std::string Describe() const override { return "sqlite " + mPath; }
    const std::string& Path() const { return mPath; }

    Result FindAccount(const std::string& userName, Account& out, std::string& error) override;
    Result FindAccountById(uint32_t userId, Account& out, std::string& error) override;
    Result ListAccounts(std::vector<Account>& out, std::string& error) override;
    Result RemoveAccount(const std::string& userName, std::string& error) override;
    Result FindCommunity(const std::string& name, uint32_t& communityId,
                         std::string& error) override;
    Result SetKadrel4Record(uint32_t userId, const std::vector<uint8_t>& record,
                            std::string& error) override;
    Result GetRatings(uint32_t userId, RatingsState& out, std::string& error) override;
    Result StoreTransfer(uint32_t userId, const std::vector<uint8_t>& qt7700Record, int64_t time,
                         std::string& error) override;
    Result ResetTransfer(uint32_t userId, std::string& error) override;
    Result GetLoginFailures(const std::string& subject, LoginFailures& out,
                            std::string& error) override;
    Result AddLoginFailure(const std::string& subject, int64_t now, uint32_t windowSeconds,
                           LoginFailures& out, std::string& error) override;
    Result ClearLoginFailures(const std::string& subject, std::string& error) override;
    Result PurgeLoginFailures(int64_t before, std::string& error) override;
    Result FindLoginKey(uint32_t userId, const std::vector<uint8_t>& key, int64_t now,
                        std::string& error) override;
    Result StoreLoginKey(uint32_t userId, const std::vector<uint8_t>& key, int64_t expires,
                         int64_t now, uint32_t maxPerAccount, std::string& error) override;

protected:
    Result InsertAccount(const std::string& userName, const std::string& community,
                         const std::string& passwordHash, int64_t createdAt, uint32_t& userId,
                         std::string& error) override;
    Result UpdatePasswordHash(const std::string& userName, const std::string& passwordHash,
                              std::string& error) override;

private:
    class Transaction;
    bool UseWriteAheadLog(std::string& error);
    bool OpenFile(bool create, std::string& error);
    // Brings the schema up to date; with commit false the work is rolled back.
    bool Migrate(bool migrate, bool commit, std::string& error);
    bool Exec(const char* sql, std::string& error);
    // Runs work under the lock in one write transaction: Ok commits, any other result
    // rolls back; a BEGIN or COMMIT that fails is an Error with SQLite's message.
    Result InWriteTransaction(const std::function<Result()>& work, std::string& error);
    std::string LastError() const;
    // Ok when the statements ran (done), else an Error with SQLite's message.
    Result Ran(bool done, std::string& error) const;
    // Where no row means that what was asked for is not there: a query's first step
    // (SQLITE_ROW, SQLITE_DONE or an error code) and a change that ran (done) or failed
    // are Ok on a row, NotFound with the message `missing` on none, else an Error with
    // SQLite's message.
    Result FirstRow(int step, const char* missing, std::string& error) const;
    Result ChangedRow(bool done, const char* missing, std::string& error) const;
    Result FindAccountWhere(const char* sql, const std::string* name, uint32_t id, Account& out,
                            std::string& error);
    bool AccountExists(uint32_t userId, std::string& error, Result& result);

    std::recursive_mutex mMutex;
    sqlite3* mDb = nullptr;
    std::string mPath;
};

} // namespace vykd
