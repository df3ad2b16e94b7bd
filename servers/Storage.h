#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace vykd {

// One account of the service. The password is never kept: only its argon2id hash
// in libsodium's string form.
struct Account {
    uint32_t userId = 0;
    std::string userName;  // UTF-8; unique without regard to ASCII case
    std::string community; // UTF-8 community name
    uint32_t communityId = 0;
    std::string passwordHash;
    int64_t createdAt = 0; // seconds since 1970
};

// The ratings state of one account.
struct RatingsState {
    bool hasKadrel4 = false;
    std::vector<uint8_t> kadrel4;
    bool hasQt7700 = false;
    std::vector<uint8_t> qt7700;
    bool transferred = false;
    int64_t transferredAt = 0; // seconds since 1970
};

// The daemon's data in one SQLite file: accounts, communities, the KADREL4 and
// QT7700 ratings records (opaque bytes per account) and the accounts already
// transferred. The schema is created and migrated on Open (table schema_version);
// every statement binds its values, every write runs in one transaction.
// One connection serves every thread, one call at a time.
class Storage {
public:
    enum class Result {
        Ok,
        NotFound,      // no such account (or record)
        AlreadyExists, // the name is taken / the account was transferred before
        Invalid,       // the values given cannot be stored (empty name, ...)
        Error,         // the database failed; the message says why
    };

    // The schema this build creates and understands.
    static constexpr int kSchemaVersion = 1;
    // Longest user name, in UTF-8 bytes; a login names at most 65535 UTF-16 units.
    static constexpr size_t kMaxUserNameBytes = 256;

    Storage();
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Opens (creating when missing) the file and brings its schema to kSchemaVersion.
    // Refuses a file whose schema is newer than this build.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return mDb != nullptr; }
    int SchemaVersion();
    const std::string& Path() const { return mPath; }

    // Accounts. AddAccount assigns the next free user id (from 1) and creates the
    // community when it is new.
    Result AddAccount(const std::string& userName, const std::string& community,
                      const std::string& passwordHash, Account& added, std::string& error);
    Result FindAccount(const std::string& userName, Account& out, std::string& error);
    Result FindAccountById(uint32_t userId, Account& out, std::string& error);
    Result ListAccounts(std::vector<Account>& out, std::string& error);
    // Removes the account with its ratings records and transfer mark.
    Result RemoveAccount(const std::string& userName, std::string& error);
    Result SetPasswordHash(const std::string& userName, const std::string& passwordHash,
                           std::string& error);
    // The id of a community name, NotFound when no account belongs to it.
    Result FindCommunity(const std::string& name, uint32_t& communityId, std::string& error);

    // Ratings.
    Result SetKadrel4Record(uint32_t userId, const std::vector<uint8_t>& record,
                            std::string& error);
    Result GetRatings(uint32_t userId, RatingsState& out, std::string& error);
    // Stores the QT7700 record and marks the account transferred at the given time,
    // both or neither. AlreadyExists (and nothing changed) when it was transferred before.
    Result StoreTransfer(uint32_t userId, const std::vector<uint8_t>& qt7700Record, int64_t time,
                         std::string& error);
    // Drops the QT7700 record and the transfer mark (the KADREL4 record stays).
    Result ResetTransfer(uint32_t userId, std::string& error);

private:
    class Transaction;
    bool Migrate(std::string& error);
    bool Exec(const char* sql, std::string& error);
    std::string LastError() const;
    Result FindAccountWhere(const char* sql, const std::string* name, uint32_t id, Account& out,
                            std::string& error);
    bool AccountExists(uint32_t userId, std::string& error, Result& result);

    std::recursive_mutex mMutex;
    sqlite3* mDb = nullptr;
    std::string mPath;
};

} // namespace vykd
