#pragma once

#include <string>
#include <vector>

namespace vyk {

// vyk proxy: one database-proxy call, authenticated with the account's certificate.
int RunProxyCommand(const std::vector<std::string>& arguments);

} // namespace vyk
