#include "servers/counters/CounterStripe.h"

#include <array>
#include <mutex>

namespace vykd {

namespace {

std::mutex& StripeLock() {
    static std::mutex lock;
    return lock;
}

// Which of the own stripes are taken (the shared one never is).
std::array<bool, CounterStripe::kShared>& StripesTaken() {
    static std::array<bool, CounterStripe::kShared> taken{};
    return taken;
}

} // namespace

size_t CounterStripe::ClaimForThisThread() {
    thread_local const Claim claim;
    return claim.stripe;
}

CounterStripe::Claim::Claim() : stripe(kShared) {
    std::lock_guard<std::mutex> guard(StripeLock());
    auto& taken = StripesTaken();
    for (size_t i = 0; i < taken.size(); ++i) {
        if (!taken[i]) {
            taken[i] = true;
            stripe = i;
            return;
        }
    }
}

CounterStripe::Claim::~Claim() {
    if (stripe == kShared) {
        return;
    }
    std::lock_guard<std::mutex> guard(StripeLock());
    StripesTaken()[stripe] = false;
}

} // namespace vykd
