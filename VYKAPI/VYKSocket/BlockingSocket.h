#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/QueueSocket.h"

namespace VYKAPI {

// A QueueSocket that can also connect, send and receive on the calling thread: each
// blocking call runs one op with RunBlock and returns its final status. The calls
// bypass the queue.
class BlockingSocket : public QueueSocket {
public:
    explicit BlockingSocket(int type = Stream);
    AsyncSocket* Duplicate() override;

    StatusCode BlockingConnect(const NetAddress& destination, uint32_t timeoutMs);
    StatusCode BlockingSendMsg(ByteBuffer* message, uint32_t timeoutMs);
    StatusCode BlockingRecvMsg(SmartPtr<ByteBuffer>& message, uint32_t timeoutMs);
};

} // namespace VYKAPI
