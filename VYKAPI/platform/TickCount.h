#pragma once

#include <cstdint>

namespace VYKAPI {

// Milliseconds of the monotonic clock, truncated to 32 bits (wraps every 49.7 days),
// plus an offset. The offset exists for tests: setting it close to 2^32 makes the
// counter wrap within seconds.
uint32_t GetTickCount32();
void SetTickCountOffset(uint32_t offset);
uint32_t GetTickCountOffset();

} // namespace VYKAPI
