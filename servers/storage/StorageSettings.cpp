#include "servers/storage/StorageSettings.h"

#include "servers/storage/PgConnection.h"

namespace vykd {

bool StorageSettings::Load(const Config& config, StorageSettings& settings, std::string& error) {
    settings = StorageSettings{};
    settings.databasePath = config.ResolvePath("vykd.db");
    const ConfigSection* section = config.FindSection("storage");
    if (!section) {
        return true;
    }
    const ConfigEntry* connection = nullptr;
    const ConfigEntry* database = nullptr;
    for (const ConfigEntry& entry : section->entries) {
        uint64_t value = 0;
        if (entry.key == "backend") {
            if (entry.value == "sqlite") {
                settings.backend = Backend::Sqlite;
            } else if (entry.value == "postgresql") {
                settings.backend = Backend::Postgresql;
            } else {
                error = "line " + std::to_string(entry.line) +
                        ": backend: expected sqlite or postgresql, got '" + entry.value + "'";
                return false;
            }
        } else if (entry.key == "database") {
            settings.databasePath = config.ResolvePath(entry.value);
            database = &entry;
        } else if (entry.key == "connection") {
            settings.connection = entry.value;
            connection = &entry;
        } else if (entry.key == "connections") {
            if (!ParsePositive(entry, 256, value, error)) {
                return false;
            }
            settings.connections = static_cast<uint32_t>(value);
        } else if (entry.key == "migrate") {
            if (!ParseBool(entry, settings.migrate, error)) {
                return false;
            }
        } else {
            error = "line " + std::to_string(entry.line) + ": " + entry.key +
                    ": unknown setting of [storage]";
            return false;
        }
    }
    if (settings.backend == Backend::Postgresql) {
        if (!connection) {
            error = "line " + std::to_string(section->line) +
                    ": backend postgresql needs a connection string (connection = ...)";
            return false;
        }
        std::string parseError;
        if (!PgConnection::CheckConnectionString(settings.connection, parseError)) {
            // libpq's message names the fault; the string itself may hold a password.
            error = "line " + std::to_string(connection->line) + ": connection: " + parseError;
            return false;
        }
        if (database) {
            error = "line " + std::to_string(database->line) +
                    ": database (a SQLite file) belongs to backend = sqlite; the connection "
                    "string names the PostgreSQL database";
            return false;
        }
    } else if (connection) {
        error = "line " + std::to_string(connection->line) +
                ": connection belongs to backend = postgresql";
        return false;
    }
    return true;
}

std::string StorageSettings::Describe() const {
    if (backend == Backend::Sqlite) {
        return "sqlite " + databasePath;
    }
    return "postgresql " + PgConnection::Redact(connection);
}

} // namespace vykd
