#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "servers/counters/CounterStripe.h"

namespace vykd {

// Counts events by status without a lock: a fixed open-addressing table whose slots
// are claimed with one compare-and-swap, so any thread may count while the scrape
// reads. The counts are striped by thread (CounterStripe), so that threads counting
// at once do not contend for one cache line, and summed when read. The table bounds
// the number of distinct statuses a scrape can show; counts of statuses beyond it
// are kept in the overflow count and shown as "other".
class StatusCounter {
public:
    static constexpr size_t kCapacity = 64;

    struct Entry {
        int64_t status;
        uint64_t count;
    };

    StatusCounter();
    void Add(int64_t status, uint64_t amount = 1);
    // The counts so far, in ascending status order (statuses counted zero times are left out).
    std::vector<Entry> Snapshot() const;
    uint64_t Overflow() const { return mOverflow.load(std::memory_order_relaxed); }
    uint64_t Count(int64_t status) const;

private:
    // A slot's key is free while it holds kFree; a claimed key never changes again.
    static constexpr int64_t kFree = INT64_MIN;
    struct alignas(64) Stripe {
        std::array<std::atomic<uint64_t>, kCapacity> counts{};
    };

    // The slot holding status, claiming a free one; kCapacity when the table is full.
    size_t SlotOf(int64_t status);
    uint64_t SlotCount(size_t slot) const;

    std::array<std::atomic<int64_t>, kCapacity> mKeys;
    std::array<Stripe, CounterStripe::kStripes> mStripes;
    std::atomic<uint64_t> mOverflow{0};
};

} // namespace vykd
