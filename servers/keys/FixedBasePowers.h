#pragma once

#include <gmp.h>

#include <cstddef>
#include <vector>

namespace vykd {

// base^e mod p for one fixed base and secret exponents of up to a given length, through
// a table of base^(j * 16^i) for every 4-bit digit position i and digit j: one Montgomery
// product per digit instead of a squaring per bit and a product per window. Made once
// (it costs about as much as 15 exponentiations), then read by any number of threads.
//
// The exponent does not show in the time taken or the memory read: every digit reads
// its whole table row (mpn_sec_tabselect), the products are GMP's side-channel silent
// ones, and the reduction subtracts p under a mask, not a branch.
class FixedBasePowers {
public:
    // modulus odd and above 1, base below it; else the table is not valid.
    FixedBasePowers(mpz_srcptr base, mpz_srcptr modulus, size_t exponentBits);

    FixedBasePowers(const FixedBasePowers&) = delete;
    FixedBasePowers& operator=(const FixedBasePowers&) = delete;

    bool IsValid() const { return !mTable.empty(); }
    size_t ExponentBits() const { return 4 * mDigits; }
    // The exponent as exactly ExponentLimbs() limbs, least significant first.
    size_t ExponentLimbs() const { return (ExponentBits() + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS; }

    // result = base^exponent mod p, fully reduced; 1 for exponent 0.
    void Power(mpz_t result, const mp_limb_t* exponent) const;

private:
    // r = a * b / 2^(64n) mod p for a, b below p; r may be a or b.
    void MontgomeryProduct(mp_limb_t* r, const mp_limb_t* a, const mp_limb_t* b,
                           mp_limb_t* scratch) const;
    // r = t / 2^(64n) mod p for t of 2n limbs below p * 2^(64n); t is overwritten.
    void Reduce(mp_limb_t* r, mp_limb_t* t) const;

    size_t mLimbs = 0;
    size_t mDigits = 0;
    std::vector<mp_limb_t> mModulus;
    // -1 / p mod 2^64.
    mp_limb_t mInverse = 0;
    // mDigits rows of 16 entries of mLimbs limbs, in Montgomery form.
    std::vector<mp_limb_t> mTable;
};

} // namespace vykd
