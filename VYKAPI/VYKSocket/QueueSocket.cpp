#include "VYKAPI/VYKSocket/QueueSocket.h"

namespace VYKAPI {

// The completion a queued op runs with: it tells the socket that the op is done and
// keeps the op's own completion, which is called after that.
class QueueSocket::QueuedOpCompletion : public OpCompletion {
public:
    QueuedOpCompletion(QueueSocket* socket, OpCompletion* saved) : mSocket(socket), mSaved(saved) {}

    void Complete(AsyncOpPtr op) override { mSocket->OnOpDone(op, this); }

    // Guarded by the socket's lock.
    SmartPtr<OpCompletion> TakeSaved() {
        SmartPtr<OpCompletion> saved = mSaved;
        mSaved = nullptr;
        return saved;
    }

private:
    SmartPtr<QueueSocket> mSocket;
    SmartPtr<OpCompletion> mSaved;
};

QueueSocket::QueueSocket(int type) : AsyncSocket(type) {}

QueueSocket::~QueueSocket() {
    // What a close of this class does beyond the base's, done here because the base's
    // destructor closes the handle only.
    CancelOps();
}

void QueueSocket::OnOpened() {}

AsyncSocket* QueueSocket::Duplicate() {
    return new QueueSocket(GetType());
}

void QueueSocket::QueueOp(SocketOp* op, uint32_t timeoutMs) {
    if (op == nullptr) {
        return;
    }
    {
        AutoCrit lock(mLock);
        op->SetSocket(this);
        // Ignored by the op while it is already running.
        op->SetTimeout(timeoutMs);
        mQueue.push_back(QueuedOp{op, timeoutMs});
        ++mQueueLength;
    }
    StartNextOp();
}

bool QueueSocket::TakeNextOp(QueuedOp& next) {
    if (!mCurrent.IsNull() || mQueue.empty() || mConnectionLost) {
        return false;
    }
    next = mQueue.front();
    mQueue.pop_front();
    --mQueueLength;
    mCurrent = next.op;
    mCurrentCompletion = MakeRef<QueuedOpCompletion>(this, next.op->GetCompletion());
    next.op->SetCompletion(mCurrentCompletion);
    next.op->SetSocket(this);
    return true;
}

void QueueSocket::RunQueuedOp(const QueuedOp& next) {
    // Started outside the socket's lock: an op run inline registers with the socket
    // thread, which takes socket locks while it holds its own.
    next.op->RunAsync(next.timeoutMs);
}

void QueueSocket::StartNextOp() {
    QueuedOp next;
    bool taken;
    {
        AutoCrit lock(mLock);
        taken = TakeNextOp(next);
    }
    if (taken) {
        RunQueuedOp(next);
    }
}

void QueueSocket::OnOpDone(const AsyncOpPtr& op, QueuedOpCompletion* completion) {
    SmartPtr<OpCompletion> saved;
    bool lost = false;
    QueuedOp next;
    bool taken = false;
    {
        AutoCrit lock(mLock);
        saved = completion->TakeSaved();
        // An op that is no longer current was cancelled by a close: only its own
        // completion is still owed.
        if (op.get() == static_cast<AsyncOp*>(mCurrent.get())) {
            lost = (op->GetStatus() != WS_Success && GetType() == Stream) || !IsValid();
            mCurrent = nullptr;
            mCurrentCompletion = nullptr;
            mConnectionLost = lost;
            if (!lost) {
                taken = TakeNextOp(next);
            }
        }
    }
    // The op gets its own completion back, so that it can be run again as before.
    if (op->GetCompletion().get() == completion) {
        op->SetCompletion(saved);
    }
    if (taken) {
        RunQueuedOp(next);
    }
    if (!saved.IsNull()) {
        saved->Complete(op);
    }
    if (lost) {
        Close();
    }
}

void QueueSocket::OnClosing() {
    CancelOps();
}

void QueueSocket::CancelOps() {
    AutoCrit lock(mLock);
    std::deque<QueuedOp> queued;
    queued.swap(mQueue);
    mQueueLength = 0;
    mConnectionLost = false;
    // A queued CloseOp, or a ConnectOp that replaces the connection, is the current op
    // closing the socket itself: it stays current and ends with its own result
    // instead of being killed by the close it is doing.
    if (!mCurrent.IsNull() && mCurrent.get() != GetClosingOp()) {
        SocketOpPtr current = mCurrent;
        mCurrent = nullptr;
        mCurrentCompletion = nullptr;
        current->Kill(true);
    }
    // Ops still waiting in the queue never started, so they are not pending: they are
    // finished by force, so that each one's own completion reports WS_Killed.
    for (QueuedOp& waiting : queued) {
        waiting.op->ForceFinish(WS_Killed);
    }
}

void QueueSocket::ReleaseCallbacks() {
    AutoCrit lock(mLock);
    if (!mCurrentCompletion.IsNull()) {
        mCurrentCompletion->TakeSaved();
    }
}

uint32_t QueueSocket::GetQueueLength() const {
    AutoCrit lock(mLock);
    return mQueueLength;
}

SocketOpPtr QueueSocket::GetCurrentOp() const {
    AutoCrit lock(mLock);
    return mCurrent;
}

} // namespace VYKAPI
