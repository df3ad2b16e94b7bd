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

void StatusCounter::Add(int64_t status, uint64_t amount) {
    if (status == kFree) {
        mOverflow.fetch_add(amount, std::memory_order_relaxed);
        return;
    }
    const size_t home = Home(status);
    for (size_t probe = 0; probe < kCapacity; ++probe) {
        Slot& slot = mSlots[(home + probe) % kCapacity];
        int64_t key = slot.status.load(std::memory_order_acquire);
        if (key == kFree) {
            int64_t expected = kFree;
            if (slot.status.compare_exchange_strong(expected, status, std::memory_order_acq_rel)) {
                key = status;
            } else {
                key = expected; // another thread claimed it first
            }
        }
        if (key == status) {
            slot.count.fetch_add(amount, std::memory_order_relaxed);
            return;
        }
    }
    mOverflow.fetch_add(amount, std::memory_order_relaxed);
}

std::vector<StatusCounter::Entry> StatusCounter::Snapshot() const {
    std::vector<Entry> entries;
    for (const Slot& slot : mSlots) {
        int64_t key = slot.status.load(std::memory_order_acquire);
        uint64_t count = slot.count.load(std::memory_order_relaxed);
        // A slot is claimed just before it is counted: a zero count is left out.
        if (key != kFree && count > 0) {
            entries.push_back({key, count});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.status < b.status; });
    return entries;
}

uint64_t StatusCounter::Count(int64_t status) const {
    for (const Slot& slot : mSlots) {
        if (slot.status.load(std::memory_order_acquire) == status) {
            return slot.count.load(std::memory_order_relaxed);
        }
    }
    return 0;
}

} // namespace vykd
