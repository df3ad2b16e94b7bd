#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/FrameLength.h"
#include "VYKAPI/VYKSocket/RecvBytesOp.h"

namespace VYKAPI {

// Receives exactly one framed message (see FrameLength): a length field of the
// socket's size that counts itself, then the body. The result is the body after the
// socket's receive transforms; bytes of the next frame are never consumed.
class RecvMsgOp : public RecvBytesOp {
public:
    enum Phase : int { PhaseLength = 1, PhaseBody = 2 };

    explicit RecvMsgOp(AsyncSocket* socket = nullptr);

    StatusCode Start() override;
    StatusCode Continue() override;
    SocketOp* Duplicate() override;

    // The body, once the op has finished with WS_Success.
    SmartPtr<ByteBuffer> GetMessage() const { return mMessage; }
    int GetPhase() const { return mPhase; }

private:
    StatusCode ReceiveExactly(uint32_t count);
    // Moves on after a completed receive: decodes a length or finishes with the body.
    StatusCode OnReceived();

    SmartPtr<ByteBuffer> mMessage;
    int mPhase = PhaseLength;
    // The length field received so far (with the escape, its six bytes).
    uint8_t mHeader[FrameLength::kEscapedFieldBytes] = {};
    uint32_t mHeaderLength = 0;
    // The socket's length-field size when the receive started.
    uint8_t mFieldSize = 0;
};

} // namespace VYKAPI
