/*
 * Default steps that succeed without touching the message, so a subclass overrides just the
 * direction it needs.
 */
#include "VYKAPI/VYKSocket/MsgTransform.h"

namespace VYKAPI {

StatusCode MsgTransform::TransformSend(SmartPtr<ByteBuffer>&) {
    return WS_Success;
}

StatusCode MsgTransform::TransformRecv(SmartPtr<ByteBuffer>&) {
    return WS_Success;
}

} // namespace VYKAPI
