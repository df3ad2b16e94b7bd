#include "VYKAPI/VYKSocket/ConnectOp.h"

namespace VYKAPI {

ConnectOp::ConnectOp(AsyncSocket* socket, const NetAddress& destination)
    : SocketOp(socket), mDestination(destination) {
    // A connect ends when the socket turns writable (success) or reports an error.
    SetWants(false, true, true);
}

StatusCode ConnectOp::Start() {
    return GetSocket()->Connect(mDestination, this);
}

StatusCode ConnectOp::Continue() {
    return GetSocket()->WaitForConnect(TimeLeft());
}

} // namespace VYKAPI
