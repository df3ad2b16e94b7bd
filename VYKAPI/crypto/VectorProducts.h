#pragma once

#include <atomic>
#include <cstdint>

namespace VYKAPI {

// The 16 x 16-word base product of BigInteger's Karatsuba recursion computed several
// columns at a time with the processor's vector integer multiply (32 x 32 -> 64-bit
// products, as in the scalar loop), or, where the processor has the 52-bit integer
// multiply-add, over ten 52-bit limbs per operand. The kind is chosen at run time from what the
// processor has, so the library still builds for and runs on the baseline instruction
// set; where no kind is available, BigInteger keeps its scalar loop.
class VectorProducts {
public:
    // Ordered by width: a narrower kind runs wherever a wider one does.
    enum class Kind { None, Avx2, Avx512, Avx512Ifma };

    // The widest kind this processor runs.
    static Kind widest();
    // The kind in use; the widest at start. Inline: it is asked once per base product.
    static Kind current() { return sCurrent.load(std::memory_order_relaxed); }
    // Uses the given kind, or the widest available when that is narrower, so that
    // tests can compare every kind on one machine. Returns the previous kind.
    static Kind use(Kind kind);

    // r[0 .. 32) = a[0 .. 16) * b[0 .. 16) with the kind in use; r overlaps neither
    // operand. Only while current() is not None.
    static void multiply16(uint32_t* r, const uint32_t* a, const uint32_t* b);

    // Whether the kind in use also has a square form (the 512-bit ones).
    static bool hasSquare16();
    // r[0 .. 32) = a[0 .. 16)^2; r does not overlap a. Only while hasSquare16().
    static void square16(uint32_t* r, const uint32_t* a);

private:
    static std::atomic<Kind> sCurrent;
};

} // namespace VYKAPI
