#include "VYKAPI/crypto/VectorProducts.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VYKAPI_VECTOR_PRODUCTS 1
#include <immintrin.h>
#endif

namespace VYKAPI {

namespace {

using u32 = uint32_t;
using u64 = uint64_t;
__extension__ typedef unsigned __int128 u128;

#ifdef VYKAPI_VECTOR_PRODUCTS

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

// The same product eight columns at a time in 512-bit vectors: the four vectors of
// column sums and the four of high halves stay in registers for the whole product. The
// high halves are stored one column up, so that one vector add gives each column's
// total (below 2^37), and the carry pass takes two columns per step.
//
// GCC's 512-bit intrinsics start some results from a deliberately undefined value,
// which its uninitialised-use warnings report as a use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) void multiply16Avx512(u32* r, const u32* a, const u32* b) {
    alignas(64) u64 widened[3 * kWords + 8];
    const __m512i zero = _mm512_setzero_si512();
    _mm512_store_si512(widened, zero);
    _mm512_store_si512(widened + 8, zero);
    _mm512_store_si512(widened + 16, _mm512_cvtepu32_epi64(
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))));
    _mm512_store_si512(widened + 24, _mm512_cvtepu32_epi64(_mm256_loadu_si256(
                                         reinterpret_cast<const __m256i*>(b + 8))));
    _mm512_store_si512(widened + 32, zero);
    _mm512_store_si512(widened + 40, zero);
    _mm512_store_si512(widened + 48, zero);
    const __m512i lowHalf = _mm512_set1_epi64(0xFFFFFFFF);
    __m512i L[4], H[4];
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        L[t] = zero;
        H[t] = zero;
    }
#pragma GCC unroll 16
    for (int i = 0; i < kWords; ++i) {
        const __m512i A = _mm512_set1_epi64(static_cast<long long>(a[i]));
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
            const int c0 = 8 * t;
            if (c0 + 7 < i || c0 > i + kWords - 1) {
                continue; // no column of this vector has a product of row i
            }
            const __m512i P = _mm512_mul_epu32(A, _mm512_loadu_si512(widened + kWords + c0 - i));
            L[t] = _mm512_add_epi64(L[t], _mm512_and_si512(P, lowHalf));
            H[t] = _mm512_add_epi64(H[t], _mm512_srli_epi64(P, 32));
        }
    }
    alignas(64) u64 lowSums[2 * kWords];
    alignas(64) u64 highSums[2 * kWords + 8];
    highSums[0] = 0;
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        _mm512_store_si512(lowSums + 8 * t, L[t]);
        _mm512_storeu_si512(highSums + 8 * t + 1, H[t]);
    }
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        _mm512_store_si512(lowSums + 8 * t, _mm512_add_epi64(_mm512_load_si512(lowSums + 8 * t),
                                                             _mm512_loadu_si512(highSums + 8 * t)));
    }
    u128 sum = 0;
#pragma GCC unroll 16
    for (int column = 0; column < 2 * kWords; column += 2) {
        sum += lowSums[column] + (static_cast<u128>(lowSums[column + 1]) << 32);
        const u64 w = static_cast<u64>(sum);
        r[column] = static_cast<u32>(w);
        r[column + 1] = static_cast<u32>(w >> 32);
        sum >>= 64;
    }
}

// a * a eight columns at a time: each cross product a[i] * a[j], i < j, once (row i
// reads a at j = c - i only in the columns c > 2i, the other lanes masked to zero), the
// column sums doubled in the carry pass, and a[k]^2 added where column 2k starts.
__attribute__((target("avx512f"))) void square16Avx512(u32* r, const u32* a) {
    alignas(64) u64 widened[3 * kWords + 8];
    const __m512i zero = _mm512_setzero_si512();
    _mm512_store_si512(widened, zero);
    _mm512_store_si512(widened + 8, zero);
    _mm512_store_si512(widened + 16, _mm512_cvtepu32_epi64(
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))));
    _mm512_store_si512(widened + 24, _mm512_cvtepu32_epi64(_mm256_loadu_si256(
                                         reinterpret_cast<const __m256i*>(a + 8))));
    _mm512_store_si512(widened + 32, zero);
    _mm512_store_si512(widened + 40, zero);
    _mm512_store_si512(widened + 48, zero);
    const __m512i lowHalf = _mm512_set1_epi64(0xFFFFFFFF);
    __m512i L[4], H[4];
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        L[t] = zero;
        H[t] = zero;
    }
#pragma GCC unroll 16
    for (int i = 0; i < kWords - 1; ++i) {
        const __m512i A = _mm512_set1_epi64(static_cast<long long>(a[i]));
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
            const int c0 = 8 * t;
            // Row i's cross products fall in the columns 2i + 1 .. i + 15.
            if (c0 + 7 < 2 * i + 1 || c0 > i + kWords - 1) {
                continue;
            }
            const int firstLane = 2 * i + 1 - c0 > 0 ? 2 * i + 1 - c0 : 0;
            const __mmask8 lanes = static_cast<__mmask8>(0xFF << firstLane);
            const __m512i P =
                _mm512_mul_epu32(A, _mm512_maskz_loadu_epi64(lanes, widened + kWords + c0 - i));
            L[t] = _mm512_add_epi64(L[t], _mm512_and_si512(P, lowHalf));
            H[t] = _mm512_add_epi64(H[t], _mm512_srli_epi64(P, 32));
        }
    }
    alignas(64) u64 lowSums[2 * kWords];
    alignas(64) u64 highSums[2 * kWords + 8];
    highSums[0] = 0;
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        _mm512_store_si512(lowSums + 8 * t, L[t]);
        _mm512_storeu_si512(highSums + 8 * t + 1, H[t]);
    }
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        _mm512_store_si512(lowSums + 8 * t, _mm512_add_epi64(_mm512_load_si512(lowSums + 8 * t),
                                                             _mm512_loadu_si512(highSums + 8 * t)));
    }
    u128 sum = 0;
#pragma GCC unroll 16
    for (int column = 0; column < 2 * kWords; column += 2) {
        const u128 cross = lowSums[column] + (static_cast<u128>(lowSums[column + 1]) << 32);
        sum += (cross << 1) + static_cast<u64>(a[column / 2]) * a[column / 2];
        const u64 w = static_cast<u64>(sum);
        r[column] = static_cast<u32>(w);
        r[column + 1] = static_cast<u32>(w >> 32);
        sum >>= 64;
    }
}

// The 52-bit form of the products below: the 512 bits of a 16-word operand as ten limbs
// of 52 bits (the last one 44 bits wide), limb j holding bits 52j .. 52j + 51.
constexpr int kLimbs = 10;

#define VYKAPI_LIMB_TARGET __attribute__((target("avx512f,avx512ifma"), always_inline)) inline

// Splits x[0 .. 16) into two vectors: limbs 0 .. 7, then limbs 8 and 9 and six zeros.
// Lane j takes the two 64-bit words its bits lie in and shifts them together.
VYKAPI_LIMB_TARGET void splitLimbs(__m512i& low, __m512i& high, const u32* x) {
    const __m512i words = _mm512_loadu_si512(x);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i mask = _mm512_set1_epi64((1ll << 52) - 1);
    const __m512i sixtyFour = _mm512_set1_epi64(64);
    // Limb j starts at bit 52j: in word 52j / 64 at offset 52j % 64; index 8 selects zero.
    const __m512i lowIndex[2] = {_mm512_set_epi64(5, 4, 4, 3, 2, 1, 0, 0),
                                 _mm512_set_epi64(8, 8, 8, 8, 8, 8, 7, 6)};
    const __m512i highIndex[2] = {_mm512_set_epi64(6, 5, 5, 4, 3, 2, 1, 1),
                                  _mm512_set_epi64(8, 8, 8, 8, 8, 8, 8, 7)};
    const __m512i shift[2] = {_mm512_set_epi64(44, 56, 4, 16, 28, 40, 52, 0),
                              _mm512_set_epi64(0, 0, 0, 0, 0, 0, 20, 32)};
    __m512i limbs[2];
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const __m512i lo = _mm512_permutex2var_epi64(words, lowIndex[half], zero);
        const __m512i hi = _mm512_permutex2var_epi64(words, highIndex[half], zero);
        // A left shift by 64 (the lane whose limb starts a word) gives zero.
        const __m512i joined =
            _mm512_or_si512(_mm512_srlv_epi64(lo, shift[half]),
                            _mm512_sllv_epi64(hi, _mm512_sub_epi64(sixtyFour, shift[half])));
        limbs[half] = _mm512_and_si512(joined, mask);
    }
    low = limbs[0];
    high = limbs[1];
}

// The lanes of limbs offset .. offset + 7 (zero outside 0 .. 15) of the limb vectors
// (low, high): the shifted operand a row multiplies, made in registers (a read of it
// from memory would wait for the stores of the limbs to complete).
VYKAPI_LIMB_TARGET __m512i limbsAt(__m512i low, __m512i high, int offset) {
    const __m512i index =
        _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi64(offset));
    unsigned lanes = 0;
    for (int lane = 0; lane < 8; ++lane) {
        if (offset + lane >= 0 && offset + lane < 16) {
            lanes |= 1u << lane;
        }
    }
    return _mm512_maskz_permutex2var_epi64(static_cast<__mmask8>(lanes), low, index, high);
}

// r[0 .. 32) = the sum of column c * 2^(52c) over the columns in the lanes of the three
// vectors (each below 2^58; the value fits in 1024 bits). The columns become 52-bit
// digits in two steps: each column's bits above 52 are added to the next column (which
// leaves each below 2^52 + 2^6, carrying at most 1), then the carries of 1 are resolved
// at once over all 24 lanes as in an adder with carry look-ahead: a lane generates a
// carry when it is 2^52 or more and passes one on when it is exactly 2^52 - 1, so
// adding the generate bits (moved up a lane) to the pass bits leaves the carry into
// each lane in the bits that the sum changed. The digits are then packed into 64-bit
// words: word w takes bits 52j + s .. of digits j, j + 1 and j + 2, with j = 64w / 52.
VYKAPI_LIMB_TARGET void joinColumns(u32* r, __m512i c0, __m512i c1, __m512i c2) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i mask = _mm512_set1_epi64((1ll << 52) - 1);
    __m512i h0 = _mm512_srli_epi64(c0, 52);
    __m512i h1 = _mm512_srli_epi64(c1, 52);
    __m512i h2 = _mm512_srli_epi64(c2, 52);
    // Lane l of a vector takes the excess of lane l - 1 (lane 0 that of the previous vector).
    c0 = _mm512_add_epi64(_mm512_and_si512(c0, mask), _mm512_alignr_epi64(h0, zero, 7));
    c1 = _mm512_add_epi64(_mm512_and_si512(c1, mask), _mm512_alignr_epi64(h1, h0, 7));
    c2 = _mm512_add_epi64(_mm512_and_si512(c2, mask), _mm512_alignr_epi64(h2, h1, 7));
    const __mmask8 g0 = _mm512_cmpgt_epu64_mask(c0, mask);
    const __mmask8 g1 = _mm512_cmpgt_epu64_mask(c1, mask);
    const __mmask8 g2 = _mm512_cmpgt_epu64_mask(c2, mask);
    const __mmask8 p0 = _mm512_cmpeq_epu64_mask(c0, mask);
    const __mmask8 p1 = _mm512_cmpeq_epu64_mask(c1, mask);
    const __mmask8 p2 = _mm512_cmpeq_epu64_mask(c2, mask);
    const uint32_t generate = static_cast<uint32_t>(g0) | static_cast<uint32_t>(g1) << 8 |
                              static_cast<uint32_t>(g2) << 16;
    const uint32_t pass = static_cast<uint32_t>(p0) | static_cast<uint32_t>(p1) << 8 |
                          static_cast<uint32_t>(p2) << 16;
    const uint32_t carries = ((generate << 1) + pass) ^ pass;
    const __m512i one = _mm512_set1_epi64(1);
    c0 = _mm512_and_si512(_mm512_mask_add_epi64(c0, static_cast<__mmask8>(carries), c0, one), mask);
    c1 = _mm512_and_si512(_mm512_mask_add_epi64(c1, static_cast<__mmask8>(carries >> 8), c1, one),
                          mask);
    c2 = _mm512_and_si512(_mm512_mask_add_epi64(c2, static_cast<__mmask8>(carries >> 16), c2, one),
                          mask);
    // Words 0 .. 7 take digits 0 .. 10 (of c0, c1), words 8 .. 15 digits 9 .. 20 (of c1, c2).
    const __m512i first0 = _mm512_set_epi64(8, 7, 6, 4, 3, 2, 1, 0);
    const __m512i shift0 = _mm512_set_epi64(32, 20, 8, 48, 36, 24, 12, 0);
    const __m512i first1 = _mm512_set_epi64(10, 9, 8, 6, 5, 4, 3, 1); // from digit 8
    const __m512i shift1 = _mm512_set_epi64(24, 12, 0, 40, 28, 16, 4, 44);
    const __m512i one64 = _mm512_set1_epi64(1);
    const __m512i two64 = _mm512_set1_epi64(2);
    const __m512i fiftyTwo = _mm512_set1_epi64(52);
    const __m512i hundredFour = _mm512_set1_epi64(104);
    __m512i words[2];
    const __m512i lows[2] = {c0, c1};
    const __m512i highs[2] = {c1, c2};
    const __m512i firsts[2] = {first0, first1};
    const __m512i shifts[2] = {shift0, shift1};
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const __m512i d0 = _mm512_permutex2var_epi64(lows[half], firsts[half], highs[half]);
        const __m512i d1 = _mm512_permutex2var_epi64(
            lows[half], _mm512_add_epi64(firsts[half], one64), highs[half]);
        const __m512i d2 = _mm512_permutex2var_epi64(
            lows[half], _mm512_add_epi64(firsts[half], two64), highs[half]);
        words[half] = _mm512_or_si512(
            _mm512_or_si512(_mm512_srlv_epi64(d0, shifts[half]),
                            _mm512_sllv_epi64(d1, _mm512_sub_epi64(fiftyTwo, shifts[half]))),
            _mm512_sllv_epi64(d2, _mm512_sub_epi64(hundredFour, shifts[half])));
    }
    _mm512_storeu_si512(r, words[0]);
    _mm512_storeu_si512(r + 16, words[1]);
}

// The 16 x 16-word product as a 10 x 10-limb product with the 52-bit multiply-add: each
// product of two limbs adds its low 52 bits to column i + j and its high 52 bits to
// column i + j + 1, so a row costs two multiply-adds per vector of eight columns where
// the 32-bit form needs a multiply, a split and two adds per vector for 8 of 256 word
// products. Column sums stay below 2 * 10 * 2^52. Low and high halves go to separate
// accumulators, so that more chains of multiply-adds run at once.
__attribute__((target("avx512f,avx512ifma"))) void multiply16Ifma(u32* r, const u32* a,
                                                                  const u32* b) {
    alignas(64) u64 aLimbs[16];
    __m512i a0, a1, b0, b1;
    splitLimbs(a0, a1, a);
    splitLimbs(b0, b1, b);
    _mm512_store_si512(aLimbs, a0);
    _mm512_store_si512(aLimbs + 8, a1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i low[3], high[3];
#pragma GCC unroll 3
    for (int t = 0; t < 3; ++t) {
        low[t] = zero;
        high[t] = zero;
    }
#pragma GCC unroll 10
    for (int i = 0; i < kLimbs; ++i) {
        const __m512i ai = _mm512_set1_epi64(static_cast<long long>(aLimbs[i]));
#pragma GCC unroll 3
        for (int t = 0; t < 3; ++t) {
            const int c0 = 8 * t;
            // Row i's low halves fall in columns i .. i + 9, its high halves one up.
            if (c0 + 7 >= i && c0 <= i + kLimbs - 1) {
                low[t] = _mm512_madd52lo_epu64(low[t], ai, limbsAt(b0, b1, c0 - i));
            }
            if (c0 + 7 >= i + 1 && c0 <= i + kLimbs) {
                high[t] = _mm512_madd52hi_epu64(high[t], ai, limbsAt(b0, b1, c0 - i - 1));
            }
        }
    }
    joinColumns(r, _mm512_add_epi64(low[0], high[0]), _mm512_add_epi64(low[1], high[1]),
                _mm512_add_epi64(low[2], high[2]));
}

// a * a in the same form: each cross product a_i * a_j (i < j) once, the lanes of j <= i
// masked off, the column sums doubled, and the squares a_i^2 (taken for all ten limbs in
// two vector multiply-adds) added at columns 2i and 2i + 1.
__attribute__((target("avx512f,avx512ifma"))) void square16Ifma(u32* r, const u32* a) {
    alignas(64) u64 aLimbs[16];
    __m512i a0, a1;
    splitLimbs(a0, a1, a);
    _mm512_store_si512(aLimbs, a0);
    _mm512_store_si512(aLimbs + 8, a1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i low[3], high[3];
#pragma GCC unroll 3
    for (int t = 0; t < 3; ++t) {
        low[t] = zero;
        high[t] = zero;
    }
#pragma GCC unroll 9
    for (int i = 0; i < kLimbs - 1; ++i) {
        const __m512i ai = _mm512_set1_epi64(static_cast<long long>(aLimbs[i]));
#pragma GCC unroll 3
        for (int t = 0; t < 3; ++t) {
            const int c0 = 8 * t;
            // Low halves of a_i * a_j, j > i, fall in columns 2i + 1 .. i + 9.
            const int firstLow = 2 * i + 1 - c0;
            if (firstLow <= 7 && c0 <= i + kLimbs - 1) {
                const __mmask8 lanes = static_cast<__mmask8>(0xFF << std::max(firstLow, 0));
                low[t] = _mm512_mask_madd52lo_epu64(low[t], lanes, ai, limbsAt(a0, a1, c0 - i));
            }
            const int firstHigh = firstLow + 1;
            if (firstHigh <= 7 && c0 <= i + kLimbs) {
                const __mmask8 lanes = static_cast<__mmask8>(0xFF << std::max(firstHigh, 0));
                high[t] =
                    _mm512_mask_madd52hi_epu64(high[t], lanes, ai, limbsAt(a0, a1, c0 - i - 1));
            }
        }
    }
    // The squares' low halves go to the even columns, their high halves to the odd ones.
    const __m512i lowSquares0 = _mm512_madd52lo_epu64(zero, a0, a0);
    const __m512i highSquares0 = _mm512_madd52hi_epu64(zero, a0, a0);
    const __m512i lowSquares1 = _mm512_madd52lo_epu64(zero, a1, a1);
    const __m512i highSquares1 = _mm512_madd52hi_epu64(zero, a1, a1);
    const __m512i firstFour = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i nextFour = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i squares[3] = {_mm512_permutex2var_epi64(lowSquares0, firstFour, highSquares0),
                                _mm512_permutex2var_epi64(lowSquares0, nextFour, highSquares0),
                                _mm512_permutex2var_epi64(lowSquares1, firstFour, highSquares1)};
    __m512i column[3];
#pragma GCC unroll 3
    for (int t = 0; t < 3; ++t) {
        const __m512i cross = _mm512_add_epi64(low[t], high[t]);
        column[t] = _mm512_add_epi64(_mm512_add_epi64(cross, cross), squares[t]);
    }
    joinColumns(r, column[0], column[1], column[2]);
}

#undef VYKAPI_LIMB_TARGET

#pragma GCC diagnostic pop

#endif

} // namespace

VectorProducts::Kind VectorProducts::widest() {
#ifdef VYKAPI_VECTOR_PRODUCTS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma")) {
        return Kind::Avx512Ifma;
    }
    if (__builtin_cpu_supports("avx512f")) {
        return Kind::Avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return Kind::Avx2;
    }
#endif
    return Kind::None;
}

// Dynamically initialised; until then (a product in another file's static
// initialisation) the zero it starts with is Kind::None, the scalar loop.
std::atomic<VectorProducts::Kind> VectorProducts::sCurrent(VectorProducts::widest());

VectorProducts::Kind VectorProducts::use(Kind kind) {
    const Kind allowed = std::min(kind, widest());
    return sCurrent.exchange(allowed, std::memory_order_relaxed);
}

bool VectorProducts::hasSquare16() {
    return current() >= Kind::Avx512;
}

void VectorProducts::square16(uint32_t* r, const uint32_t* a) {
#ifdef VYKAPI_VECTOR_PRODUCTS
    if (current() == Kind::Avx512Ifma) {
        square16Ifma(r, a);
    } else {
        square16Avx512(r, a);
    }
#else
    (void)r;
    (void)a;
#endif
}

void VectorProducts::multiply16(uint32_t* r, const uint32_t* a, const uint32_t* b) {
#ifdef VYKAPI_VECTOR_PRODUCTS
    const Kind kind = current();
    if (kind == Kind::Avx512Ifma) {
        multiply16Ifma(r, a, b);
    } else if (kind == Kind::Avx512) {
        multiply16Avx512(r, a, b);
    } else {
        multiply16Avx2(r, a, b);
    }
#else
    (void)r;
    (void)a;
    (void)b;
#endif
}

} // namespace VYKAPI
