/*
 * Gives the calling thread connect, send and receive calls by building an op on this socket,
 * driving it with RunBlock and reading its final status. The SmartPtr keeps the op alive until its
 * result has been read.
 */
#include "VYKAPI/VYKSocket/BlockingSocket.h"

namespace VYKAPI {

BlockingSocket::BlockingSocket(int type) : QueueSocket(type) {}

// Keeps sockets from Accept in this class, so they have the blocking calls too.
AsyncSocket* BlockingSocket::Duplicate() {
    return new BlockingSocket(GetType());
}

StatusCode BlockingSocket::BlockingConnect(const NetAddress& destination, uint32_t timeoutMs) {
    SmartPtr<ConnectOp> op = MakeRef<ConnectOp>(this, destination);
    op->RunBlock(timeoutMs);
    return op->GetStatus();
}

StatusCode BlockingSocket::BlockingSendMsg(ByteBuffer* message, uint32_t timeoutMs) {
    SmartPtr<SendMsgOp> op = MakeRef<SendMsgOp>(this, message);
    op->RunBlock(timeoutMs);
    return op->GetStatus();
}

StatusCode BlockingSocket::BlockingRecvMsg(SmartPtr<ByteBuffer>& message, uint32_t timeoutMs) {
    SmartPtr<RecvMsgOp> op = MakeRef<RecvMsgOp>(this);
    op->RunBlock(timeoutMs);
    StatusCode status = op->GetStatus();
    // On failure the caller's message stays unchanged.
    if (status == WS_Success) {
        message = op->GetMessage();
    }
    return status;
}

} // namespace VYKAPI
