#pragma once

#include <atomic>
#include <cstdint>

#include "VYKAPI/VYKSocket/AsyncSocket.h"
#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// One thing done on a socket, written as two steps: Start does the first
// non-blocking step and Continue the next ones; both return WS_TimedOut while the
// work is unfinished. Blocking, Continue waits for at most TimeLeft; asynchronously,
// the socket thread calls Continue whenever the socket may have made progress.
class SocketOp : public AsyncOp {
public:
    enum Condition : int { ConditionRead = 0, ConditionWrite = 1, ConditionException = 2 };
    static constexpr int kConditionCount = 3;

    explicit SocketOp(AsyncSocket* socket = nullptr);
    ~SocketOp() override;
    void RunHook() override;
    void CleanupHook() override;
    virtual StatusCode Start();
    virtual StatusCode Continue() = 0;
    // A fresh op of the same kind on the same socket; null for kinds that cannot.
    virtual SocketOp* Duplicate();

    SmartPtr<AsyncSocket> GetSocket() const { return mSocket; }
    void SetSocket(AsyncSocket* socket) { mSocket = socket; }
    bool Wants(Condition condition) const { return mWants[condition]; }

    // Bookkeeping of the socket thread, changed only under its lock.
    bool IsRegistered() const { return mRegistered.load(std::memory_order_acquire); }
    void SetRegistered(bool registered) {
        mRegistered.store(registered, std::memory_order_release);
    }
    int32_t GetRegistrationIndex(Condition condition) const {
        return mRegistrationIndex[condition];
    }
    void SetRegistrationIndex(Condition condition, int32_t index) {
        mRegistrationIndex[condition] = index;
    }

protected:
    void SetWants(bool read, bool write, bool exception) {
        mWants[ConditionRead] = read;
        mWants[ConditionWrite] = write;
        mWants[ConditionException] = exception;
    }

private:
    std::atomic<bool> mRegistered{false};
    int32_t mRegistrationIndex[kConditionCount] = {-1, -1, -1};
    SmartPtr<AsyncSocket> mSocket;
    bool mWants[kConditionCount] = {false, false, false};
};

using SocketOpPtr = SmartPtr<SocketOp>;

} // namespace VYKAPI
