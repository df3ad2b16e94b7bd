/*
 * Receives a frame as a chain of exact receives: first the length field, then whatever more of it
 * Decode asks for, then the body. OnReceived advances the chain, and mPhase tells it what the
 * finished piece was. When a piece times out, Continue resumes that piece and then rejoins the
 * chain.
 */
#include "VYKAPI/VYKSocket/RecvMsgOp.h"

#include <cstring>

namespace VYKAPI {

RecvMsgOp::RecvMsgOp(AsyncSocket* socket) : RecvBytesOp(socket, 0) {}

// Calls ReceiveLoop directly, since the virtual Continue would lead back into OnReceived for the
// same piece.
StatusCode RecvMsgOp::ReceiveExactly(uint32_t count) {
    SetWantedLength(count);
    BeginReceive();
    return ReceiveLoop();
}

StatusCode RecvMsgOp::Start() {
    mPhase = PhaseLength;
    mMessage = nullptr;
    mHeaderLength = 0;
    mFieldSize = GetSocket()->GetLengthFieldSize();
    if (!FrameLength::IsValidFieldSize(mFieldSize)) {
        return WS_RecvMsg_InvalidLengthFieldSize;
    }
    StatusCode status = ReceiveExactly(mFieldSize);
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
        // The header is received in the pieces the decoder asks for, so it never takes
        // more than the length field(s) in front of the body.
        const uint32_t piece = mResult->GetSize();
        std::memcpy(mHeader + mHeaderLength, mResult->GetData(), piece);
        mHeaderLength += piece;
        mResult = nullptr;
        const FrameLength::Decoded decoded =
            FrameLength::Decode(mHeader, mHeaderLength, mFieldSize);
        StatusCode status;
        switch (decoded.verdict) {
        case FrameLength::Verdict::Invalid:
            mPhase = PhaseBody;
            return WS_RecvMsg_InvalidMessageLength;
        case FrameLength::Verdict::NeedMore:
            // With 2 header bytes held and headerBytes at 6, the next piece is 4 bytes.
            status = ReceiveExactly(decoded.headerBytes - mHeaderLength);
            break;
        case FrameLength::Verdict::Frame:
        default:
            // Set before receiving: a timeout returns from this call, and Continue must then find
            // the body phase.
            mPhase = PhaseBody;
            status = ReceiveExactly(decoded.bodyBytes);
            break;
        }
        if (status != WS_Success) {
            return status;
        }
    }
}

// The wanted length is left out, as it belongs to the piece last received.
SocketOp* RecvMsgOp::Duplicate() {
    return new RecvMsgOp(GetSocket());
}

} // namespace VYKAPI
