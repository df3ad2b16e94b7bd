#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "servers/counters/CounterStripe.h"

namespace vykd {

// Request latencies in fixed buckets, counted with relaxed atomics (no lock on the
// request path), striped by thread (CounterStripe) and summed when read. The bounds run from half a
// millisecond, a directory lookup on loopback, to ten seconds, a login queued behind many password
// checks.
class LatencyHistogram {
public:
    // Upper bounds in microseconds, each bucket holding what is at most its bound.
    static constexpr std::array<uint64_t, 14> kBoundsUs = {
        500,    1000,   2500,   5000,    10000,   25000,   50000,
        100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000};
    static constexpr size_t kBucketCount = kBoundsUs.size() + 1; // the last one: +Inf

    struct Snapshot {
        // Cumulative counts: cumulative[i] is the number of observations <= kBoundsUs[i];
        // the last is every observation.
        std::array<uint64_t, kBucketCount> cumulative{};
        uint64_t sumNs = 0;
        uint64_t Count() const { return cumulative.back(); }
    };

    void Observe(uint64_t nanoseconds);
    Snapshot Read() const;

private:
    struct alignas(64) Stripe {
        std::array<std::atomic<uint64_t>, kBucketCount> buckets{};
        std::atomic<uint64_t> sumNs{0};
    };
    std::array<Stripe, CounterStripe::kStripes> mStripes;
};

} // namespace vykd
