#pragma once

#include <string>

namespace VYKAPI {

// The folder of the running program's executable, ending in its separator ("/" or "\"),
// so that a file name can be appended; empty when the system does not say.
std::string GetProgramFolder();

} // namespace VYKAPI
