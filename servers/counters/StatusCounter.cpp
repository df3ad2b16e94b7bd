#include "servers/counters/StatusCounter.h"

#include <algorithm>

namespace vykd {

namespace {

size_t Home(int64_t status) {
    // Statuses cluster (-1, -2, ... and 100000 onwards): mix the bits before probing.
    uint64_t mixed = static_cast<uint64_t>(status) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 58);
}

} // namespace

static_assert(StatusCounter::kCapacity == 64, "Home takes the top 6 bits");

StatusCounter::StatusCounter() {
    for (std::atomic<int64_t>& key : mKeys) {
        key.store(kFree, std::memory_order_relaxed);
    }
}

size_t StatusCounter::SlotOf(int64_t status) {
    const size_t home = Home(status);
    for (size_t probe = 0; probe < kCapacity; ++probe) {
        const size_t slot = (home + probe) % kCapacity;
        int64_t key = mKeys[slot].load(std::memory_order_acquire);
        if (key == kFree) {
            int64_t expected = kFree;
            if (mKeys[slot].compare_exchange_strong(expected, status, std::memory_order_acq_rel)) {
                key = status;
            } else {
                key = expected; // another thread claimed it first
            }
        }
        if (key == status) {
            return slot;
        }
    }
    return kCapacity;
}

void StatusCounter::Add(int64_t status, uint64_t amount) {
    const size_t slot = status == kFree ? kCapacity : SlotOf(status);
    if (slot == kCapacity) {
        mOverflow.fetch_add(amount, std::memory_order_relaxed);
        return;
    }
    const size_t stripe = CounterStripe::Current();
    CounterStripe::Add(mStripes[stripe].counts[slot], stripe, amount);
}

uint64_t StatusCounter::SlotCount(size_t slot) const {
    uint64_t count = 0;
    for (const Stripe& stripe : mStripes) {
        count += stripe.counts[slot].load(std::memory_order_relaxed);
    }
    return count;
}

std::vector<StatusCounter::Entry> StatusCounter::Snapshot() const {
    std::vector<Entry> entries;
    for (size_t slot = 0; slot < kCapacity; ++slot) {
        const int64_t key = mKeys[slot].load(std::memory_order_acquire);
        if (key == kFree) {
            continue;
        }
        // A slot is claimed just before it is counted: a zero count is left out.
        const uint64_t count = SlotCount(slot);
        if (count > 0) {
            entries.push_back({key, count});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.status < b.status; });
    return entries;
}

uint64_t StatusCounter::Count(int64_t status) const {
    for (size_t slot = 0; slot < kCapacity; ++slot) {
        if (mKeys[slot].load(std::memory_order_acquire) == status) {
            return SlotCount(slot);
        }
    }
    return 0;
}

} // namespace vykd
