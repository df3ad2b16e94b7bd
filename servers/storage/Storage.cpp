#include "servers/storage/Storage.h"

#include <ctime>

#include "servers/storage/PostgresStorage.h"
#include "servers/storage/SqliteStorage.h"
#include "servers/storage/StorageSchema.h"

namespace vykd {

std::unique_ptr<Storage> Storage::Create(const StorageSettings& settings) {
    if (settings.backend == StorageSettings::Backend::Postgresql) {
        return std::make_unique<PostgresStorage>(settings.connection, settings.connections);
    }
    return std::make_unique<SqliteStorage>(settings.databasePath);
}

std::string Storage::CheckVersion(int found, bool migrate) {
    if (found < 0 || found > StorageSchema::kVersion) {
        return "schema version " + std::to_string(found) + " is newer than this vykd (" +
               std::to_string(StorageSchema::kVersion) + ")";
    }
    if (!migrate && found < StorageSchema::kVersion) {
        return "schema version " + std::to_string(found) + " is older than this vykd's (" +
               std::to_string(StorageSchema::kVersion) + "): run \"vykd migrate\"";
    }
    return {};
}

Storage::Result Storage::AddAccount(const std::string& userName, const std::string& community,
                                    const std::string& passwordHash, Account& added,
                                    std::string& error) {
    if (userName.empty() || userName.size() > kMaxUserNameBytes || community.empty() ||
        passwordHash.empty()) {
        error = "user name, community and password hash must not be empty, and a user name "
                "has at most " +
                std::to_string(kMaxUserNameBytes) + " bytes";
        return Result::Invalid;
    }
    uint32_t userId = 0;
    Result inserted = InsertAccount(userName, community, passwordHash,
                                    static_cast<int64_t>(std::time(nullptr)), userId, error);
    if (inserted != Result::Ok) {
        return inserted;
    }
    return FindAccountById(userId, added, error);
}

Storage::Result Storage::SetPasswordHash(const std::string& userName,
                                         const std::string& passwordHash, std::string& error) {
    if (passwordHash.empty()) {
        error = "empty password hash";
        return Result::Invalid;
    }
    return UpdatePasswordHash(userName, passwordHash, error);
}

} // namespace vykd
