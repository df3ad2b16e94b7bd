/*
 * Closes the socket in one step, naming itself as closer so that a QueueSocket does not kill it.
 */
#include "VYKAPI/VYKSocket/CloseOp.h"

namespace VYKAPI {

CloseOp::CloseOp(AsyncSocket* socket) : SocketOp(socket) {}

StatusCode CloseOp::Continue() {
    GetSocket()->CloseFromOp(this);
    return WS_Success;
}

} // namespace VYKAPI
