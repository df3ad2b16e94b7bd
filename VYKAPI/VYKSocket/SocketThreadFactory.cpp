#include "VYKAPI/VYKSocket/SocketThreadFactory.h"

#include "VYKAPI/VYKSocket/SocketThreadEx.h"
#include "VYKAPI/VYKSocket/SocketThreadSimple.h"

namespace VYKAPI {

CoreSocketThread* CreateSocketThread(bool extended) {
    if (extended) {
        return new SocketThreadEx();
    }
    return new SocketThreadSimple();
}

} // namespace VYKAPI
