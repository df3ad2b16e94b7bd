#pragma once

#include <string>

namespace vyk {

// Reads a password without it ever appearing on a command line: from the terminal
// with echo off (the prompt goes to the terminal), or as the first line read from an
// open file descriptor (--password-fd N). False with a message in error otherwise.
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password, std::string& error);
bool ReadPasswordFromDescriptor(int fd, std::string& password, std::string& error);

} // namespace vyk
