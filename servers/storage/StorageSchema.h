#pragma once

namespace vykd {

// The schema of the daemon's data, one list of versions for both backends: entry n
// brings a database from version n to n + 1, written once in each backend's dialect
// with the same tables, columns, keys and constraints. A released entry is never
// edited: a change is a new entry, so every existing database migrates the same way.
// The version lives in the table schema_version (one row).
class StorageSchema {
public:
    enum class Dialect { Sqlite, Postgresql };

    // The schema this build creates and understands.
    static constexpr int kVersion = 2;

    // The statements from version fromVersion to fromVersion + 1 (0 <= fromVersion <
    // kVersion), several separated by ';'.
    static const char* Migration(Dialect dialect, int fromVersion);
};

} // namespace vykd
