#include "servers/commands/BackupCommand.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "servers/commands/Daemon.h"
#include "servers/platform/PrivateFile.h"

namespace vykd {

namespace {

// How long the copy waits for a writer that holds the database (a checkpoint, the
// switch to WAL of a fresh file) before it gives up.
constexpr int kBusyTimeoutMs = 10000;

int Fail(const std::string& message) {
    std::fprintf(stderr, "vykd backup: %s\n", message.c_str());
    return 1;
}

// Closes the connection whatever happens.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    std::string Error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

bool Open(const std::string& path, int flags, Connection& connection, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &connection.db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + connection.Error();
        return false;
    }
    sqlite3_busy_timeout(connection.db, kBusyTimeoutMs);
    return true;
}

// The first column of the first row, as text ("" when there is none).
bool QueryText(sqlite3* db, const char* sql, std::string& out, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    const int step = sqlite3_step(statement);
    out.clear();
    if (step == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    const bool ok = step == SQLITE_ROW || step == SQLITE_DONE;
    if (!ok) {
        error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    return ok;
}

// Copies every page in one step, so in one read transaction: the source at one moment.
bool CopyPages(sqlite3* source, sqlite3* target, int& pages, std::string& error) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        error = sqlite3_errmsg(target);
        return false;
    }
    int result = SQLITE_OK;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    do {
        result = sqlite3_backup_step(backup, -1);
        if ((result == SQLITE_BUSY || result == SQLITE_LOCKED) &&
            std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } while ((result == SQLITE_BUSY || result == SQLITE_LOCKED) &&
             std::chrono::steady_clock::now() < until);
    pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE) {
        error = std::string("copying failed: ") + sqlite3_errstr(result);
        return false;
    }
    return true;
}

// The copy as one self-contained file (no write-ahead log beside it), checked whole.
bool Finish(sqlite3* copy, std::string& summary, std::string& error) {
    std::string mode;
    std::string integrity;
    std::string version;
    std::string accounts;
    std::string transfers;
    if (!QueryText(copy, "PRAGMA journal_mode = DELETE", mode, error) ||
        !QueryText(copy, "PRAGMA integrity_check", integrity, error)) {
        return false;
    }
    if (integrity != "ok") {
        error = "the copy fails its integrity check: " + integrity;
        return false;
    }
    if (!QueryText(copy, "SELECT version FROM schema_version", version, error) ||
        !QueryText(copy, "SELECT count(*) FROM accounts", accounts, error) ||
        !QueryText(copy, "SELECT count(*) FROM transfers", transfers, error)) {
        error = "the copy is not a vykd database: " + error;
        return false;
    }
    summary = "schema version " + version + ", " + accounts + " accounts, " + transfers +
              " transfers, integrity ok";
    return true;
}

} // namespace

int BackupCommand::Run(Daemon& daemon, const std::vector<std::string>& arguments) {
    if (arguments.size() != 1 || arguments[0].empty()) {
        std::fprintf(stderr, "usage: vykd backup FILE -c CONFIG\n");
        return 2;
    }
    const std::string& target = arguments[0];
    const StorageSettings& storage = daemon.Settings().storage;
    if (storage.backend != StorageSettings::Backend::Sqlite) {
        return Fail("the database is PostgreSQL (" + storage.Describe() +
                    "), which this command does not copy: use pg_dump, for example\n"
                    "  pg_dump --format=custom --file=vykd.dump 'CONNECTION'\n"
                    "with the connection of [storage] (see README, Backups and upgrades)");
    }
    const std::string& source = storage.databasePath;
    std::error_code ignored;
    if (!std::filesystem::exists(source, ignored)) {
        return Fail("there is no database at " + source);
    }
    if (std::filesystem::equivalent(source, target, ignored)) {
        return Fail(target + " is the database itself; name another file");
    }
    // Made beside the target and renamed over it once checked: an earlier backup of that
    // name stays whole until the new one is.
    const std::string partial = target + ".partial";
    std::filesystem::remove(partial, ignored);
    std::string error;
    if (!PrivateFile::Create(partial, error)) {
        return Fail(error);
    }
    int pages = 0;
    std::string summary;
    {
        Connection from;
        Connection to;
        // Read and write, never created: a read-only connection cannot join the
        // write-ahead log of a database that another process holds. Nothing is written.
        bool ok = Open(source, SQLITE_OPEN_READWRITE, from, error) &&
                  Open(partial, SQLITE_OPEN_READWRITE, to, error);
        // A copy fails for what is in the database (damaged, not a database at all):
        // the message names the database, as the open's does.
        if (ok && !(CopyPages(from.db, to.db, pages, error) && Finish(to.db, summary, error))) {
            error = source + ": " + error;
            ok = false;
        }
        if (!ok) {
            std::filesystem::remove(partial, ignored);
            return Fail(error);
        }
    }
    if (!PrivateFile::Sync(partial, error)) {
        std::filesystem::remove(partial, ignored);
        return Fail(error);
    }
    std::error_code renamed;
    std::filesystem::rename(partial, target, renamed);
    if (renamed) {
        std::filesystem::remove(partial, ignored);
        return Fail("cannot rename " + partial + " to " + target);
    }
    std::printf("copied %s to %s: %d pages, %s\n", storage.Describe().c_str(), target.c_str(),
                pages, summary.c_str());
    return 0;
}

} // namespace vykd
