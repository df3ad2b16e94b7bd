#include "servers/counters/LatencyHistogram.h"

#include <algorithm>

namespace vykd {

void LatencyHistogram::Observe(uint64_t nanoseconds) {
    // A bound of b microseconds holds everything up to b * 1000 ns: round up.
    const uint64_t microseconds = (nanoseconds + 999) / 1000;
    const auto bound = std::lower_bound(kBoundsUs.begin(), kBoundsUs.end(), microseconds);
    const size_t index = static_cast<size_t>(bound - kBoundsUs.begin());
    mBuckets[index].fetch_add(1, std::memory_order_relaxed);
    mSumNs.fetch_add(nanoseconds, std::memory_order_relaxed);
}

LatencyHistogram::Snapshot LatencyHistogram::Read() const {
    // Each bucket is read once and summed from that one reading, so the cumulative
    // counts never decrease along the bounds even while requests are counted.
    Snapshot snapshot;
    uint64_t running = 0;
    for (size_t i = 0; i < kBucketCount; ++i) {
        running += mBuckets[i].load(std::memory_order_relaxed);
        snapshot.cumulative[i] = running;
    }
    snapshot.sumNs = mSumNs.load(std::memory_order_relaxed);
    return snapshot;
}

} // namespace vykd
