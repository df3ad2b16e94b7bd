#pragma once

#include "VYKAPI/core/CoreSocketThread.h"

namespace VYKAPI {

// The socket thread for the core: SocketThreadEx when extended, else
// SocketThreadSimple. Registered with the core whenever socket ops are linked into a
// program (see SocketOp.cpp); may also be passed to VYKAPICore explicitly.
std::unique_ptr<CoreSocketThread> CreateSocketThread(bool extended);

} // namespace VYKAPI
