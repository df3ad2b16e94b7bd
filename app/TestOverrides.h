#pragma once

namespace vyktransfer {

// The end-to-end tests' builds of the program (never installed) take other directory servers
// (VYKAPP_TEST_DIRECTORY_SERVERS, comma-separated) and a shorter step time
// (VYKAPP_TEST_STEP_TIMEOUT_MS) from the environment, and a pause before each step's request
// (VYKAPP_TEST_STEP_DELAY_MS, see StepPacing.h).
void ApplyTestOverrides();

} // namespace vyktransfer
