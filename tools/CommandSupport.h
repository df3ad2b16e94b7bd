#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/requests/ServerContext.h"

namespace vyk {

// What the commands that talk to servers share: how an operation is run, the server
// lists, and the account's credentials.
struct RunOptions {
    uint32_t timeoutMs = 60000; // the utility's step timeout
    bool blocking = false;
    bool select = false;
};

// Runs the op on this thread or through the library's threads; returns its status.
VYKAPI::StatusCode RunOp(VYKAPI::AsyncOp* op, const RunOptions& options);

// A server list in the order given; false (with a message naming the address) for an
// address that does not parse or is given twice.
bool BuildServerList(const std::vector<std::string>& addresses, VYKAPI::ServerContextPtr& out,
                     std::string& error);

// The account name and password as the utility hands them on: UTF-8 turned into 16-bit
// characters, each above 255 replaced by '?'. False for text that is not UTF-8.
bool ToAccountText(const std::string& utf8, std::u16string& out);

// Reads the password (terminal without echo, or --password-fd) and fills the
// context's user name, password and community. False with a message otherwise.
bool FillCredentials(VYKAPI::AuthContext& context, const std::string& user, int passwordFd,
                     const std::string& community, std::string& error);

bool ParseNumber(const std::string& text, uint32_t& out);

// A password on the command line would be seen by every user of the machine: "--password"
// is refused with this text wherever it is given.
constexpr const char* kNoPasswordOption =
    "a password is never taken from the command line (use --password-fd N)";
bool NamesPasswordOption(const std::vector<std::string>& arguments);

} // namespace vyk
