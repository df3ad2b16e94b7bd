#pragma once

#include <cstdint>

namespace VYKAPI {

// The socket error numbers the library reports. They keep the Winsock numbers of the
// same meaning, so that a status reads the same on every platform and matches the
// WS_WSA... status names.
constexpr int32_t kSockErrWouldBlock = 10035;
constexpr int32_t kSockErrInProgress = 10036;
constexpr int32_t kSockErrConnRefused = 10061;
// Winsock's "system call failure": the number given to an errno that has no socket
// error of the same meaning, so that it never collides with a status of its own.
constexpr int32_t kSockErrSystemCallFailure = 10107;

#if !defined(_WIN32)
// The Winsock number of the same meaning as the given errno value (POSIX systems;
// Winsock reports its numbers itself).
int32_t MapErrnoToSocketError(int errnoValue);
#endif

} // namespace VYKAPI
