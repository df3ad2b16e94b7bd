#pragma once

#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

class RecvBytesOp;

// Carries one progress report of a RecvBytesOp to its progress completion through
// the normal completion path: it finishes as soon as it runs.
class RecvChunkOp : public AsyncOp {
public:
    explicit RecvChunkOp(RecvBytesOp* receiver);
    ~RecvChunkOp() override;

    void RunHook() override;

    SmartPtr<RecvBytesOp> GetReceiver() const;

private:
    SmartPtr<RecvBytesOp> mReceiver;
};

} // namespace VYKAPI
