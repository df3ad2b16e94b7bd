#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "VYKAPI/protocol/DirEntity.h"
#include "servers/config/Config.h"

namespace vykd {

// The directories and services that the directory service publishes, read from the
// "[dir PATH]" and "[service PATH/NAME]" sections of the configuration file. Parent
// directories of every entry exist implicitly; "/" always exists.
class DirectoryTree {
public:
    // Limits that keep every entity readable by the client library's parser and
    // small enough to travel in one reply.
    static constexpr size_t kMaxWideUnits = 32767;   // a 2-byte length prefix above is negative
    static constexpr size_t kMaxDataTypeBytes = 127; // a 1-byte length prefix above is negative
    static constexpr size_t kMaxDataBytes = 32767;
    static constexpr size_t kMaxEntityBytes = 200000; // replies stay below 256000 bytes

    struct Directory {
        // The directory's own record as its parent lists it (null for "/").
        VYKAPI::DirEntityPtr self;
        std::vector<VYKAPI::DirEntityPtr> directories;
        std::vector<VYKAPI::DirEntityPtr> services;
    };

    DirectoryTree();

    bool Load(const Config& config, std::string& error);
    // Adds a service at run time: the services that the daemon itself runs publish
    // themselves this way.
    bool AddService(const std::string& directoryPath, const std::string& name,
                    const uint8_t address[6], std::string& error);

    // The directory at this path ("/QT7700", with or without a trailing '/'), or null.
    const Directory* Find(const std::u16string& path) const;
    size_t DirectoryCount() const { return mDirectories.size(); }
    size_t ServiceCount() const;

    // "/a/b/" and "/a/b" name the same directory; the root is "/".
    static std::u16string Normalize(const std::u16string& path);

private:
    Directory& MakeDirectory(const std::u16string& path);
    bool LoadEntry(const ConfigSection& section, bool isService, std::string& error);

    std::map<std::u16string, Directory> mDirectories;
    std::set<std::u16string> mConfiguredDirectories;
};

} // namespace vykd
