#pragma once

#include <cstdint>

#include "VYKAPI/platform/NativeEvent.h"

namespace VYKAPI {

// An auto-reset event, initially not signalled.
class Event {
public:
    static constexpr uint32_t kInfinite = NativeEvent::kInfinite;

    Event() = default;
    virtual ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() { mEvent.Set(); }
    void Reset() { mEvent.Reset(); }
    // True when the event was signalled within the time (and is clear again).
    bool Wait(uint32_t milliseconds) { return mEvent.Wait(milliseconds); }

private:
    NativeEvent mEvent;
};

} // namespace VYKAPI
