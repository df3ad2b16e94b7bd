#include "VYKAPI/platform/AtomicCount.h"

#include <windows.h>

namespace VYKAPI {

static_assert(sizeof(long) == sizeof(LONG) && sizeof(LONG) == sizeof(int32_t));

int32_t AtomicCount::Increment() {
    return InterlockedIncrement(&mValue);
}

int32_t AtomicCount::Decrement() {
    return InterlockedDecrement(&mValue);
}

int32_t AtomicCount::Get() const {
    // A compare-exchange that never changes the value: a read with a full barrier.
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&mValue), 0, 0);
}

} // namespace VYKAPI
