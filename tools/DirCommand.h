#pragma once

#include <string>
#include <vector>

namespace vyk {

// "vyk dir": a directory lookup of one or more paths against the given directory
// servers. Prints each path's entries or its failing status; returns the exit code.
int RunDirCommand(const std::vector<std::string>& arguments);

} // namespace vyk
