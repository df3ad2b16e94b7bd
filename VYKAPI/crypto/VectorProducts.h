#pragma once

#include <cstdint>

namespace VYKAPI {

// The 16 x 16-word base product of BigInteger's Karatsuba recursion computed four
// columns at a time with the processor's 256-bit integer multiply (32 x 32 -> 64-bit
// products, as the scalar loop). It is chosen at run time, so the library still builds
// for and runs on the baseline instruction set; where the instructions are missing,
// available() is false and the scalar loop runs.
class VectorProducts {
public:
    // True when the processor has the instructions and use has not been switched off.
    static bool enabled();
    // Switches use off or back on (where the processor allows), so that tests can
    // compare both paths on one machine. Returns the previous setting.
    static bool setEnabled(bool enable);
    static bool supported();

    // r[0 .. 32) = a[0 .. 16) * b[0 .. 16); r overlaps neither operand. Only while
    // enabled().
    static void multiply16(uint32_t* r, const uint32_t* a, const uint32_t* b);
};

} // namespace VYKAPI
