/*
 * Holds one process-wide delay in an atomic, so threads can set and read it without a lock.
 */
#include "app/StepPacing.h"

#include <atomic>

namespace vyktransfer {

namespace {

std::atomic<uint32_t> gStepStartDelayMs{0};

} // namespace

void SetStepStartDelayForTesting(uint32_t milliseconds) {
    gStepStartDelayMs.store(milliseconds);
}

uint32_t StepStartDelayMs() {
    return gStepStartDelayMs.load();
}

} // namespace vyktransfer
