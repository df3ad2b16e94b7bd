#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vykd {

// One "key = value" line of the configuration file, with its line number for messages.
struct ConfigEntry {
    std::string key;
    std::string value;
    int line = 0;
};

// One "[kind argument]" section: "[directory]" has kind "directory" and no argument,
// "[service /QT7700/UserID Server]" has kind "service" and the path as argument.
struct ConfigSection {
    std::string kind;
    std::string argument;
    int line = 0;
    std::vector<ConfigEntry> entries;

    // The values of every line with this key, in file order.
    std::vector<const ConfigEntry*> All(const std::string& key) const;
    // The last value given for the key, or null.
    const ConfigEntry* Find(const std::string& key) const;
};

// The daemon's configuration file: sections of "key = value" lines. '#' and ';' start
// a comment when they begin a line, and '#' after a space or tab starts one anywhere
// ("listen = 127.0.0.1:9464   # the scrapers' port"); values run to the comment or the
// end of the line (spaces inside are kept, spaces around are not), so names such as
// "UserID Server" need no quotes. A key may be given once per section unless it is
// one of the repeatable ones (listen, permission, data, data_text); a section may be given once unless
// its kind is repeatable (service: equivalent servers under one name). A UTF-8
// byte-order mark at the start is skipped.
class Config {
public:
    // Reads and splits the file; false with a message naming the line on failure.
    bool Load(const std::string& path, std::string& error);
    bool Parse(const std::string& text, std::string& error);

    const std::vector<ConfigSection>& Sections() const { return mSections; }
    // The first section of this kind, or null.
    const ConfigSection* FindSection(const std::string& kind) const;
    // The folder of the file, so that relative paths in it mean the same from any
    // working directory.
    const std::string& BaseDirectory() const { return mBaseDirectory; }
    std::string ResolvePath(const std::string& path) const;

private:
    std::vector<ConfigSection> mSections;
    std::string mBaseDirectory;
};

// Parsing helpers shared by the services; each reports a message naming the line.
// A number from minValue to maxValue (decimal, or 0x hexadecimal); anything else, a
// word or a number out of range alike, is refused with the same message stating the
// range.
bool ParseNumber(const ConfigEntry& entry, uint64_t minValue, uint64_t maxValue, uint64_t& out,
                 std::string& error);
bool ParseUnsigned(const ConfigEntry& entry, uint64_t maxValue, uint64_t& out, std::string& error);
// As ParseUnsigned, but 0 is refused too: for limits where 0 would make the daemon useless.
bool ParsePositive(const ConfigEntry& entry, uint64_t maxValue, uint64_t& out, std::string& error);
bool ParseBool(const ConfigEntry& entry, bool& out, std::string& error);

} // namespace vykd
