#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vykd {

// File operations of the key folder and the password prompt.
class SecureFile {
public:
    // Writes the whole content under a temporary name with the given mode and renames
    // it over path, so a reader never sees half a key. Fails when path exists and
    // overwrite is false.
    static bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& content,
                                unsigned mode, bool overwrite, std::string& error);
    static bool Read(const std::string& path, std::vector<uint8_t>& content, std::string& error);
    static bool Exists(const std::string& path);
    // False (with a message) when the file can be read or written by anyone but its
    // owner: a private key must not be.
    static bool IsPrivateToOwner(const std::string& path, std::string& error);
    // Creates an empty file for its owner only (0600) when none is there, so that what
    // a library then writes into it is never readable by others, whatever the umask.
    static bool CreatePrivate(const std::string& path, std::string& error);
    // Opens for appending; a missing file is created with the mode (the umask may
    // only narrow it). Null when it cannot be opened.
    static FILE* OpenForAppend(const std::string& path, unsigned mode);
    // Whether OpenForAppend would succeed, creating nothing: the file is writable, or
    // it is missing and its folder lets this process create it. False with a message.
    static bool CanAppend(const std::string& path, std::string& error);
    static bool IsFolder(const std::string& path);
    // Whether "others" (users neither the owner nor in the group) may read the file.
    static bool IsReadableByOthers(const std::string& path);
    // Whether users other than the owner may write the file or folder; mode is its
    // permission bits.
    static bool IsWritableByOthers(const std::string& path, unsigned& mode);
    // Creates the folder (mode 0700) when missing.
    static bool MakeFolder(const std::string& path, std::string& error);
    // One line from the terminal with echo off (the prompt goes to the terminal too);
    // false when there is no terminal.
    static bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password,
                                         std::string& error);
    // Everything up to end of file or the first newline from an open descriptor.
    static bool ReadPasswordFromDescriptor(int fd, std::string& password, std::string& error);
};

} // namespace vykd
