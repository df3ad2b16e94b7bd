#pragma once

#include <cstdint>
#include <string>

#include "servers/config/Config.h"

namespace vykd {

// The "[storage]" settings:
//   backend = sqlite | postgresql   (sqlite when not given)
//   database = FILE                 the SQLite file, "vykd.db" beside the configuration
//   connection = CONNINFO           libpq's connection string or URI (postgresql only)
//   connections = N                 PostgreSQL connections of one daemon (1 to 256)
//   migrate = yes | no              bring an older schema up to date at start; with no,
//                                   the daemon refuses it until "vykd migrate" has run
struct StorageSettings {
    enum class Backend { Sqlite, Postgresql };

    static constexpr uint32_t kDefaultConnections = 8;

    Backend backend = Backend::Sqlite;
    std::string databasePath;
    std::string connection;
    uint32_t connections = kDefaultConnections;
    bool migrate = true;

    // Reads the section (defaults when there is none); false with a message naming
    // the line.
    static bool Load(const Config& config, StorageSettings& settings, std::string& error);
    // For messages and "check": the file, or the connection string with its password
    // left out.
    std::string Describe() const;
};

} // namespace vykd
