#pragma once

#include <cstdint>

namespace VYKAPI {

// The initial P-array (18 words) followed by the four S-boxes (256 words each): the
// fractional part of pi in hexadecimal, 0x243F6A88 85A308D3 ...
extern const uint32_t kBlowfishInitialTables[18 + 4 * 256];

} // namespace VYKAPI
