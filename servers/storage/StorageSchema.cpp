#include "servers/storage/StorageSchema.h"

namespace vykd {

namespace {

struct Step {
    const char* sqlite;
    const char* postgresql;
};

// User ids are never reused (AUTOINCREMENT, an identity sequence), so a certificate
// of a removed account can never name a newer one; they stay within 32 bits because
// certificates carry them so. User names are unique without regard to ASCII case
// only: NOCASE folds ASCII letters, and so does lower() under the "C" collation.
// The transfer mark's primary key is what keeps "each account once" across every
// connection and process.
const Step kSteps[] = {
    // 0 -> 1
    {"CREATE TABLE communities ("
     "  community_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "  name TEXT NOT NULL UNIQUE);"
     "CREATE TABLE accounts ("
     "  user_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     "  user_name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
     "  community_id INTEGER NOT NULL REFERENCES communities(community_id),"
     "  password_hash TEXT NOT NULL,"
     "  created_at INTEGER NOT NULL);"
     "CREATE TABLE kadrel4_ratings ("
     "  user_id INTEGER PRIMARY KEY REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  record BLOB NOT NULL,"
     "  updated_at INTEGER NOT NULL);"
     "CREATE TABLE qt7700_ratings ("
     "  user_id INTEGER PRIMARY KEY REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  record BLOB NOT NULL,"
     "  updated_at INTEGER NOT NULL);"
     "CREATE TABLE transfers ("
     "  user_id INTEGER PRIMARY KEY REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  transferred_at INTEGER NOT NULL);",

     "CREATE TABLE communities ("
     "  community_id BIGINT GENERATED ALWAYS AS IDENTITY (MAXVALUE 4294967295) PRIMARY KEY,"
     "  name TEXT NOT NULL UNIQUE);"
     "CREATE TABLE accounts ("
     "  user_id BIGINT GENERATED ALWAYS AS IDENTITY (MAXVALUE 4294967295) PRIMARY KEY,"
     "  user_name TEXT NOT NULL,"
     "  community_id BIGINT NOT NULL REFERENCES communities(community_id),"
     "  password_hash TEXT NOT NULL,"
     "  created_at BIGINT NOT NULL);"
     "CREATE UNIQUE INDEX accounts_user_name ON accounts (lower(user_name COLLATE \"C\"));"
     "CREATE TABLE kadrel4_ratings ("
     "  user_id BIGINT PRIMARY KEY REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  record BYTEA NOT NULL,"
     "  updated_at BIGINT NOT NULL);"
     "CREATE TABLE qt7700_ratings ("
     "  user_id BIGINT PRIMARY KEY REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  record BYTEA NOT NULL,"
     "  updated_at BIGINT NOT NULL);"
     "CREATE TABLE transfers ("
     "  user_id BIGINT PRIMARY KEY REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  transferred_at BIGINT NOT NULL);"},
    // 1 -> 2: the login throttle's failure counts, one row per account or client
    // address with failures in its current window (the index serves the purge), and
    // the login keys of answered challenges, which every daemon of a database honours.
    {"CREATE TABLE login_failures ("
     "  subject TEXT PRIMARY KEY,"
     "  window_start INTEGER NOT NULL,"
     "  failures INTEGER NOT NULL);"
     "CREATE INDEX login_failures_window ON login_failures (window_start);"
     "CREATE TABLE login_keys ("
     "  user_id INTEGER NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  login_key BLOB NOT NULL,"
     "  expires_at INTEGER NOT NULL,"
     "  PRIMARY KEY (user_id, login_key));",

     "CREATE TABLE login_failures ("
     "  subject TEXT PRIMARY KEY,"
     "  window_start BIGINT NOT NULL,"
     "  failures BIGINT NOT NULL);"
     "CREATE INDEX login_failures_window ON login_failures (window_start);"
     "CREATE TABLE login_keys ("
     "  user_id BIGINT NOT NULL REFERENCES accounts(user_id) ON DELETE CASCADE,"
     "  login_key BYTEA NOT NULL,"
     "  expires_at BIGINT NOT NULL,"
     "  PRIMARY KEY (user_id, login_key));"},
};
static_assert(sizeof kSteps / sizeof kSteps[0] == StorageSchema::kVersion);

} // namespace

const char* StorageSchema::Migration(Dialect dialect, int fromVersion) {
    if (fromVersion < 0 || fromVersion >= kVersion) {
        return nullptr;
    }
    const Step& step = kSteps[fromVersion];
    return dialect == Dialect::Sqlite ? step.sqlite : step.postgresql;
}

} // namespace vykd
