#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/RecvBytesOp.h"

namespace VYKAPI {

// Receives exactly one framed message: a length field of the socket's size that
// counts itself, then the body. The result is the body after the socket's receive
// transforms; bytes of the next frame are never consumed.
class RecvMsgOp : public RecvBytesOp {
public:
    // Bodies must stay below this size: the length value (which counts its own
    // field) has to be smaller, so that no peer can make us buffer more.
    static constexpr uint32_t kLengthLimit = 256000;
    // With a two-byte field, this value announces the four-byte length that follows.
    static constexpr uint32_t kEscape = 0xFFFF;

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
};

} // namespace VYKAPI
