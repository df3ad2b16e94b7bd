/*
 * Keeps accounts, communities, rating records, transfer marks, login failure counts and login keys
 * in SQLite, through one connection guarded by a recursive mutex. Opening connects first and then
 * raises the schema in one transaction; data calls made before that, or after Close, end in an
 * Error. Changes to accounts, ratings and login keys run as lambdas inside InWriteTransaction,
 * where the returned Result decides between commit and rollback, while the login failure calls are
 * single statements that commit by themselves. SQLite's step codes are turned into Result values
 * by a few small helpers, which also fill the caller's error text.
 */
#include "servers/storage/SqliteStorage.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "servers/platform/SecureFile.h"
#include "servers/storage/StorageSchema.h"

namespace vykd {

namespace {

// How long a write waits for another process (an administration command) holding
// the file's lock.
constexpr int kBusyTimeoutMs = 5000;

// Only SetKadrel4Record stamps its row from this clock; the other writes get their times from the
// caller.
int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

// A prepared statement with bound values, finalized on every path.
class Statement {
public:
    // A failed prepare leaves a null statement. Callers may still bind to it, since SQLite's bind
    // calls answer a null statement with an error code, but they must test Ok() before the first
    // Step().
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr) != SQLITE_OK) {
            mStatement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(mStatement); }
    // A copy would finalize the same sqlite3_stmt a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return mStatement != nullptr; }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the argument may die before Step().
    // Parameter numbers start at 1 here, while the column numbers of the readers below start at 0.
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void Bind(int index, int64_t value) { sqlite3_bind_int64(mStatement, index, value); }
    void Bind(int index, const std::vector<uint8_t>& blob) {
        // A zero-length blob is still a blob, not NULL.
        sqlite3_bind_blob(mStatement, index,
                          blob.empty() ? static_cast<const void*>("") : blob.data(),
                          static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(mStatement); }
    int64_t Int(int column) { return sqlite3_column_int64(mStatement, column); }
    std::string Text(int column) {
        const unsigned char* text = sqlite3_column_text(mStatement, column);
        // Asked for after sqlite3_column_text, because that call may convert the value and so
        // change its length in bytes.
        int size = sqlite3_column_bytes(mStatement, column);
        return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                    : std::string();
    }
    std::vector<uint8_t> Blob(int column) {
        // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come
        // back as an empty vector.
        const uint8_t* data = static_cast<const uint8_t*>(sqlite3_column_blob(mStatement, column));
        int size = sqlite3_column_bytes(mStatement, column);
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* mStatement = nullptr;
};

constexpr const char* kNoSuchAccount = "no such account";

// The column order is a contract with ReadAccount, which reads by position. Callers append a WHERE
// or ORDER BY clause directly, hence the space at the end. Being an inner join, it leaves out an
// account whose community row is absent.
constexpr const char* kAccountColumns =
    "SELECT a.user_id, a.user_name, c.name, a.community_id, a.password_hash, a.created_at "
    "FROM accounts a JOIN communities c ON c.community_id = a.community_id ";

// The statement must stand on a row, that is, its last Step() gave SQLITE_ROW. The narrowing of
// the user id loses nothing for accounts made by InsertAccount, which refuses ids above 32 bits.
void ReadAccount(Statement& row, Account& out) {
    out.userId = static_cast<uint32_t>(row.Int(0));
    out.userName = row.Text(1);
    out.community = row.Text(2);
    out.communityId = static_cast<uint32_t>(row.Int(3));
    out.passwordHash = row.Text(4);
    out.createdAt = row.Int(5);
}

} // namespace

// BEGIN IMMEDIATE takes the write lock at once, so two writers never both read
// "not yet transferred" and then race; rolled back unless committed.
class SqliteStorage::Transaction {
public:
    // The message of a failed BEGIN is dropped here, so callers test Begun() and fetch the text
    // with LastError() before making another SQLite call. SQLite does not nest BEGIN, so a second
    // Transaction on the same connection fails to begin while one is open.
    explicit Transaction(SqliteStorage& storage) : mStorage(storage) {
        std::string ignored;
        mBegun = storage.Exec("BEGIN IMMEDIATE", ignored);
    }
    // A COMMIT that fails leaves mCommitted false, so it is followed by a ROLLBACK too and the
    // connection does not stay inside a half-finished transaction.
    ~Transaction() {
        if (mBegun && !mCommitted) {
            std::string ignored;
            mStorage.Exec("ROLLBACK", ignored);
        }
    }
    bool Begun() const { return mBegun; }
    bool Commit(std::string& error) {
        mCommitted = mStorage.Exec("COMMIT", error);
        return mCommitted;
    }

private:
    SqliteStorage& mStorage;
    bool mBegun = false;
    bool mCommitted = false;
};

// Only remembers the path; the database is first touched by Open or Check.
SqliteStorage::SqliteStorage(std::string path) : mPath(std::move(path)) {}

SqliteStorage::~SqliteStorage() {
    Close();
}

// May be called repeatedly, and from Open, Check and OpenFile while they hold the lock, which is
// one reason the mutex is recursive. Clearing mDb is what makes IsOpen() false and LastError() say
// that the database is not open.
void SqliteStorage::Close() {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (mDb) {
        sqlite3_close_v2(mDb);
        mDb = nullptr;
    }
}

// SQLite keeps only the message of the latest call on the connection and may overwrite its buffer,
// so the text is copied and must be fetched before the next SQLite call.
std::string SqliteStorage::LastError() const {
    return mDb ? std::string(sqlite3_errmsg(mDb)) : std::string("database not open");
}

Storage::Result SqliteStorage::FirstRow(int step, const char* missing, std::string& error) const {
    if (step == SQLITE_ROW) {
        return Result::Ok;
    }
    if (step == SQLITE_DONE) {
        error = missing;
        return Result::NotFound;
    }
    error = LastError();
    return Result::Error;
}

Storage::Result SqliteStorage::Ran(bool done, std::string& error) const {
    if (!done) {
        error = LastError();
        return Result::Error;
    }
    return Result::Ok;
}

Storage::Result SqliteStorage::ChangedRow(bool done, const char* missing,
                                          std::string& error) const {
    if (!done) {
        error = LastError();
        return Result::Error;
    }
    // Counts the rows of the latest INSERT, UPDATE or DELETE, so no other change may run between
    // the statement and this test. An UPDATE counts the rows it matched: writing the same password
    // hash again gives 1 and therefore Ok, not NotFound.
    if (sqlite3_changes(mDb) == 0) {
        error = missing;
        return Result::NotFound;
    }
    return Result::Ok;
}

// The string may hold several statements separated by semicolons; they run in order up to the
// first failure. SQLite allocates the message, so it is copied and then released with
// sqlite3_free, which accepts null.
bool SqliteStorage::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : LastError();
        sqlite3_free(message);
        return false;
    }
    return true;
}

// There is no test of mDb here: on a closed database BEGIN fails and LastError() supplies the
// "database not open" text. Work must not call another method that uses InWriteTransaction,
// because the recursive mutex would let it in but its BEGIN would fail inside the open
// transaction.
Storage::Result SqliteStorage::InWriteTransaction(const std::function<Result()>& work,
                                                  std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    Transaction transaction(*this);
    if (!transaction.Begun()) {
        error = LastError();
        return Result::Error;
    }
    Result result = work();
    // Work has already set error by now; the rollback in the Transaction's destructor discards its
    // own message, so that text reaches the caller unchanged.
    if (result != Result::Ok) {
        return result;
    }
    return transaction.Commit(error) ? Result::Ok : Result::Error;
}

bool SqliteStorage::Open(const std::string& path, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    mPath = path;
    return Open(true, error);
}

// Closes a connection left from an earlier call first, so that its handle is not lost. On failure
// the storage ends up closed, so IsOpen() is true only after both the connection and the schema
// succeeded.
bool SqliteStorage::Open(bool migrate, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    Close();
    if (!OpenFile(true, error) || !Migrate(migrate, true, error)) {
        error = "database " + mPath + ": " + error;
        Close();
        return false;
    }
    return true;
}

// A rehearsal of Open: the migration runs against the real file and is then rolled back. It closes
// the connection before and after, so a storage that was open must be opened again afterwards.
bool SqliteStorage::Check(bool migrate, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    Close();
    // The same test stands in OpenFile, and the two must agree on which paths skip the file system
    // checks.
    const bool inMemory = mPath.empty() || mPath == ":memory:" || mPath.rfind("file:", 0) == 0;
    if (!inMemory && !SecureFile::Exists(mPath)) {
        // Open creates it: only its folder must be there.
        const size_t slash = mPath.find_last_of('/');
        // The slash is kept so that a file in the root folder still yields a folder name:
        // "/data/a.db" gives "/data/", "/a.db" gives "/", and a bare "a.db" gives ".".
        const std::string folder = slash == std::string::npos ? "." : mPath.substr(0, slash + 1);
        if (!SecureFile::IsFolder(folder)) {
            error = "database " + mPath + ": no folder " + folder + " to create it in";
            return false;
        }
        return true;
    }
    // Without create, OpenFile neither makes the file nor lets SQLite make it. The WAL switch in
    // OpenFile comes before the migration's transaction, so the rollback does not undo it.
    const bool ok = OpenFile(false, error) && Migrate(migrate, false, error);
    if (!ok) {
        error = "database " + mPath + ": " + error;
    }
    Close();
    return ok;
}

bool SqliteStorage::OpenFile(bool create, std::string& error) {
    // The file holds the password hashes: made for its owner only, and SQLite gives its
    // WAL and shared-memory files the mode of the database file.
    const bool inMemory = mPath.empty() || mPath == ":memory:" || mPath.rfind("file:", 0) == 0;
    // Has to come before sqlite3_open_v2, which would otherwise create the file itself with its
    // default mode.
    if (create && !inMemory && !SecureFile::CreatePrivate(mPath, error)) {
        return false;
    }
    // FULLMUTEX is not needed: every call is serialised by mMutex.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually hands back a handle even when opening fails. It carries the error text and
    // must still be closed, so the messages are gathered first and Close() comes last; the handle
    // is null only when memory ran out.
    if (sqlite3_open_v2(mPath.c_str(), &mDb, flags, nullptr) != SQLITE_OK) {
        error = "cannot open: " + LastError();
        // SQLite's own text does not say why ("unable to open database file"); the
        // system's does (Permission denied: a file of another user).
        if (const int systemError = mDb ? sqlite3_system_errno(mDb) : 0) {
            error += std::string(" (") + std::strerror(systemError) + ")";
        }
        Close();
        return false;
    }
    sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
    // WAL lets the administration commands write while the daemon reads.
    return UseWriteAheadLog(error) && Exec("PRAGMA foreign_keys=ON", error) &&
           Exec("PRAGMA synchronous=FULL", error);
}

// Switching a new file to WAL needs the file to itself, and SQLite answers a second
// opener's switch with SQLITE_BUSY at once instead of waiting in the busy handler,
// so daemons started together on a fresh file wait for each other here.
bool SqliteStorage::UseWriteAheadLog(std::string& error) {
    // The steady clock keeps the wait at five seconds even if the system time is changed
    // meanwhile.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        int code = sqlite3_exec(mDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) {
            return true;
        }
        // The low byte is the primary code, so extended forms count as busy too:
        // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY. Other errors end the loop
        // at once, since waiting would not cure them.
        if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
            error = LastError();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Gives -1 when the database is closed and 0 when the version table cannot be read or has no row.
int SqliteStorage::SchemaVersion() {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        return -1;
    }
    Statement query(mDb, "SELECT version FROM schema_version");
    if (!query.Ok() || query.Step() != SQLITE_ROW) {
        return 0;
    }
    return static_cast<int>(query.Int(0));
}

// The caller must hold mMutex and have mDb open. SQLite can roll back schema changes, so a step
// that fails takes the earlier ones with it and the file keeps its old version. Two processes
// starting together are put in line by the write lock: the second reads the number the first has
// committed.
bool SqliteStorage::Migrate(bool migrate, bool commit, std::string& error) {
    Transaction transaction(*this);
    if (!transaction.Begun()) {
        error = LastError();
        return false;
    }
    if (!Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error)) {
        return false;
    }
    int version = 0;
    {
        // The inner block finalizes this query before the migrations run, because a statement
        // still standing on a row can make SQLite refuse to drop a table.
        Statement query(mDb, "SELECT version FROM schema_version");
        if (!query.Ok()) {
            error = LastError();
            return false;
        }
        // A new file has no row yet. It counts as version 0, and the row is inserted so that the
        // UPDATE at the end has something to change.
        if (query.Step() == SQLITE_ROW) {
            version = static_cast<int>(query.Int(0));
        } else if (!Exec("INSERT INTO schema_version (version) VALUES (0)", error)) {
            return false;
        }
    }
    // Records the version found, before any step runs, and does so even when CheckVersion then
    // refuses it or the work is rolled back.
    mVersionAtOpen = version;
    error = CheckVersion(version, migrate);
    if (!error.empty()) {
        return false;
    }
    // Migration number n leads from version n to n + 1. With a file at 1 and kVersion at 3,
    // migrations 1 and 2 run and 3 is written below; a file already at kVersion runs none.
    for (; version < StorageSchema::kVersion; ++version) {
        if (!Exec(StorageSchema::Migration(StorageSchema::Dialect::Sqlite, version), error)) {
            return false;
        }
    }
    Statement update(mDb, "UPDATE schema_version SET version = ?1");
    update.Bind(1, static_cast<int64_t>(version));
    if (!update.Ok() || update.Step() != SQLITE_DONE) {
        error = LastError();
        return false;
    }
    // Without commit the result is still true: the steps worked, and the Transaction's destructor
    // rolls them back.
    return !commit || transaction.Commit(error);
}

Storage::Result SqliteStorage::InsertAccount(const std::string& userName,
                                             const std::string& community,
                                             const std::string& passwordHash, int64_t createdAt,
                                             uint32_t& userIdOut, std::string& error) {
    int64_t userId = 0;
    Result result = InWriteTransaction(
        [&] {
            {
                // Looked up first so that a taken name gives AlreadyExists instead of a bare
                // constraint error. The write lock is already held, so no other process can add
                // the name between this query and the insert.
                Statement existing(mDb, "SELECT 1 FROM accounts WHERE user_name = ?1");
                existing.Bind(1, userName);
                int step = existing.Ok() ? existing.Step() : SQLITE_ERROR;
                if (step == SQLITE_ROW) {
                    error = "an account with this name exists";
                    return Result::AlreadyExists;
                }
                if (step != SQLITE_DONE) {
                    error = LastError();
                    return Result::Error;
                }
            }
            Statement community1(mDb, "INSERT OR IGNORE INTO communities (name) VALUES (?1)");
            community1.Bind(1, community);
            // The community id is picked up by name inside the INSERT, so it makes no difference
            // whether the row was there before or was just added. That is why community1 must be
            // stepped first, which the order of the || chain below ensures.
            Statement insert(mDb, "INSERT INTO accounts (user_name, community_id, password_hash, "
                                  "created_at) SELECT ?1, community_id, ?2, ?3 FROM communities "
                                  "WHERE name = ?4");
            insert.Bind(1, userName);
            insert.Bind(2, passwordHash);
            insert.Bind(3, createdAt);
            insert.Bind(4, community);
            if (!community1.Ok() || community1.Step() != SQLITE_DONE || !insert.Ok() ||
                insert.Step() != SQLITE_DONE) {
                error = LastError();
                return Result::Error;
            }
            // Must be read after the account's insert, because adding a community sets this value
            // as well.
            userId = sqlite3_last_insert_rowid(mDb);
            // The id has to fit uint32_t: 4294967295 is the last one accepted, and 4294967296
            // would become 0 in the cast. The Error rolls back the account together with a
            // community added for it.
            if (userId <= 0 || userId > 0xFFFFFFFFll) {
                error = "no user id left";
                return Result::Error;
            }
            return Result::Ok;
        },
        error);
    // Set only after the commit succeeded, so a failed call leaves the caller's variable as it
    // was.
    if (result == Result::Ok) {
        userIdOut = static_cast<uint32_t>(userId);
    }
    return result;
}

// The clause is pasted into the SQL, so it must be fixed text with a single ?1; the value searched
// for is bound. A non-null name is bound as text, otherwise id is bound as a number. The account
// in out is written only on Ok.
Storage::Result SqliteStorage::FindAccountWhere(const char* where, const std::string* name,
                                                uint32_t id, Account& out, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement query(mDb, (std::string(kAccountColumns) + where).c_str());
    if (name) {
        query.Bind(1, *name);
    } else {
        query.Bind(1, static_cast<int64_t>(id));
    }
    const Result result = FirstRow(query.Ok() ? query.Step() : SQLITE_ERROR, kNoSuchAccount, error);
    if (result == Result::Ok) {
        ReadAccount(query, out);
    }
    return result;
}

Storage::Result SqliteStorage::FindAccount(const std::string& userName, Account& out,
                                           std::string& error) {
    return FindAccountWhere("WHERE a.user_name = ?1", &userName, 0, out, error);
}

Storage::Result SqliteStorage::FindAccountById(uint32_t userId, Account& out, std::string& error) {
    return FindAccountWhere("WHERE a.user_id = ?1", nullptr, userId, out, error);
}

// Accounts come in order of user id. An error midway leaves the rows read so far in out, so the
// list counts only when the result is Ok.
Storage::Result SqliteStorage::ListAccounts(std::vector<Account>& out, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    out.clear();
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement query(mDb, (std::string(kAccountColumns) + "ORDER BY a.user_id").c_str());
    if (!query.Ok()) {
        error = LastError();
        return Result::Error;
    }
    int step;
    while ((step = query.Step()) == SQLITE_ROW) {
        Account account;
        ReadAccount(query, account);
        out.push_back(std::move(account));
    }
    if (step != SQLITE_DONE) {
        error = LastError();
        return Result::Error;
    }
    return Result::Ok;
}

Storage::Result SqliteStorage::RemoveAccount(const std::string& userName, std::string& error) {
    return InWriteTransaction(
        [&] {
            // The ratings and the transfer mark go with the account (ON DELETE CASCADE).
            Statement remove(mDb, "DELETE FROM accounts WHERE user_name = ?1");
            remove.Bind(1, userName);
            return ChangedRow(remove.Ok() && remove.Step() == SQLITE_DONE, kNoSuchAccount, error);
        },
        error);
}

Storage::Result SqliteStorage::UpdatePasswordHash(const std::string& userName,
                                                  const std::string& passwordHash,
                                                  std::string& error) {
    return InWriteTransaction(
        [&] {
            Statement update(mDb, "UPDATE accounts SET password_hash = ?1 WHERE user_name = ?2");
            update.Bind(1, passwordHash);
            update.Bind(2, userName);
            return ChangedRow(update.Ok() && update.Step() == SQLITE_DONE, kNoSuchAccount, error);
        },
        error);
}

// Only looks up and never adds a community; communityId is untouched unless the result is Ok.
Storage::Result SqliteStorage::FindCommunity(const std::string& name, uint32_t& communityId,
                                             std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement query(mDb, "SELECT community_id FROM communities WHERE name = ?1");
    query.Bind(1, name);
    const Result result =
        FirstRow(query.Ok() ? query.Step() : SQLITE_ERROR, "no such community", error);
    if (result == Result::Ok) {
        communityId = static_cast<uint32_t>(query.Int(0));
    }
    return result;
}

// Takes no lock itself: callers hold mMutex and an open transaction, so the account cannot vanish
// between this check and what follows. On false, result already holds NotFound or Error and is
// passed on as it is.
bool SqliteStorage::AccountExists(uint32_t userId, std::string& error, Result& result) {
    Statement query(mDb, "SELECT 1 FROM accounts WHERE user_id = ?1");
    query.Bind(1, static_cast<int64_t>(userId));
    result = FirstRow(query.Ok() ? query.Step() : SQLITE_ERROR, kNoSuchAccount, error);
    return result == Result::Ok;
}

Storage::Result SqliteStorage::SetKadrel4Record(uint32_t userId, const std::vector<uint8_t>& record,
                                                std::string& error) {
    return InWriteTransaction(
        [&] {
            Result result = Result::Ok;
            if (!AccountExists(userId, error, result)) {
                return result;
            }
            // Keeps one row per account: a second record replaces the first along with its time.
            Statement upsert(mDb, "INSERT INTO kadrel4_ratings (user_id, record, updated_at) "
                                  "VALUES (?1, ?2, ?3) ON CONFLICT(user_id) DO UPDATE SET "
                                  "record = excluded.record, updated_at = excluded.updated_at");
            upsert.Bind(1, static_cast<int64_t>(userId));
            upsert.Bind(2, record);
            upsert.Bind(3, Now());
            return Ran(upsert.Ok() && upsert.Step() == SQLITE_DONE, error);
        },
        error);
}

// The plain BEGIN takes no write lock, so a read does not hold up writers. The snapshot starts
// with the first SELECT, the one in AccountExists, and lasts until the COMMIT.
Storage::Result SqliteStorage::GetRatings(uint32_t userId, RatingsState& out, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    out = RatingsState{};
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    // One read transaction, so the three tables are seen at one moment.
    if (!Exec("BEGIN", error)) {
        return Result::Error;
    }
    Result result = Result::Ok;
    if (AccountExists(userId, error, result)) {
        Statement kadrel(mDb, "SELECT record FROM kadrel4_ratings WHERE user_id = ?1");
        Statement qt(mDb, "SELECT record FROM qt7700_ratings WHERE user_id = ?1");
        Statement transfer(mDb, "SELECT transferred_at FROM transfers WHERE user_id = ?1");
        if (!kadrel.Ok() || !qt.Ok() || !transfer.Ok()) {
            error = LastError();
            result = Result::Error;
        } else {
            kadrel.Bind(1, static_cast<int64_t>(userId));
            qt.Bind(1, static_cast<int64_t>(userId));
            transfer.Bind(1, static_cast<int64_t>(userId));
            int a = kadrel.Step(), b = qt.Step(), c = transfer.Step();
            // SQLITE_DONE is no failure here: it means the account has no such row, and the
            // matching flag stays false.
            if ((a != SQLITE_ROW && a != SQLITE_DONE) || (b != SQLITE_ROW && b != SQLITE_DONE) ||
                (c != SQLITE_ROW && c != SQLITE_DONE)) {
                error = LastError();
                result = Result::Error;
            } else {
                // The single = is meant: the comparison is evaluated first, its outcome is stored
                // in the flag and then tested.
                if ((out.hasKadrel4 = a == SQLITE_ROW)) {
                    out.kadrel4 = kadrel.Blob(0);
                }
                if ((out.hasQt7700 = b == SQLITE_ROW)) {
                    out.qt7700 = qt.Blob(0);
                }
                if ((out.transferred = c == SQLITE_ROW)) {
                    out.transferredAt = transfer.Int(0);
                }
            }
        }
    }
    // Reached on a missing account and on errors too, since a transaction left open would make the
    // next BEGIN fail. The statements are finalized by then, and as nothing was written, a failure
    // here does not change the result.
    std::string ignored;
    Exec("COMMIT", ignored);
    return result;
}

Storage::Result SqliteStorage::StoreTransfer(uint32_t userId,
                                             const std::vector<uint8_t>& qt7700Record, int64_t time,
                                             std::string& error) {
    return InWriteTransaction(
        [&] {
            Result result = Result::Ok;
            if (!AccountExists(userId, error, result)) {
                return result;
            }
            // The primary key of transfers makes "each account once" hold even against
            // another process writing the same file.
            Statement mark(
                mDb, "INSERT OR IGNORE INTO transfers (user_id, transferred_at) VALUES (?1, ?2)");
            mark.Bind(1, static_cast<int64_t>(userId));
            mark.Bind(2, time);
            if (!mark.Ok() || mark.Step() != SQLITE_DONE) {
                error = LastError();
                return Result::Error;
            }
            // OR IGNORE reports success even when it skips the row, so only the change count shows
            // an earlier transfer. It must be read before the next statement, and returning here
            // leaves the stored record as it was.
            if (sqlite3_changes(mDb) == 0) {
                error = "the account was transferred before";
                return Result::AlreadyExists;
            }
            Statement store(mDb, "INSERT INTO qt7700_ratings (user_id, record, updated_at) "
                                 "VALUES (?1, ?2, ?3) ON CONFLICT(user_id) DO UPDATE SET "
                                 "record = excluded.record, updated_at = excluded.updated_at");
            store.Bind(1, static_cast<int64_t>(userId));
            store.Bind(2, qt7700Record);
            store.Bind(3, time);
            return Ran(store.Ok() && store.Step() == SQLITE_DONE, error);
        },
        error);
}

// Removes the record and the mark together, after which StoreTransfer accepts the account again.
// An account that was never transferred gives Ok as well, because deleted rows are not counted;
// the kadrel4 record stays.
Storage::Result SqliteStorage::ResetTransfer(uint32_t userId, std::string& error) {
    return InWriteTransaction(
        [&] {
            Result result = Result::Ok;
            if (!AccountExists(userId, error, result)) {
                return result;
            }
            Statement dropRecord(mDb, "DELETE FROM qt7700_ratings WHERE user_id = ?1");
            Statement dropMark(mDb, "DELETE FROM transfers WHERE user_id = ?1");
            dropRecord.Bind(1, static_cast<int64_t>(userId));
            dropMark.Bind(1, static_cast<int64_t>(userId));
            return Ran(dropRecord.Ok() && dropRecord.Step() == SQLITE_DONE && dropMark.Ok() &&
                           dropMark.Step() == SQLITE_DONE,
                       error);
        },
        error);
}

// A subject without a row is Ok with the freshly reset values. The count comes back as stored even
// if its window is over, because only AddLoginFailure starts a new one.
Storage::Result SqliteStorage::GetLoginFailures(const std::string& subject, LoginFailures& out,
                                                std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    out = LoginFailures{};
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement query(mDb, "SELECT failures, window_start FROM login_failures WHERE subject = ?1");
    query.Bind(1, subject);
    int step = query.Ok() ? query.Step() : SQLITE_ERROR;
    if (step == SQLITE_ROW) {
        out.failures = static_cast<uint32_t>(query.Int(0));
        out.windowStart = query.Int(1);
        return Result::Ok;
    }
    if (step == SQLITE_DONE) {
        return Result::Ok;
    }
    error = LastError();
    return Result::Error;
}

// The window runs from its first failure and does not slide. With windowSeconds 600 and a start of
// 1000, a failure at 1599 tests 1000 <= 999 and adds one; at 1600 it tests 1000 <= 1000, so the
// count restarts at 1 with the start at 1600. Both CASE expressions see the row as it was before
// the update.
Storage::Result SqliteStorage::AddLoginFailure(const std::string& subject, int64_t now,
                                               uint32_t windowSeconds, LoginFailures& out,
                                               std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    // One statement, so that daemons counting on one file never lose a failure.
    Statement upsert(mDb, "INSERT INTO login_failures (subject, window_start, failures) "
                          "VALUES (?1, ?2, 1) ON CONFLICT(subject) DO UPDATE SET "
                          "failures = CASE WHEN login_failures.window_start <= ?2 - ?3 "
                          "THEN 1 ELSE login_failures.failures + 1 END, "
                          "window_start = CASE WHEN login_failures.window_start <= ?2 - ?3 "
                          "THEN ?2 ELSE login_failures.window_start END "
                          "RETURNING failures, window_start");
    upsert.Bind(1, subject);
    upsert.Bind(2, now);
    upsert.Bind(3, static_cast<int64_t>(windowSeconds));
    if (!upsert.Ok() || upsert.Step() != SQLITE_ROW) {
        error = LastError();
        return Result::Error;
    }
    out.failures = static_cast<uint32_t>(upsert.Int(0));
    out.windowStart = upsert.Int(1);
    // The statement, and with it its own commit, ends only at SQLITE_DONE, so the values count as
    // stored only then. On an Error here out has already been filled.
    if (upsert.Step() != SQLITE_DONE) {
        error = LastError();
        return Result::Error;
    }
    return Result::Ok;
}

// Succeeds also when the subject has no row.
Storage::Result SqliteStorage::ClearLoginFailures(const std::string& subject, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement remove(mDb, "DELETE FROM login_failures WHERE subject = ?1");
    remove.Bind(1, subject);
    return Ran(remove.Ok() && remove.Step() == SQLITE_DONE, error);
}

// The bound itself is kept: with before at 1000, a window started at 999 goes and one started at
// 1000 stays.
Storage::Result SqliteStorage::PurgeLoginFailures(int64_t before, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement remove(mDb, "DELETE FROM login_failures WHERE window_start < ?1");
    remove.Bind(1, before);
    return Ran(remove.Ok() && remove.Step() == SQLITE_DONE, error);
}

// An unknown key, another account's key and an expired one all give NotFound, with no message set.
// A key is no longer valid in the very second it expires, which matches the <= now in
// StoreLoginKey's cleanup.
Storage::Result SqliteStorage::FindLoginKey(uint32_t userId, const std::vector<uint8_t>& key,
                                            int64_t now, std::string& error) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mDb) {
        error = LastError();
        return Result::Error;
    }
    Statement query(mDb, "SELECT 1 FROM login_keys WHERE user_id = ?1 AND login_key = ?2 "
                         "AND expires_at > ?3");
    query.Bind(1, static_cast<int64_t>(userId));
    query.Bind(2, key);
    query.Bind(3, now);
    int step = query.Ok() ? query.Step() : SQLITE_ERROR;
    if (step == SQLITE_ROW) {
        return Result::Ok;
    }
    if (step == SQLITE_DONE) {
        return Result::NotFound;
    }
    error = LastError();
    return Result::Error;
}

// Storing a key again only moves its expiry. The limit ranks keys by expiry, not by when they were
// stored: with maxPerAccount 3 and unexpired keys ending at 100, 200 and 300, adding one that ends
// at 400 drops the key of 100. The new key is ranked like the others, and a limit of 0 leaves
// none.
Storage::Result SqliteStorage::StoreLoginKey(uint32_t userId, const std::vector<uint8_t>& key,
                                             int64_t expires, int64_t now, uint32_t maxPerAccount,
                                             std::string& error) {
    return InWriteTransaction(
        [&] {
            Result result = Result::Ok;
            if (!AccountExists(userId, error, result)) {
                return result;
            }
            Statement expired(mDb,
                              "DELETE FROM login_keys WHERE user_id = ?1 AND expires_at <= ?2");
            expired.Bind(1, static_cast<int64_t>(userId));
            expired.Bind(2, now);
            Statement store(mDb,
                            "INSERT INTO login_keys (user_id, login_key, expires_at) "
                            "VALUES (?1, ?2, ?3) ON CONFLICT(user_id, login_key) DO UPDATE SET "
                            "expires_at = excluded.expires_at");
            store.Bind(1, static_cast<int64_t>(userId));
            store.Bind(2, key);
            store.Bind(3, expires);
            Statement excess(mDb, "DELETE FROM login_keys WHERE user_id = ?1 AND login_key NOT IN "
                                  "(SELECT login_key FROM login_keys WHERE user_id = ?1 "
                                  "ORDER BY expires_at DESC LIMIT ?2)");
            excess.Bind(1, static_cast<int64_t>(userId));
            excess.Bind(2, static_cast<int64_t>(maxPerAccount));
            // The && chain fixes the order: expired keys go first, then the new one is stored, and
            // the surplus is cut last so that the new key is counted. A failure at any step rolls
            // back all three.
            return Ran(expired.Ok() && expired.Step() == SQLITE_DONE && store.Ok() &&
                           store.Step() == SQLITE_DONE && excess.Ok() &&
                           excess.Step() == SQLITE_DONE,
                       error);
        },
        error);
}

} // namespace vykd
