#pragma once

#include <atomic>
#include <cstdint>

namespace VYKAPI {

// A signed 32-bit count changed only by atomic increment and decrement.
#if defined(_WIN32)
// Windows: the system's interlocked increment and decrement (win32/AtomicCount.cpp),
// which are full barriers.
class AtomicCount {
public:
    explicit AtomicCount(int32_t initial = 0) : mValue(initial) {}
    AtomicCount(const AtomicCount&) = delete;
    AtomicCount& operator=(const AtomicCount&) = delete;

    // Both return the value after the change.
    int32_t Increment();
    int32_t Decrement();
    int32_t Get() const;

private:
    // The system's LONG: 32 bits on Windows.
    alignas(4) volatile long mValue;
};
#else
class AtomicCount {
public:
    explicit AtomicCount(int32_t initial = 0) : mValue(initial) {}
    AtomicCount(const AtomicCount&) = delete;
    AtomicCount& operator=(const AtomicCount&) = delete;

    // Both return the value after the change.
    int32_t Increment() { return mValue.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Release ordering on the way down and acquire on the last one, so that
    // whoever deletes an object sees every write made through other references.
    int32_t Decrement() {
        int32_t result = mValue.fetch_sub(1, std::memory_order_acq_rel) - 1;
        return result;
    }
    int32_t Get() const { return mValue.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mValue;
};
#endif

} // namespace VYKAPI
