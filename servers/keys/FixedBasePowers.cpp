#include "servers/keys/FixedBasePowers.h"

#include <algorithm>

namespace vykd {

namespace {

constexpr size_t kDigitBits = 4;
constexpr size_t kRowEntries = size_t{1} << kDigitBits;

// value as exactly limbs limbs (value below 2^(64 limbs)).
void ToLimbs(mp_limb_t* out, size_t limbs, mpz_srcptr value) {
    for (size_t i = 0; i < limbs; ++i) {
        out[i] = mpz_getlimbn(value, static_cast<mp_size_t>(i));
    }
}

} // namespace

FixedBasePowers::FixedBasePowers(mpz_srcptr base, mpz_srcptr modulus, size_t exponentBits) {
    if (mpz_cmp_ui(modulus, 1) <= 0 || mpz_even_p(modulus) || mpz_sgn(base) < 0 ||
        mpz_cmp(base, modulus) >= 0 || exponentBits == 0) {
        return;
    }
    mLimbs = mpz_size(modulus);
    mDigits = (exponentBits + kDigitBits - 1) / kDigitBits;
    mModulus.resize(mLimbs);
    ToLimbs(mModulus.data(), mLimbs, modulus);
    // Newton's iteration doubles the correct low bits of 1 / p0 each step; an odd p0 is
    // its own inverse to 3 bits, so 5 steps give 96 > 64.
    mp_limb_t inverse = mModulus[0];
    for (int i = 0; i < 5; ++i) {
        inverse *= 2 - mModulus[0] * inverse;
    }
    mInverse = 0 - inverse;

    // Row i holds (base^(16^i))^j * 2^(64n) mod p for j = 0..15. The base is public,
    // so plain GMP arithmetic builds it.
    mpz_t montgomeryOne, rowBase, entry;
    mpz_inits(montgomeryOne, rowBase, entry, nullptr);
    mpz_setbit(montgomeryOne, GMP_NUMB_BITS * mLimbs);
    mpz_mod(montgomeryOne, montgomeryOne, modulus);
    mpz_set(rowBase, base);
    mTable.assign(mDigits * kRowEntries * mLimbs, 0);
    for (size_t row = 0; row < mDigits; ++row) {
        mpz_set(entry, montgomeryOne);
        for (size_t j = 0; j < kRowEntries; ++j) {
            ToLimbs(&mTable[(row * kRowEntries + j) * mLimbs], mLimbs, entry);
            mpz_mul(entry, entry, rowBase);
            mpz_mod(entry, entry, modulus);
        }
        mpz_powm_ui(rowBase, rowBase, kRowEntries, modulus);
    }
    mpz_clears(montgomeryOne, rowBase, entry, nullptr);
}

void FixedBasePowers::Reduce(mp_limb_t* r, mp_limb_t* t) const {
    const size_t n = mLimbs;
    // Montgomery's reduction a word at a time: each step clears the lowest word of t,
    // whose carry out is kept in that word and added back at the end.
    for (size_t i = 0; i < n; ++i) {
        const mp_limb_t factor = t[i] * mInverse;
        t[i] = mpn_addmul_1(t + i, mModulus.data(), static_cast<mp_size_t>(n), factor);
    }
    const mp_limb_t carry = mpn_add_n(r, t + n, t, static_cast<mp_size_t>(n));
    // The sum is below 2p: subtract p once when it carried out or is at least p.
    const mp_limb_t borrow = mpn_sub_n(t, r, mModulus.data(), static_cast<mp_size_t>(n));
    mpn_cnd_sub_n(carry | (borrow ^ 1), r, r, mModulus.data(), static_cast<mp_size_t>(n));
}

void FixedBasePowers::MontgomeryProduct(mp_limb_t* r, const mp_limb_t* a, const mp_limb_t* b,
                                        mp_limb_t* scratch) const {
    const mp_size_t n = static_cast<mp_size_t>(mLimbs);
    mp_limb_t* product = scratch;
    mpn_sec_mul(product, a, n, b, n, scratch + 2 * mLimbs);
    Reduce(r, product);
}

void FixedBasePowers::Power(mpz_t result, const mp_limb_t* exponent) const {
    if (!IsValid()) {
        mpz_set_ui(result, 0);
        return;
    }
    const size_t n = mLimbs;
    const mp_size_t count = static_cast<mp_size_t>(n);
    const size_t mulScratch = static_cast<size_t>(mpn_sec_mul_itch(count, count));
    std::vector<mp_limb_t> work(2 * n + std::max<size_t>(mulScratch, 1) + 2 * n);
    mp_limb_t* scratch = work.data();
    mp_limb_t* accumulator = scratch + 2 * n + std::max<size_t>(mulScratch, 1);
    mp_limb_t* selected = accumulator + n;

    auto digit = [exponent](size_t i) {
        const size_t bit = i * kDigitBits;
        return (exponent[bit / GMP_NUMB_BITS] >> (bit % GMP_NUMB_BITS)) & (kRowEntries - 1);
    };
    mpn_sec_tabselect(accumulator, mTable.data(), count, static_cast<mp_size_t>(kRowEntries),
                      static_cast<mp_size_t>(digit(0)));
    for (size_t row = 1; row < mDigits; ++row) {
        mpn_sec_tabselect(selected, &mTable[row * kRowEntries * n], count,
                          static_cast<mp_size_t>(kRowEntries), static_cast<mp_size_t>(digit(row)));
        MontgomeryProduct(accumulator, accumulator, selected, scratch);
    }
    // Out of Montgomery form: reduce accumulator * 1.
    std::fill(scratch, scratch + 2 * n, 0);
    std::copy(accumulator, accumulator + n, scratch);
    mp_limb_t* out = mpz_limbs_write(result, count);
    Reduce(out, scratch);
    mp_size_t used = count;
    while (used > 0 && out[used - 1] == 0) {
        --used;
    }
    mpz_limbs_finish(result, used);
}

} // namespace vykd
