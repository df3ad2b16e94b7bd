#pragma once

#include "VYKAPI/VYKSocket/SendBytesOp.h"

namespace VYKAPI {

// Sends one framed message, built by the caller with its length field, after the
// socket's send transforms.
class SendMsgOp : public SendBytesOp {
public:
    explicit SendMsgOp(AsyncSocket* socket = nullptr, ByteBuffer* message = nullptr);

    StatusCode Start() override;

    void SetMessage(ByteBuffer* message) { mMessage = message; }
    SmartPtr<ByteBuffer> GetMessage() const { return mMessage; }

private:
    SmartPtr<ByteBuffer> mMessage;
};

} // namespace VYKAPI
