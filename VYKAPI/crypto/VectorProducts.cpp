#include "VYKAPI/crypto/VectorProducts.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VYKAPI_AVX2_PRODUCTS 1
#include <immintrin.h>
#endif

namespace VYKAPI {

namespace {

using u32 = uint32_t;
using u64 = uint64_t;

std::atomic<bool>& enabledFlag() {
    static std::atomic<bool> flag(VectorProducts::supported());
    return flag;
}

#ifdef VYKAPI_AVX2_PRODUCTS

constexpr int kWords = 16;

// Column c of the product sums a[i] * b[c - i]. Each vector holds four neighbouring
// columns; the products of one row i with b read at offset c - i come from one
// unaligned load of b's words widened to 64 bits, with kWords zeros on either side so
// that no bound is checked. A 64-bit lane cannot hold two full products, so each
// product is split into its low half (summed into its own column) and its high half
// (summed for the next column): at most 16 halves of 32 bits per lane. One scalar pass
// then adds the two sums of each column and carries up.
__attribute__((target("avx2"))) void multiply16Avx2(u32* r, const u32* a, const u32* b) {
    alignas(32) u64 widened[3 * kWords + 4];
    alignas(32) u64 aWords[kWords];
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < kWords; i += 4) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(widened + i), zero);
        _mm256_store_si256(reinterpret_cast<__m256i*>(widened + 2 * kWords + i), zero);
        const __m128i bPart = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(widened + kWords + i),
                           _mm256_cvtepu32_epi64(bPart));
        const __m128i aPart = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(aWords + i), _mm256_cvtepu32_epi64(aPart));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(widened + 3 * kWords), zero);

    const __m256i lowHalf = _mm256_set1_epi64x(0xFFFFFFFF);
    alignas(32) u64 lowSums[2 * kWords];
    alignas(32) u64 highSums[2 * kWords];
#pragma GCC unroll 8
    for (int column = 0; column < 2 * kWords; column += 4) {
        __m256i low = zero;
        __m256i high = zero;
        const int first = column - (kWords - 1) > 0 ? column - (kWords - 1) : 0;
        const int last = column + 3 < kWords - 1 ? column + 3 : kWords - 1;
#pragma GCC unroll 16
        for (int i = first; i <= last; ++i) {
            const __m256i bWords =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(widened + kWords + column - i));
            const __m256i products =
                _mm256_mul_epu32(bWords, _mm256_set1_epi64x(static_cast<long long>(aWords[i])));
            low = _mm256_add_epi64(low, _mm256_and_si256(products, lowHalf));
            high = _mm256_add_epi64(high, _mm256_srli_epi64(products, 32));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(lowSums + column), low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highSums + column), high);
    }
    u64 carry = lowSums[0];
    r[0] = static_cast<u32>(carry);
    carry >>= 32;
#pragma GCC unroll 32
    for (int column = 1; column < 2 * kWords; ++column) {
        carry += lowSums[column] + highSums[column - 1];
        r[column] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

#endif

} // namespace

bool VectorProducts::supported() {
#ifdef VYKAPI_AVX2_PRODUCTS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool VectorProducts::enabled() {
    return enabledFlag().load(std::memory_order_relaxed);
}

bool VectorProducts::setEnabled(bool enable) {
    return enabledFlag().exchange(enable && supported(), std::memory_order_relaxed);
}

void VectorProducts::multiply16(uint32_t* r, const uint32_t* a, const uint32_t* b) {
#ifdef VYKAPI_AVX2_PRODUCTS
    multiply16Avx2(r, a, b);
#else
    (void)r;
    (void)a;
    (void)b;
#endif
}

} // namespace VYKAPI
