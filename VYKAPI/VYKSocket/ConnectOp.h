/*
 * Begins a connect in Start and checks its outcome in Continue, within the time the op has left.
 */
#pragma once

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/VYKSocket/SocketOp.h"

namespace VYKAPI {

// Connects the socket to a destination.
class ConnectOp : public SocketOp {
public:
    ConnectOp(AsyncSocket* socket, const NetAddress& destination);

    StatusCode Start() override;
    StatusCode Continue() override;

    const NetAddress& GetDestination() const { return mDestination; }

private:
    // A copy, so the caller's address need not outlive the constructor.
    NetAddress mDestination;
};

} // namespace VYKAPI
