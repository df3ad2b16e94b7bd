#pragma once

#include <cstdint>

#include "VYKAPI/platform/AtomicCount.h"

namespace VYKAPI {

// Base of every shared object. A new object has count 0 and belongs to nobody until
// the first SmartPtr takes it; the Release that brings the count to 0 deletes it,
// on whichever thread that happens.
class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;

    virtual ~RefCount() = default;

    void AddRef() { mCount.Increment(); }
    // Returns the count after the decrement.
    int32_t Release() {
        int32_t remaining = mCount.Decrement();
        if (remaining <= 0) {
            delete this;
        }
        return remaining;
    }
    int32_t GetRefCount() const { return mCount.Get(); }

private:
    AtomicCount mCount{0};
};

} // namespace VYKAPI
