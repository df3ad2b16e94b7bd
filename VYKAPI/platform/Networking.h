#pragma once

#include <cstdint>

namespace VYKAPI {

// The process-wide start and stop of the socket library, counted so that the core
// and the socket threads can each start it without knowing about each other.
// Return 0 or the system's start-up or clean-up error number.
int32_t StartupNetworking();
int32_t ShutdownNetworking();

} // namespace VYKAPI
