#include "servers/counters/LatencyHistogram.h"

#include <algorithm>

namespace vykd {

void LatencyHistogram::Observe(uint64_t nanoseconds) {
    // A bound of b microseconds holds everything up to b * 1000 ns: round up.
    const uint64_t microseconds = (nanoseconds + 999) / 1000;
    const auto bound = std::lower_bound(kBoundsUs.begin(), kBoundsUs.end(), microseconds);
    const size_t index = static_cast<size_t>(bound - kBoundsUs.begin());
    const size_t stripe = CounterStripe::Current();
    CounterStripe::Add(mStripes[stripe].buckets[index], stripe, 1);
    CounterStripe::Add(mStripes[stripe].sumNs, stripe, nanoseconds);
}

LatencyHistogram::Snapshot LatencyHistogram::Read() const {
    // Each bucket is read once and summed from that one reading, so the cumulative
    // counts never decrease along the bounds even while requests are counted.
    Snapshot snapshot;
    uint64_t running = 0;
    for (size_t i = 0; i < kBucketCount; ++i) {
        for (const Stripe& stripe : mStripes) {
            running += stripe.buckets[i].load(std::memory_order_relaxed);
        }
        snapshot.cumulative[i] = running;
    }
    for (const Stripe& stripe : mStripes) {
        snapshot.sumNs += stripe.sumNs.load(std::memory_order_relaxed);
    }
    return snapshot;
}

} // namespace vykd
