/*
 * Pushes a window of bytes through Send, with mPosition marking how far it got. Start rewinds that
 * position and Continue goes on from it.
 */
#include "VYKAPI/VYKSocket/SendBytesOp.h"

namespace VYKAPI {

SendBytesOp::SendBytesOp(AsyncSocket* socket, ByteBuffer* data) : SocketOp(socket) {
    SetWants(false, true, false);
    SetData(data);
}

void SendBytesOp::SetData(ByteBuffer* data) {
    mData = data;
    SetWindowToData();
}

// The window points into mData's storage, so replacing mData calls for setting it again.
void SendBytesOp::SetWindowToData() {
    mWindowData = mData.IsNull() ? nullptr : mData->GetData();
    mWindowLength = mData.IsNull() ? 0 : mData->GetSize();
}

StatusCode SendBytesOp::Start() {
    mPosition = 0;
    return Continue();
}

StatusCode SendBytesOp::Continue() {
    // Covers empty or null data, and a last send that finished the window just as time ran out.
    if (mPosition >= mWindowLength) {
        return WS_Success;
    }
    SmartPtr<AsyncSocket> socket = GetSocket();
    for (;;) {
        socket->WaitForWritable(TimeLeft());
        uint32_t sent = 0;
        StatusCode status = socket->Send(mWindowData + mPosition, mWindowLength - mPosition, sent);
        mPosition += sent;
        if (status != WS_TimedOut) {
            return status;
        }
        if (TimeLeft() == 0) {
            return WS_TimedOut;
        }
        if (mPosition >= mWindowLength) {
            return WS_Success;
        }
    }
}

} // namespace VYKAPI
