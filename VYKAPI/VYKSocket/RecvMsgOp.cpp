#include "VYKAPI/VYKSocket/RecvMsgOp.h"

namespace VYKAPI {

RecvMsgOp::RecvMsgOp(AsyncSocket* socket) : RecvBytesOp(socket, 0) {}

StatusCode RecvMsgOp::ReceiveExactly(uint32_t count) {
    SetWantedLength(count);
    BeginReceive();
    return ReceiveLoop();
}

StatusCode RecvMsgOp::Start() {
    mPhase = PhaseLength;
    mMessage = nullptr;
    uint8_t fieldSize = GetSocket()->GetLengthFieldSize();
    if (fieldSize != 1 && fieldSize != 2 && fieldSize != 4) {
        return WS_RecvMsg_InvalidLengthFieldSize;
    }
    StatusCode status = ReceiveExactly(fieldSize);
    if (status != WS_Success) {
        return status;
    }
    return OnReceived();
}

StatusCode RecvMsgOp::Continue() {
    StatusCode status = ReceiveLoop();
    if (status != WS_Success) {
        return status;
    }
    return OnReceived();
}

StatusCode RecvMsgOp::OnReceived() {
    for (;;) {
        if (mPhase == PhaseBody) {
            mMessage = mResult;
            mResult = nullptr;
            return GetSocket()->ApplyRecvTransforms(mMessage);
        }
        const uint8_t* bytes = mResult->GetData();
        uint32_t fieldSize = mResult->GetSize();
        uint32_t value = 0;
        for (uint32_t i = 0; i < fieldSize; ++i) {
            value |= uint32_t{bytes[i]} << (8 * i);
        }
        mPhase = PhaseBody;
        // The value counts its own field, so an empty body is refused as well.
        if (value <= fieldSize || value >= kLengthLimit) {
            return WS_RecvMsg_InvalidMessageLength;
        }
        StatusCode status;
        if (value == kEscape && fieldSize == 2) {
            mPhase = PhaseLength;
            status = ReceiveExactly(4);
        } else {
            status = ReceiveExactly(value - fieldSize);
        }
        if (status != WS_Success) {
            return status;
        }
    }
}

SocketOp* RecvMsgOp::Duplicate() {
    return new RecvMsgOp(GetSocket());
}

} // namespace VYKAPI
