#pragma once

#include <string>
#include <vector>

namespace vyk {

// vyk transfer: the utility's four steps (directory lookup, login, ratings fetch,
// ratings copy) from the command line, with the utility's log as output.
int RunTransferCommand(const std::vector<std::string>& arguments);

} // namespace vyk
