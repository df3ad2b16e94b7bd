#include "VYKAPI/VYKSocket/SendMsgOp.h"

namespace VYKAPI {

SendMsgOp::SendMsgOp(AsyncSocket* socket, ByteBuffer* message)
    : SendBytesOp(socket), mMessage(message) {}

StatusCode SendMsgOp::Start() {
    mData = mMessage;
    // A failing transform fails the op before a single byte is sent.
    StatusCode status = GetSocket()->ApplySendTransforms(mData);
    if (status != WS_Success) {
        return status;
    }
    SetWindowToData();
    return SendBytesOp::Start();
}

} // namespace VYKAPI
