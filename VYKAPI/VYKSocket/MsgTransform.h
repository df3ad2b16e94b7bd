#pragma once

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"

namespace VYKAPI {

// A step that framed messages of a socket pass through (encryption, for one). The
// base leaves every message as it is.
class MsgTransform {
public:
    virtual ~MsgTransform() = default;
    // An outgoing frame, length field included; may be replaced by another whole frame.
    virtual StatusCode TransformSend(SmartPtr<ByteBuffer>& frame);
    // An incoming body, without its length field; may be replaced by another body.
    virtual StatusCode TransformRecv(SmartPtr<ByteBuffer>& body);
};

} // namespace VYKAPI
