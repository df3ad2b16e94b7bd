#include "servers/storage/PostgresStorage.h"

#include "servers/storage/StorageSchema.h"

namespace vykd {

namespace {

// Held by a migrating daemon for the length of its transaction, so that daemons
// starting together on an empty database migrate one after the other ("vykd" in ASCII).
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(1987668836)";

// The key of a user name: its ASCII letters folded, as the unique index has it.
constexpr const char* kNameKey = "lower(a.user_name COLLATE \"C\") = lower($1::text COLLATE \"C\")";

constexpr const char* kAccountColumns =
    "SELECT a.user_id, a.user_name, c.name, a.community_id, a.password_hash, a.created_at "
    "FROM accounts a JOIN communities c ON c.community_id = a.community_id ";

void ReadAccount(const PgConnection::Result& rows, int row, Account& out) {
    out.userId = static_cast<uint32_t>(rows.Int(row, 0));
    out.userName = rows.Text(row, 1);
    out.community = rows.Text(row, 2);
    out.communityId = static_cast<uint32_t>(rows.Int(row, 3));
    out.passwordHash = rows.Text(row, 4);
    out.createdAt = rows.Int(row, 5);
}

// BEGIN ... COMMIT, rolled back unless committed. Every write starts with BEGIN, so
// that a call whose first statement failed has changed nothing.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& connection) : mConnection(connection) {}
    ~PgTransaction() {
        if (mBegun && !mFinished && !mConnection.IsBroken()) {
            std::string ignored;
            mConnection.Exec("ROLLBACK", {}, ignored);
        }
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    bool Begin(std::string& error) {
        mBegun = mConnection.Exec("BEGIN", {}, error).Ok();
        return mBegun;
    }
    Storage::Result Commit(std::string& error) {
        mFinished = true;
        return mConnection.Exec("COMMIT", {}, error).Ok() ? Storage::Result::Ok
                                                          : Storage::Result::Error;
    }

private:
    PgConnection& mConnection;
    bool mBegun = false;
    bool mFinished = false;
};

constexpr const char* kNoSuchAccount = "no such account";

// A statement's result where no row means that what was asked for is not there: an Error
// where it failed (its message already says why), NotFound with the message `missing` where
// it read or changed no row (found: its Rows() or Affected()), else Ok.
Storage::Result Outcome(const PgConnection::Result& result, int64_t found, const char* missing,
                        std::string& message) {
    if (!result.Ok()) {
        return Storage::Result::Error;
    }
    if (found == 0) {
        message = missing;
        return Storage::Result::NotFound;
    }
    return Storage::Result::Ok;
}

// Whether the account exists; result says why not.
bool AccountExists(PgConnection& connection, uint32_t userId, std::string& error,
                   Storage::Result& result) {
    // KEY SHARE: the account cannot be removed under the running transaction.
    PgConnection::Result rows =
        connection.Exec("SELECT 1 FROM accounts WHERE user_id = $1 FOR KEY SHARE",
                        {PgConnection::Int(userId)}, error);
    result = Outcome(rows, rows.Rows(), kNoSuchAccount, error);
    return result == Storage::Result::Ok;
}

} // namespace

PostgresStorage::PostgresStorage(std::string conninfo, uint32_t connections)
    : mConnInfo(std::move(conninfo)), mMaxConnections(connections ? connections : 1) {}

PostgresStorage::~PostgresStorage() {
    Close();
}

std::string PostgresStorage::Describe() const {
    return "postgresql " + PgConnection::Redact(mConnInfo);
}

bool PostgresStorage::IsOpen() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mOpen;
}

void PostgresStorage::Close() {
    std::unique_lock<std::mutex> lock(mMutex);
    // Calls in flight give their connections back first.
    mReleased.wait(lock, [&] { return mIdle.size() == mConnections; });
    mIdle.clear();
    mConnections = 0;
    mOpen = false;
}

std::unique_ptr<PgConnection> PostgresStorage::Acquire(bool& fresh, std::string& error) {
    std::unique_ptr<PgConnection> connection;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mReleased.wait(lock, [&] { return !mIdle.empty() || mConnections < mMaxConnections; });
        if (!mIdle.empty()) {
            connection = std::move(mIdle.back());
            mIdle.pop_back();
        } else {
            connection = std::make_unique<PgConnection>();
            ++mConnections;
        }
    }
    fresh = false;
    if (connection->IsBroken()) {
        if (!connection->Connect(mConnInfo, error)) {
            Release(std::move(connection));
            return nullptr;
        }
        fresh = true;
    }
    return connection;
}

void PostgresStorage::Release(std::unique_ptr<PgConnection> connection) {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mIdle.push_back(std::move(connection));
    }
    mReleased.notify_all();
}

Storage::Result PostgresStorage::Run(const Work& work, std::string& error) {
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        std::unique_ptr<PgConnection> connection = Acquire(fresh, error);
        if (!connection) {
            return Result::Error;
        }
        connection->ResetStatementCount();
        Result result = work(*connection, error);
        const bool retry = result == Result::Error && attempt == 0 && !fresh &&
                           connection->IsBroken() && connection->StatementCount() == 1;
        Release(std::move(connection));
        if (!retry) {
            return result;
        }
    }
}

Storage::Result
PostgresStorage::RunTransaction(const Work& work, std::string& error,
                                const std::function<Result(std::string&)>& lostCommit) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            PgTransaction transaction(connection);
            if (!transaction.Begin(message)) {
                return Result::Error;
            }
            Result result = work(connection, message);
            if (result != Result::Ok) {
                return result;
            }
            Result committed = transaction.Commit(message);
            if (committed == Result::Ok || !connection.IsBroken() || !lostCommit) {
                return committed;
            }
            return lostCommit(message);
        },
        error);
}

bool PostgresStorage::MigrateOnPooledConnection(bool migrate, bool commit, std::string& error) {
    bool fresh = false;
    std::unique_ptr<PgConnection> connection = Acquire(fresh, error);
    bool ok = connection && Migrate(*connection, migrate, commit, error);
    if (connection) {
        Release(std::move(connection));
    }
    if (!ok) {
        error = "database " + Describe() + ": " + error;
    }
    return ok;
}

bool PostgresStorage::Check(bool migrate, std::string& error) {
    bool ok = MigrateOnPooledConnection(migrate, false, error);
    Close();
    return ok;
}

bool PostgresStorage::Open(bool migrate, std::string& error) {
    bool ok = MigrateOnPooledConnection(migrate, true, error);
    std::lock_guard<std::mutex> guard(mMutex);
    mOpen = ok;
    return ok;
}

bool PostgresStorage::Migrate(PgConnection& connection, bool migrate, bool commit,
                              std::string& error) {
    PgTransaction transaction(connection);
    if (!transaction.Begin(error) || !connection.Exec(kMigrationLock, {}, error).Ok() ||
        !connection
             .Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {},
                   error)
             .Ok()) {
        return false;
    }
    PgConnection::Result rows = connection.Exec("SELECT version FROM schema_version", {}, error);
    if (!rows.Ok()) {
        return false;
    }
    int version = 0;
    if (rows.Rows() > 0) {
        version = static_cast<int>(rows.Int(0, 0));
    } else if (!connection.Exec("INSERT INTO schema_version (version) VALUES (0)", {}, error)
                    .Ok()) {
        return false;
    }
    mVersionAtOpen = version;
    error = CheckVersion(version, migrate);
    if (!error.empty()) {
        return false;
    }
    for (; version < StorageSchema::kVersion; ++version) {
        if (!connection.ExecScript(
                StorageSchema::Migration(StorageSchema::Dialect::Postgresql, version), error)) {
            return false;
        }
    }
    if (!connection
             .Exec("UPDATE schema_version SET version = $1", {PgConnection::Int(version)}, error)
             .Ok()) {
        return false;
    }
    return !commit || transaction.Commit(error) == Result::Ok;
}

int PostgresStorage::SchemaVersion() {
    int version = -1;
    std::string error;
    Run(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result rows =
                connection.Exec("SELECT version FROM schema_version", {}, message);
            if (rows.Ok()) {
                version = rows.Rows() > 0 ? static_cast<int>(rows.Int(0, 0)) : 0;
            } else if (rows.SqlState() == "42P01") { // no such table: an empty database
                version = 0;
            }
            return rows.Ok() ? Result::Ok : Result::Error;
        },
        error);
    return version;
}

Storage::Result PostgresStorage::InsertAccount(const std::string& userName,
                                               const std::string& community,
                                               const std::string& passwordHash, int64_t createdAt,
                                               uint32_t& userId, std::string& error) {
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result existing =
                connection.Exec((std::string("SELECT 1 FROM accounts a WHERE ") + kNameKey).c_str(),
                                {PgConnection::Text(userName)}, message);
            if (!existing.Ok()) {
                return Result::Error;
            }
            if (existing.Rows() > 0) {
                message = "an account with this name exists";
                return Result::AlreadyExists;
            }
            if (!connection
                     .Exec("INSERT INTO communities (name) VALUES ($1) ON CONFLICT (name) DO "
                           "NOTHING",
                           {PgConnection::Text(community)}, message)
                     .Ok()) {
                return Result::Error;
            }
            PgConnection::Result inserted = connection.Exec(
                "INSERT INTO accounts (user_name, community_id, password_hash, created_at) "
                "SELECT $1, community_id, $2, $3 FROM communities WHERE name = $4 "
                "RETURNING user_id",
                {PgConnection::Text(userName), PgConnection::Text(passwordHash),
                 PgConnection::Int(createdAt), PgConnection::Text(community)},
                message);
            if (!inserted.Ok()) {
                // Another daemon added the same name meanwhile.
                if (inserted.IsUniqueViolation()) {
                    message = "an account with this name exists";
                    return Result::AlreadyExists;
                }
                return Result::Error;
            }
            if (inserted.Rows() != 1) {
                message = "the community vanished while the account was added";
                return Result::Error;
            }
            userId = static_cast<uint32_t>(inserted.Int(0, 0));
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::FindAccountWhere(const char* where, PgConnection::Param key,
                                                  Account& out, std::string& error) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result rows =
                connection.Exec((std::string(kAccountColumns) + where).c_str(), {key}, message);
            const Result result = Outcome(rows, rows.Rows(), kNoSuchAccount, message);
            if (result == Result::Ok) {
                ReadAccount(rows, 0, out);
            }
            return result;
        },
        error);
}

Storage::Result PostgresStorage::FindAccount(const std::string& userName, Account& out,
                                             std::string& error) {
    return FindAccountWhere((std::string("WHERE ") + kNameKey).c_str(),
                            PgConnection::Text(userName), out, error);
}

Storage::Result PostgresStorage::FindAccountById(uint32_t userId, Account& out,
                                                 std::string& error) {
    return FindAccountWhere("WHERE a.user_id = $1", PgConnection::Int(userId), out, error);
}

Storage::Result PostgresStorage::ListAccounts(std::vector<Account>& out, std::string& error) {
    out.clear();
    return Run(
        [&](PgConnection& connection, std::string& message) {
            out.clear();
            PgConnection::Result rows = connection.Exec(
                (std::string(kAccountColumns) + "ORDER BY a.user_id").c_str(), {}, message);
            if (!rows.Ok()) {
                return Result::Error;
            }
            for (int row = 0; row < rows.Rows(); ++row) {
                Account account;
                ReadAccount(rows, row, account);
                out.push_back(std::move(account));
            }
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::RemoveAccount(const std::string& userName, std::string& error) {
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            // The ratings and the transfer mark go with the account (ON DELETE CASCADE).
            PgConnection::Result removed =
                connection.Exec((std::string("DELETE FROM accounts a WHERE ") + kNameKey).c_str(),
                                {PgConnection::Text(userName)}, message);
            return Outcome(removed, removed.Affected(), kNoSuchAccount, message);
        },
        error);
}

Storage::Result PostgresStorage::UpdatePasswordHash(const std::string& userName,
                                                    const std::string& passwordHash,
                                                    std::string& error) {
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result updated = connection.Exec(
                (std::string("UPDATE accounts a SET password_hash = $2 WHERE ") + kNameKey).c_str(),
                {PgConnection::Text(userName), PgConnection::Text(passwordHash)}, message);
            return Outcome(updated, updated.Affected(), kNoSuchAccount, message);
        },
        error);
}

Storage::Result PostgresStorage::FindCommunity(const std::string& name, uint32_t& communityId,
                                               std::string& error) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result rows =
                connection.Exec("SELECT community_id FROM communities WHERE name = $1",
                                {PgConnection::Text(name)}, message);
            const Result result = Outcome(rows, rows.Rows(), "no such community", message);
            if (result == Result::Ok) {
                communityId = static_cast<uint32_t>(rows.Int(0, 0));
            }
            return result;
        },
        error);
}

Storage::Result PostgresStorage::SetKadrel4Record(uint32_t userId,
                                                  const std::vector<uint8_t>& record,
                                                  std::string& error) {
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            Result result = Result::Ok;
            if (!AccountExists(connection, userId, message, result)) {
                return result;
            }
            if (!connection
                     .Exec("INSERT INTO kadrel4_ratings (user_id, record, updated_at) "
                           "VALUES ($1, $2, extract(epoch from now())::bigint) "
                           "ON CONFLICT (user_id) DO UPDATE SET record = excluded.record, "
                           "updated_at = excluded.updated_at",
                           {PgConnection::Int(userId), PgConnection::Bytes(record)}, message)
                     .Ok()) {
                return Result::Error;
            }
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::GetRatings(uint32_t userId, RatingsState& out,
                                            std::string& error) {
    out = RatingsState{};
    return Run(
        [&](PgConnection& connection, std::string& message) {
            // One statement: the three tables seen at one moment.
            PgConnection::Result rows = connection.Exec(
                "SELECT k.user_id IS NOT NULL, k.record, q.user_id IS NOT NULL, q.record, "
                "t.user_id IS NOT NULL, t.transferred_at FROM accounts a "
                "LEFT JOIN kadrel4_ratings k ON k.user_id = a.user_id "
                "LEFT JOIN qt7700_ratings q ON q.user_id = a.user_id "
                "LEFT JOIN transfers t ON t.user_id = a.user_id WHERE a.user_id = $1",
                {PgConnection::Int(userId)}, message);
            const Result result = Outcome(rows, rows.Rows(), kNoSuchAccount, message);
            if (result != Result::Ok) {
                return result;
            }
            out.hasKadrel4 = rows.Text(0, 0) == "t";
            out.kadrel4 = rows.Bytes(0, 1);
            out.hasQt7700 = rows.Text(0, 2) == "t";
            out.qt7700 = rows.Bytes(0, 3);
            out.transferred = rows.Text(0, 4) == "t";
            out.transferredAt = rows.Int(0, 5);
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::StoreTransfer(uint32_t userId,
                                               const std::vector<uint8_t>& qt7700Record,
                                               int64_t time, std::string& error) {
    std::string transactionId;
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            Result result = Result::Ok;
            if (!AccountExists(connection, userId, message, result)) {
                return result;
            }
            // The primary key of transfers decides between concurrent copies of one
            // account, on any daemon: a second insert waits for the first transaction
            // and then inserts nothing.
            // xmin: this transaction's id, by which a commit whose answer was lost is
            // recognised afterwards.
            PgConnection::Result mark =
                connection.Exec("INSERT INTO transfers (user_id, transferred_at) VALUES ($1, $2) "
                                "ON CONFLICT (user_id) DO NOTHING RETURNING xmin::text",
                                {PgConnection::Int(userId), PgConnection::Int(time)}, message);
            if (!mark.Ok()) {
                return Result::Error;
            }
            if (mark.Affected() == 0) {
                message = "the account was transferred before";
                return Result::AlreadyExists;
            }
            if (!connection
                     .Exec("INSERT INTO qt7700_ratings (user_id, record, updated_at) "
                           "VALUES ($1, $2, $3) ON CONFLICT (user_id) DO UPDATE SET "
                           "record = excluded.record, updated_at = excluded.updated_at",
                           {PgConnection::Int(userId), PgConnection::Bytes(qt7700Record),
                            PgConnection::Int(time)},
                           message)
                     .Ok()) {
                return Result::Error;
            }
            transactionId = mark.Text(0, 0);
            return Result::Ok;
        },
        error,
        // The connection broke during COMMIT: the server may have committed before.
        [&](std::string& message) { return CommitOutcome(userId, transactionId, message); });
}

Storage::Result PostgresStorage::CommitOutcome(uint32_t userId, const std::string& transactionId,
                                               std::string& error) {
    // A connection outside the pool: the caller still holds one of it.
    PgConnection probe;
    std::string reason;
    if (!probe.Connect(mConnInfo, reason)) {
        error = "the connection broke during the commit and the database cannot be asked "
                "whether the copy was stored: " +
                reason;
        return Result::Error;
    }
    PgConnection::Result rows = probe.Exec("SELECT xmin::text FROM transfers WHERE user_id = $1",
                                           {PgConnection::Int(userId)}, reason);
    if (!rows.Ok()) {
        error = "the connection broke during the commit; whether the copy was stored is "
                "unknown: " +
                reason;
        return Result::Error;
    }
    if (rows.Rows() == 1 && rows.Text(0, 0) == transactionId) {
        return Result::Ok;
    }
    // Not ours: the transaction was rolled back and changed nothing.
    error = "the connection broke during the commit, which did not take place";
    return Result::Error;
}

Storage::Result PostgresStorage::ResetTransfer(uint32_t userId, std::string& error) {
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            Result result = Result::Ok;
            if (!AccountExists(connection, userId, message, result)) {
                return result;
            }
            if (!connection
                     .Exec("DELETE FROM qt7700_ratings WHERE user_id = $1",
                           {PgConnection::Int(userId)}, message)
                     .Ok() ||
                !connection
                     .Exec("DELETE FROM transfers WHERE user_id = $1", {PgConnection::Int(userId)},
                           message)
                     .Ok()) {
                return Result::Error;
            }
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::GetLoginFailures(const std::string& subject, LoginFailures& out,
                                                  std::string& error) {
    out = LoginFailures{};
    return Run(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result rows = connection.Exec(
                "SELECT failures, window_start FROM login_failures WHERE subject = $1",
                {PgConnection::Text(subject)}, message);
            if (!rows.Ok()) {
                return Result::Error;
            }
            if (rows.Rows() > 0) {
                out.failures = static_cast<uint32_t>(rows.Int(0, 0));
                out.windowStart = rows.Int(0, 1);
            }
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::AddLoginFailure(const std::string& subject, int64_t now,
                                                 uint32_t windowSeconds, LoginFailures& out,
                                                 std::string& error) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            // One statement: concurrent failures on any daemon are all counted (the
            // conflicting insert waits for the row and then updates it).
            PgConnection::Result rows = connection.Exec(
                "INSERT INTO login_failures AS f (subject, window_start, failures) "
                "VALUES ($1, $2::bigint, 1) ON CONFLICT (subject) DO UPDATE SET "
                "failures = CASE WHEN f.window_start <= $2::bigint - $3::bigint THEN 1 "
                "ELSE f.failures + 1 END, "
                "window_start = CASE WHEN f.window_start <= $2::bigint - $3::bigint "
                "THEN $2::bigint ELSE f.window_start END "
                "RETURNING failures, window_start",
                {PgConnection::Text(subject), PgConnection::Int(now),
                 PgConnection::Int(windowSeconds)},
                message);
            if (!rows.Ok() || rows.Rows() != 1) {
                return Result::Error;
            }
            out.failures = static_cast<uint32_t>(rows.Int(0, 0));
            out.windowStart = rows.Int(0, 1);
            return Result::Ok;
        },
        error);
}

Storage::Result PostgresStorage::ClearLoginFailures(const std::string& subject,
                                                    std::string& error) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            return connection
                           .Exec("DELETE FROM login_failures WHERE subject = $1",
                                 {PgConnection::Text(subject)}, message)
                           .Ok()
                       ? Result::Ok
                       : Result::Error;
        },
        error);
}

Storage::Result PostgresStorage::PurgeLoginFailures(int64_t before, std::string& error) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            return connection
                           .Exec("DELETE FROM login_failures WHERE window_start < $1",
                                 {PgConnection::Int(before)}, message)
                           .Ok()
                       ? Result::Ok
                       : Result::Error;
        },
        error);
}

Storage::Result PostgresStorage::FindLoginKey(uint32_t userId, const std::vector<uint8_t>& key,
                                              int64_t now, std::string& error) {
    return Run(
        [&](PgConnection& connection, std::string& message) {
            PgConnection::Result rows = connection.Exec(
                "SELECT 1 FROM login_keys WHERE user_id = $1 AND login_key = $2::bytea "
                "AND expires_at > $3",
                {PgConnection::Int(userId), PgConnection::Bytes(key), PgConnection::Int(now)},
                message);
            if (!rows.Ok()) {
                return Result::Error;
            }
            return rows.Rows() > 0 ? Result::Ok : Result::NotFound;
        },
        error);
}

Storage::Result PostgresStorage::StoreLoginKey(uint32_t userId, const std::vector<uint8_t>& key,
                                               int64_t expires, int64_t now, uint32_t maxPerAccount,
                                               std::string& error) {
    return RunTransaction(
        [&](PgConnection& connection, std::string& message) {
            Result result = Result::Ok;
            if (!AccountExists(connection, userId, message, result)) {
                return result;
            }
            if (!connection
                     .Exec("DELETE FROM login_keys WHERE user_id = $1 AND expires_at <= $2",
                           {PgConnection::Int(userId), PgConnection::Int(now)}, message)
                     .Ok() ||
                !connection
                     .Exec("INSERT INTO login_keys (user_id, login_key, expires_at) "
                           "VALUES ($1, $2::bytea, $3) ON CONFLICT (user_id, login_key) DO UPDATE "
                           "SET expires_at = excluded.expires_at",
                           {PgConnection::Int(userId), PgConnection::Bytes(key),
                            PgConnection::Int(expires)},
                           message)
                     .Ok() ||
                !connection
                     .Exec("DELETE FROM login_keys WHERE user_id = $1 AND login_key NOT IN "
                           "(SELECT login_key FROM login_keys WHERE user_id = $1 "
                           "ORDER BY expires_at DESC LIMIT $2)",
                           {PgConnection::Int(userId), PgConnection::Int(maxPerAccount)}, message)
                     .Ok()) {
                return Result::Error;
            }
            return Result::Ok;
        },
        error);
}

} // namespace vykd
