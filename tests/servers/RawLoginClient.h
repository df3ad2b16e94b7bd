#pragma once

// A login client of the bare protocol, for the tests and benchmarks that play a
// hostile or very simple client: it sends login requests built once and reused, on
// connections from a chosen loopback address, and may leave before the answer.

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/core/SmartPtr.h"

namespace rawlogin {

using Bytes = std::vector<uint8_t>;

// What Attempt saw: the login reply's status, or kChallenged when the service accepted
// the password and challenged the client, or kNoAnswer when the connection ended first.
constexpr int kChallenged = 1;
constexpr int kNoAnswer = 2;

// A blocking TCP connection to "a.b.c.d:port" from the source address (any when empty),
// with a 20 s receive limit; -1 when it cannot be made.
int Connect(const std::string& address, const std::string& source = {});
bool SendBody(int fd, const Bytes& body);
bool ReceiveBody(int fd, Bytes& body);

// The service's key block, unpacked; null when it was not answered.
VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> FetchKeyBlock(const std::string& address);
// A complete login request body (header included) for the block's first key.
Bytes LoginRequest(const VYKAPI::AuthPubKeyBlock& block, const std::u16string& user,
                   const std::u16string& password, const std::u16string& community = u"KADREL4");

// Sends the request on a new connection and reads the answer.
int Attempt(const std::string& address, const Bytes& request, const std::string& source = {});
// Sends the request on a new connection and closes it at once.
bool Abandon(const std::string& address, const Bytes& request, const std::string& source = {});

} // namespace rawlogin
