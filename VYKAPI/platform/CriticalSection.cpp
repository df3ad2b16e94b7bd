#include "VYKAPI/platform/CriticalSection.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace VYKAPI {

namespace {

#if defined(__linux__)
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

void SleepWhileEqual(std::atomic<int32_t>& word, int32_t value) {
    // Returns at once when the word no longer holds the value; spurious returns are
    // handled by the caller's loop.
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

void WakeOne(std::atomic<int32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}
#else
void SleepWhileEqual(std::atomic<int32_t>& word, int32_t value) {
    word.wait(value, std::memory_order_relaxed);
}

void WakeOne(std::atomic<int32_t>& word) {
    word.notify_one();
}
#endif

} // namespace

void CriticalSection::LockContended(int32_t seen) {
    // Mark the lock as having waiters before sleeping, so that the holder's release
    // wakes one of them.
    if (seen != kHeldWithWaiters) {
        seen = mState.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
    while (seen != kFree) {
        SleepWhileEqual(mState, kHeldWithWaiters);
        seen = mState.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
}

void CriticalSection::WakeOneWaiter() {
    WakeOne(mState);
}

} // namespace VYKAPI
