#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "servers/storage/PgConnection.h"
#include "servers/storage/Storage.h"

namespace vykd {

// The storage in a PostgreSQL database that several daemons share. A small pool of
// connections serves the daemon's threads. A connection that the server dropped (a
// restart, a network fault) fails the call in flight with Result::Error and is
// connected afresh by the next call, so the daemon recovers without a restart; every
// write is one transaction, which the server rolls back when the connection is lost.
class PostgresStorage : public Storage {
public:
    PostgresStorage(std::string conninfo, uint32_t connections);
    ~PostgresStorage() override;

    bool Open(bool migrate, std::string& error) override;
    bool Check(bool migrate, std::string& error) override;
    void Close() override;
    bool IsOpen() const override;
    int SchemaVersion() override;
    std::string Describe() const override;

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
    using Work = std::function<Result(PgConnection&, std::string&)>;
    // Runs work on a pooled connection. When the server had dropped an idle connection,
    // the first statement fails without having changed anything (it is a read or
    // BEGIN): the work then runs once more on a fresh connection.
    Result Run(const Work& work, std::string& error);
    // Runs work as Run does, inside BEGIN ... COMMIT: Ok commits, any other result rolls
    // back. When the connection breaks during the COMMIT, lostCommit (if given) decides
    // whether the commit took place.
    Result RunTransaction(const Work& work, std::string& error,
                          const std::function<Result(std::string&)>& lostCommit = nullptr);
    std::unique_ptr<PgConnection> Acquire(bool& fresh, std::string& error);
    void Release(std::unique_ptr<PgConnection> connection);
    // Brings the schema up to date; with commit false the work is rolled back.
    bool Migrate(PgConnection& connection, bool migrate, bool commit, std::string& error);
    // Migrate on a connection of the pool; a fault names the database.
    bool MigrateOnPooledConnection(bool migrate, bool commit, std::string& error);
    // After a COMMIT of StoreTransfer whose answer was lost with the connection: Ok when
    // the transfer mark is the one that transaction wrote, Error otherwise.
    Result CommitOutcome(uint32_t userId, const std::string& transactionId, std::string& error);
    Result FindAccountWhere(const char* where, PgConnection::Param key, Account& out,
                            std::string& error);

    const std::string mConnInfo;
    const uint32_t mMaxConnections;
    mutable std::mutex mMutex;
    std::condition_variable mReleased;
    std::vector<std::unique_ptr<PgConnection>> mIdle;
    uint32_t mConnections = 0; // idle and in use
    bool mOpen = false;
};

} // namespace vykd
