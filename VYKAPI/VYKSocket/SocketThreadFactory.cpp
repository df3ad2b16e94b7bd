/*
 * Picks the socket thread implementation at run time and gives the caller sole ownership of it
 * through the core's base type.
 */
#include "VYKAPI/VYKSocket/SocketThreadFactory.h"

#include "VYKAPI/VYKSocket/SocketThreadEx.h"
#include "VYKAPI/VYKSocket/SocketThreadSimple.h"

namespace VYKAPI {

std::unique_ptr<CoreSocketThread> CreateSocketThread(bool extended) {
    if (extended) {
        return std::make_unique<SocketThreadEx>();
    }
    return std::make_unique<SocketThreadSimple>();
}

} // namespace VYKAPI
