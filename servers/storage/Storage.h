#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "servers/storage/StorageSettings.h"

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

// Failed logins of one subject (an account, a client address) in the current window.
struct LoginFailures {
    uint32_t failures = 0;
    int64_t windowStart = 0; // seconds since 1970: the window's first failure
};

// The daemon's data: accounts, communities, the KADREL4 and QT7700 ratings records
// (opaque bytes per account) and the accounts already transferred. Two backends keep
// it, SQLite (one file, one machine) and PostgreSQL (shared by several daemons), with
// the same schema and migrations (StorageSchema). Every statement binds its values and
// every write is one transaction, so a failure leaves nothing half-written. Every
// operation may be called from any thread.
class Storage {
public:
    enum class Result {
        Ok,
        NotFound,      // no such account (or record)
        AlreadyExists, // the name is taken / the account was transferred before
        Invalid,       // the values given cannot be stored (empty name, ...)
        Error,         // the database failed; the message says why
    };

    // Longest user name, in UTF-8 bytes; a login names at most 65535 UTF-16 units.
    static constexpr size_t kMaxUserNameBytes = 256;

    // The backend the settings name, not yet opened.
    static std::unique_ptr<Storage> Create(const StorageSettings& settings);

    virtual ~Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Connects and brings the schema to StorageSchema::kVersion (or, when migrate is
    // false, refuses a schema older than that). Refuses a schema newer than this build.
    virtual bool Open(bool migrate, std::string& error) = 0;
    // What Open would refuse, changing nothing: connects (a SQLite file that does not
    // exist yet only needs its folder), reads the schema version and runs the
    // migrations Open would run inside a transaction that is rolled back. Closes again.
    virtual bool Check(bool migrate, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The schema version found before Open migrated (0: an empty database).
    int SchemaVersionAtOpen() const { return mVersionAtOpen; }
    // The schema version now, -1 when it cannot be read.
    virtual int SchemaVersion() = 0;
    // What the storage is, for messages: the file, or the connection without password.
    virtual std::string Describe() const = 0;

    // Accounts. AddAccount assigns the next free user id (from 1, never reused) and
    // creates the community when it is new.
    Result AddAccount(const std::string& userName, const std::string& community,
                      const std::string& passwordHash, Account& added, std::string& error);
    virtual Result FindAccount(const std::string& userName, Account& out, std::string& error) = 0;
    virtual Result FindAccountById(uint32_t userId, Account& out, std::string& error) = 0;
    virtual Result ListAccounts(std::vector<Account>& out, std::string& error) = 0;
    // Removes the account with its ratings records and transfer mark.
    virtual Result RemoveAccount(const std::string& userName, std::string& error) = 0;
    Result SetPasswordHash(const std::string& userName, const std::string& passwordHash,
                           std::string& error);
    // The id of a community name, NotFound when no account belongs to it.
    virtual Result FindCommunity(const std::string& name, uint32_t& communityId,
                                 std::string& error) = 0;

    // Ratings.
    virtual Result SetKadrel4Record(uint32_t userId, const std::vector<uint8_t>& record,
                                    std::string& error) = 0;
    // The three records seen at one moment.
    virtual Result GetRatings(uint32_t userId, RatingsState& out, std::string& error) = 0;
    // Stores the QT7700 record and marks the account transferred at the given time,
    // both or neither, in one transaction whose transfer mark is under a unique
    // constraint: of concurrent calls for one account, from any process, exactly one
    // succeeds. AlreadyExists (and nothing changed) when it was transferred before.
    virtual Result StoreTransfer(uint32_t userId, const std::vector<uint8_t>& qt7700Record,
                                 int64_t time, std::string& error) = 0;
    // Drops the QT7700 record and the transfer mark (the KADREL4 record stays).
    virtual Result ResetTransfer(uint32_t userId, std::string& error) = 0;

    // The login throttle's counts, kept here so that they hold across daemons sharing
    // the database and across restarts. A subject is a short text ("account:7",
    // "address:192.0.2.1"). Failures with no row give a zero count.
    virtual Result GetLoginFailures(const std::string& subject, LoginFailures& out,
                                    std::string& error) = 0;
    // Counts one failure at now, in one statement: a window that began windowSeconds
    // or more before now starts afresh with this failure. out receives the new count.
    virtual Result AddLoginFailure(const std::string& subject, int64_t now, uint32_t windowSeconds,
                                   LoginFailures& out, std::string& error) = 0;
    virtual Result ClearLoginFailures(const std::string& subject, std::string& error) = 0;
    // Forgets the windows that began before the time; returns Ok also when none did.
    virtual Result PurgeLoginFailures(int64_t before, std::string& error) = 0;

    // Login keys: the first 8 bytes of a login challenge that the account answered,
    // which spare its client the next challenge until they expire. Kept here, so that a
    // client moving to another daemon sharing the database is not challenged again.
    // FindLoginKey: Ok when the account has the key and it expires after now, else
    // NotFound.
    virtual Result FindLoginKey(uint32_t userId, const std::vector<uint8_t>& key, int64_t now,
                                std::string& error) = 0;
    // Stores (or renews) the key; the account's expired keys go, and beyond
    // maxPerAccount those that expire first.
    virtual Result StoreLoginKey(uint32_t userId, const std::vector<uint8_t>& key, int64_t expires,
                                 int64_t now, uint32_t maxPerAccount, std::string& error) = 0;

protected:
    Storage() = default;
    // Called by AddAccount and SetPasswordHash once the values were checked.
    virtual Result InsertAccount(const std::string& userName, const std::string& community,
                                 const std::string& passwordHash, int64_t createdAt,
                                 uint32_t& userId, std::string& error) = 0;
    virtual Result UpdatePasswordHash(const std::string& userName, const std::string& passwordHash,
                                      std::string& error) = 0;
    // The refusal of a schema other than this build's, or an empty text.
    static std::string CheckVersion(int found, bool migrate);

    int mVersionAtOpen = 0;
};

} // namespace vykd
