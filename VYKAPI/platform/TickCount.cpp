/*
 * Derives a wrapping millisecond counter from the monotonic clock plus an atomic offset that any
 * thread may change.
 */
#include "VYKAPI/platform/TickCount.h"

#include <atomic>
#include <time.h>

namespace VYKAPI {

namespace {
std::atomic<uint32_t> gTickOffset{0};
}

uint32_t GetTickCount32() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Unsigned addition wraps modulo 2^32: 5000 ms with offset 4294967000 gives 4704.
    return static_cast<uint32_t>(ms) + gTickOffset.load(std::memory_order_relaxed);
}

void SetTickCountOffset(uint32_t offset) { gTickOffset.store(offset, std::memory_order_relaxed); }

uint32_t GetTickCountOffset() { return gTickOffset.load(std::memory_order_relaxed); }

} // namespace VYKAPI
