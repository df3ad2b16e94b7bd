#pragma once

#include <string>

namespace vykd {

// The file operations of "vykd backup": a copy of the database holds the password
// hashes, so it is made private to its owner from the start and appears whole or not at all.
class PrivateFile {
public:
    // Creates an empty file that only its owner may read and write (0600); fails when
    // the path exists.
    static bool Create(const std::string& path, std::string& error);
    // Writes the file's data to the disk.
    static bool Sync(const std::string& path, std::string& error);
};

} // namespace vykd
