#pragma once

#include <cstdint>
#include <deque>

#include "VYKAPI/VYKSocket/AsyncSocket.h"
#include "VYKAPI/VYKSocket/CloseOp.h"
#include "VYKAPI/VYKSocket/ConnectOp.h"
#include "VYKAPI/VYKSocket/RecvBytesOp.h"
#include "VYKAPI/VYKSocket/RecvMsgOp.h"
#include "VYKAPI/VYKSocket/SendBytesOp.h"
#include "VYKAPI/VYKSocket/SendMsgOp.h"
#include "VYKAPI/VYKSocket/SocketOp.h"
#include "VYKAPI/core/CompletionBase.h"

namespace VYKAPI {

// A socket that runs its asynchronous ops strictly one after another, in the order
// queued, whatever their direction. A failed op on a stream closes the socket, so
// that what waits behind it ends with WS_Killed instead of running on a broken
// connection.
class QueueSocket : public AsyncSocket {
public:
    explicit QueueSocket(int type = Stream);
    ~QueueSocket() override;
    void OnOpened() override;
    // Cancels the running op and everything queued: each ends with WS_Killed.
    void OnClosing() override;
    void ReleaseCallbacks() override;
    AsyncSocket* Duplicate() override;

    // The op runs on this socket with the given timeout once everything queued
    // before it has finished. Its own completion is called when it ends.
    void QueueOp(SocketOp* op, uint32_t timeoutMs);

    uint32_t GetQueueLength() const;
    SocketOpPtr GetCurrentOp() const;

private:
    class QueuedOpCompletion;
    struct QueuedOp {
        SocketOpPtr op;
        uint32_t timeoutMs;
    };

    // Takes the next op off the queue when none is running (under the lock); the
    // caller starts it with RunQueuedOp after releasing the lock.
    bool TakeNextOp(QueuedOp& next) VYKAPI_REQUIRES(mLock);
    void RunQueuedOp(const QueuedOp& next);
    void StartNextOp();
    void OnOpDone(const AsyncOpPtr& op, QueuedOpCompletion* completion);
    // The running op and everything queued end with WS_Killed (OnClosing and the destructor).
    void CancelOps();

    // Guarded by the socket's lock (mLock), like the fields of AsyncSocket.
    std::deque<QueuedOp> mQueue VYKAPI_GUARDED_BY(mLock);
    uint32_t mQueueLength VYKAPI_GUARDED_BY(mLock) = 0;
    SocketOpPtr mCurrent VYKAPI_GUARDED_BY(mLock);
    // Holds the completion the current op had when it was queued.
    SmartPtr<QueuedOpCompletion> mCurrentCompletion VYKAPI_GUARDED_BY(mLock);
    // Set between a failure that lost the connection and the close that follows it,
    // so that nothing queued meanwhile starts on the broken connection.
    bool mConnectionLost VYKAPI_GUARDED_BY(mLock) = false;
};

} // namespace VYKAPI
