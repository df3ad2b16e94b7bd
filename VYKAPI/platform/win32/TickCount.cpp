#include "VYKAPI/platform/TickCount.h"

#include <windows.h>

#include <atomic>

namespace VYKAPI {

namespace {
std::atomic<uint32_t> gTickOffset{0};
}

uint32_t GetTickCount32() {
    // The system's own 32-bit millisecond count, which wraps every 49.7 days.
    return static_cast<uint32_t>(GetTickCount()) + gTickOffset.load(std::memory_order_relaxed);
}

void SetTickCountOffset(uint32_t offset) {
    gTickOffset.store(offset, std::memory_order_relaxed);
}

uint32_t GetTickCountOffset() {
    return gTickOffset.load(std::memory_order_relaxed);
}

} // namespace VYKAPI
