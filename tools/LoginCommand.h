#pragma once

#include <string>
#include <vector>

namespace vyk {

// vyk login: fetches a certificate from the authentication servers and shows it.
int RunLoginCommand(const std::vector<std::string>& arguments);

} // namespace vyk
