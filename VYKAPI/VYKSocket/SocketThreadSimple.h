#pragma once

#include <functional>
#include <set>

#include "VYKAPI/VYKSocket/SocketThread.h"

namespace VYKAPI {

// The polling socket thread: every registered op's Continue is called on every pass,
// with a sleep of at most kPassIntervalMs between passes. Needs no readiness
// notification and no extra socket.
class SocketThreadSimple : public SocketThread {
public:
    // The longest time a newly registered op waits for its first pass.
    static constexpr uint32_t kPassIntervalMs = 20;

    SocketThreadSimple() = default;
    ~SocketThreadSimple() override;
    void ThreadProc() override;

    void AddOp(AsyncOp* op) override;
    void RemoveOp(AsyncOp* op) override;
    void Pump(uint32_t milliseconds) override;
    void Purge() override;

    size_t GetRegisteredCount() const;

private:
    struct ByAddress {
        bool operator()(const SocketOpPtr& a, const SocketOpPtr& b) const {
            return std::less<SocketOp*>()(a.get(), b.get());
        }
    };

    // Guarded by the thread's lock (mLock).
    std::set<SocketOpPtr, ByAddress> mOps VYKAPI_GUARDED_BY(mLock);
};

} // namespace VYKAPI
