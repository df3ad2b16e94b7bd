#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VYKAPI {

// Files that hold secrets of the user (the login key store): readable by the owner
// only, and replaced whole so that a crash mid-write never leaves a truncated file.
class PrivateFile {
public:
    // Writes the bytes to a fresh temporary file beside path (mode 0600), flushes it
    // to the disk and renames it over path. False, with path untouched, when any
    // step fails.
    static bool Replace(const std::string& path, const uint8_t* bytes, size_t length);
};

} // namespace VYKAPI
