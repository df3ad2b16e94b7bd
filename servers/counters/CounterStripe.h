#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vykd {

// The stripe of a striped counter that the calling thread writes. Each counter keeps
// one copy of its cells per stripe and sums them when read, so threads counting at
// once never write the same cache line. A thread takes a stripe of its own for as
// long as it lives; being its only writer, it counts with a plain load and store
// instead of a locked add. Threads beyond the stripes share the last one and count
// into it with atomic adds.
class CounterStripe {
public:
    static constexpr size_t kStripes = 32;
    static constexpr size_t kShared = kStripes - 1;

    static size_t Current() {
        // A plain thread-local read on every count; the claim (with its release when the
        // thread ends) is made on the first.
        thread_local size_t stripe = kUnclaimed;
        if (stripe == kUnclaimed) {
            stripe = ClaimForThisThread();
        }
        return stripe;
    }

    static void Add(std::atomic<uint64_t>& cell, size_t stripe, uint64_t amount) {
        if (stripe == kShared) {
            cell.fetch_add(amount, std::memory_order_relaxed);
        } else {
            cell.store(cell.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
        }
    }

private:
    static constexpr size_t kUnclaimed = ~size_t{0};
    static size_t ClaimForThisThread();

    // Takes a free stripe when a thread first counts and gives it back when the thread
    // ends; the hand-over is made under a lock, so the next owner sees every count the
    // previous one made.
    struct Claim {
        Claim();
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        size_t stripe;
    };
};

} // namespace vykd
