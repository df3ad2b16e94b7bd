#pragma once

#include <string>

namespace vyk {

// Reads a password without it ever appearing on a command line: from the controlling
// terminal with echo off, or as one line from an open file descriptor.
class PasswordInput {
public:
    // The longest password accepted, in bytes.
    static constexpr size_t kMaxBytes = 4096;

    static bool FromTerminal(const std::string& prompt, std::string& password, std::string& error);
    // Up to the first newline (a trailing carriage return is dropped) or the end.
    static bool FromDescriptor(int fd, std::string& password, std::string& error);
};

} // namespace vyk
