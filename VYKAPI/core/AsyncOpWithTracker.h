#pragma once

#include <cstdint>
#include <map>

#include "VYKAPI/core/AsyncOp.h"

namespace VYKAPI {

// An op that starts child ops and hears of each one's end by tag.
class AsyncOpWithTracker : public AsyncOp {
public:
    // The completion Track installs on a child: reports it to the owner.
    class TrackerCompletion : public OpCompletion {
    public:
        TrackerCompletion(AsyncOpWithTracker* owner, uint32_t tag) : mOwner(owner), mTag(tag) {}
        void Complete(AsyncOpPtr child) override;
        uint32_t GetTag() const { return mTag; }

    private:
        SmartPtr<AsyncOpWithTracker> mOwner;
        uint32_t mTag;
    };

    ~AsyncOpWithTracker() override;
    // Called on the delivering thread when a tracked child ends while this op is
    // pending. The child has already left the tracker.
    virtual bool OnTrackedOpDone(AsyncOp* child, uint32_t tag);

    // Replaces the child's completion with a tracker completion and enters the child
    // (an op already tracked is not entered twice). The caller then starts it.
    void Track(AsyncOp* child, uint32_t tag);
    // Removes every tracked op and kills it with Kill(true).
    void KillTracked();
    bool IsTracked(AsyncOp* child) const;
    size_t TrackedCount() const;

private:
    // Removes the child; false when it was not tracked.
    bool Untrack(AsyncOp* child);

    // Guards both indexes of the tracked children; the op's own state stays under the
    // op's lock (mLock). Nothing else is locked while it is held.
    mutable CriticalSection mTrackerLock;
    std::multimap<uint32_t, AsyncOpPtr> mByTag VYKAPI_GUARDED_BY(mTrackerLock);
    std::map<AsyncOp*, std::multimap<uint32_t, AsyncOpPtr>::iterator>
        mByOp VYKAPI_GUARDED_BY(mTrackerLock);
};

} // namespace VYKAPI
