#pragma once

#include <cstdint>

namespace vyktransfer {

// Scripts that take a screenshot of every step slow the steps down in the end-to-end
// tests' build (VYKAPP_TEST_STEP_DELAY_MS): each step's status text is then on screen for
// at least this long before its request starts. 0, the default, starts every step at once.
void SetStepStartDelayForTesting(uint32_t milliseconds);
uint32_t StepStartDelayMs();

} // namespace vyktransfer
