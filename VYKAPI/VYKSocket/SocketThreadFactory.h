#pragma once

#include "VYKAPI/core/CoreSocketThread.h"

namespace VYKAPI {

// The socket thread for the core: SocketThreadEx when extended, else
// SocketThreadSimple. Passed to VYKAPICore as its socket thread factory.
CoreSocketThread* CreateSocketThread(bool extended);

} // namespace VYKAPI
