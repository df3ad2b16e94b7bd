/*
 * Lets an op follow its children through two indexes, by tag and by address, that change together
 * under the tracker lock. The completion installed on a child holds a reference to the owner, and
 * when the child ends while the owner is pending it leaves both indexes before the owner's handler
 * hears of it.
 */
#include "VYKAPI/core/AsyncOpWithTracker.h"

#include <vector>

namespace VYKAPI {

void AsyncOpWithTracker::TrackerCompletion::Complete(AsyncOpPtr child) {
    if (!mOwner || !child) {
        return;
    }
    // A child that ends after its owner has its result stays tracked, unreported.
    if (!mOwner->IsPending()) {
        return;
    }
    // A child that KillTracked has already taken out yields false here and is not reported.
    if (mOwner->Untrack(child)) {
        mOwner->OnTrackedOpDone(child, mTag);
    }
}

AsyncOpWithTracker::~AsyncOpWithTracker() = default;

bool AsyncOpWithTracker::OnTrackedOpDone(AsyncOp*, uint32_t) {
    return false;
}

void AsyncOpWithTracker::Track(AsyncOp* child, uint32_t tag) {
    if (!child) {
        return;
    }
    child->SetCompletion(MakeRef<TrackerCompletion>(this, tag));
    AutoCrit lock(mTrackerLock);
    if (mByOp.count(child) != 0) {
        return;
    }
    auto entry = mByTag.emplace(tag, AsyncOpPtr(child));
    mByOp.emplace(child, entry);
}

bool AsyncOpWithTracker::Untrack(AsyncOp* child) {
    AsyncOpPtr keep;
    AutoCrit lock(mTrackerLock);
    auto found = mByOp.find(child);
    if (found == mByOp.end()) {
        return false;
    }
    // The caller holds its own reference; this one goes once the lock is dropped.
    keep = found->second->second;
    // The tag entry goes first, because its iterator is stored in the entry erased next.
    mByTag.erase(found->second);
    mByOp.erase(found);
    return true;
}

void AsyncOpWithTracker::KillTracked() {
    std::vector<AsyncOpPtr> tracked;
    {
        AutoCrit lock(mTrackerLock);
        tracked.reserve(mByTag.size());
        for (auto& entry : mByTag) {
            tracked.push_back(entry.second);
        }
        mByTag.clear();
        mByOp.clear();
    }
    // Killed from a copy with the lock released and both indexes empty, so completions can use the
    // tracker meanwhile.
    for (auto& op : tracked) {
        op->Kill(true);
    }
}

bool AsyncOpWithTracker::IsTracked(AsyncOp* child) const {
    AutoCrit lock(mTrackerLock);
    return mByOp.count(child) != 0;
}

size_t AsyncOpWithTracker::TrackedCount() const {
    AutoCrit lock(mTrackerLock);
    return mByOp.size();
}

} // namespace VYKAPI
