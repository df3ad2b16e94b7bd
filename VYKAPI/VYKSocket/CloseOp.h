#pragma once

#include "VYKAPI/VYKSocket/SocketOp.h"

namespace VYKAPI {

// Closes the socket; queued on a QueueSocket it runs after everything queued before it.
class CloseOp : public SocketOp {
public:
    explicit CloseOp(AsyncSocket* socket = nullptr);

    StatusCode Continue() override;
};

} // namespace VYKAPI
