/*
 * Finishes with WS_Success as soon as it runs, holding a reference to the receiver it reports on.
 */
#include "VYKAPI/VYKSocket/RecvChunkOp.h"

#include "VYKAPI/VYKSocket/RecvBytesOp.h"

namespace VYKAPI {

RecvChunkOp::RecvChunkOp(RecvBytesOp* receiver) : mReceiver(receiver) {}

RecvChunkOp::~RecvChunkOp() = default;

void RecvChunkOp::RunHook() {
    Finish(WS_Success);
}

SmartPtr<RecvBytesOp> RecvChunkOp::GetReceiver() const {
    return mReceiver;
}

} // namespace VYKAPI
