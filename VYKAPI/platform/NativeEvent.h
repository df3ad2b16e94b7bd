#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VYKAPI {

// An auto-reset event: Set lets exactly one waiter through (or the next one to
// wait, when nobody waits), and the event is clear again afterwards.
class NativeEvent {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

#if defined(_WIN32)
    NativeEvent();
    ~NativeEvent();
#else
    NativeEvent() = default;
#endif
    NativeEvent(const NativeEvent&) = delete;
    NativeEvent& operator=(const NativeEvent&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set or the milliseconds have passed; kInfinite waits
    // without limit. Returns true when the event was set (and consumes it).
    bool Wait(uint32_t milliseconds);

private:
#if defined(_WIN32)
    // The system's auto-reset event object (win32/NativeEvent.cpp); waits on it are
    // alertable.
    void* mHandle;
#else
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;
#endif
};

} // namespace VYKAPI
