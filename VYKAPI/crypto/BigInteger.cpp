#include "VYKAPI/crypto/BigInteger.h"

#include "VYKAPI/crypto/VectorProducts.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace VYKAPI {

namespace {

using u32 = uint32_t;
using u64 = uint64_t;

const char* const kAliasMessage = "Result must not be either Parameter (a or b)";

// r[0 .. an + bn) = a[0 .. an) * b[0 .. bn); r overlaps neither operand.
void schoolbookMultiply(u32* r, const u32* a, int an, const u32* b, int bn) {
    std::memset(r, 0, sizeof(u32) * static_cast<size_t>(an + bn));
    for (int i = 0; i < an; ++i) {
        const u64 ai = a[i];
        if (ai == 0) {
            continue;
        }
        u64 carry = 0;
        for (int j = 0; j < bn; ++j) {
            u64 t = ai * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<u32>(t);
            carry = t >> 32;
        }
        r[i + bn] = static_cast<u32>(carry);
    }
}

__extension__ typedef unsigned __int128 u128;

// Pairs of 32-bit words read and written as one 64-bit word, so that the carry chains of
// the Karatsuba combination steps take half as many steps. The low word of a pair is
// the lower half of the 64-bit word in little-endian memory, which every target of
// this library is; elsewhere the 32-bit loops run.
constexpr bool kWordPairs = std::endian::native == std::endian::little;

inline u64 loadPair(const u32* words) {
    u64 pair;
    std::memcpy(&pair, words, sizeof pair);
    return pair;
}

inline void storePair(u32* words, u64 pair) {
    std::memcpy(words, &pair, sizeof pair);
}

// x + y + carry, with the carry out in carry (0 or 1). The processor's add-with-carry
// where there is one: the compiler's 128-bit form of it keeps the carry in a register
// pair and breaks the chain.
inline u64 addCarry(u64 x, u64 y, unsigned char& carry) {
#if defined(__x86_64__)
    unsigned long long sum;
    carry = _addcarry_u64(carry, x, y, &sum);
    return sum;
#else
    const u128 sum = static_cast<u128>(x) + y + carry;
    carry = static_cast<unsigned char>(sum >> 64);
    return static_cast<u64>(sum);
#endif
}

// x - y - borrow, with the borrow out in borrow (0 or 1).
inline u64 subBorrow(u64 x, u64 y, unsigned char& borrow) {
#if defined(__x86_64__)
    unsigned long long difference;
    borrow = _subborrow_u64(borrow, x, y, &difference);
    return difference;
#else
    const u128 difference = static_cast<u128>(x) - y - borrow;
    borrow = static_cast<unsigned char>((difference >> 64) & 1);
    return static_cast<u64>(difference);
#endif
}

// The base case of the Karatsuba recursion: the same product as schoolbookMultiply,
// summed column by column in a 128-bit accumulator. The products of one column do not
// wait for each other's carries, which makes this the faster form on 64-bit machines.
void columnMultiply(u32* r, const u32* a, int an, const u32* b, int bn) {
    if (an == 0 || bn == 0) {
        std::memset(r, 0, sizeof(u32) * static_cast<size_t>(an + bn));
        return;
    }
    u128 sum = 0;
    const int last = an + bn - 1;
    for (int k = 0; k < last; ++k) {
        const int first = k < bn ? 0 : k - bn + 1;
        const int end = k < an ? k : an - 1;
        for (int i = first; i <= end; ++i) {
            sum += static_cast<u64>(a[i]) * b[k - i];
        }
        r[k] = static_cast<u32>(sum);
        sum >>= 32;
    }
    r[last] = static_cast<u32>(sum);
}

// columnMultiply for a * a: each cross product a[i] * a[j] (i < j) once, doubled.
void columnSquare(u32* r, const u32* a, int n) {
    u128 sum = 0;
    const int last = 2 * n - 1;
    for (int k = 0; k < last; ++k) {
        const int first = k < n ? 0 : k - n + 1;
        u128 cross = 0;
        for (int i = first; i < k - i; ++i) {
            cross += static_cast<u64>(a[i]) * a[k - i];
        }
        sum += cross << 1;
        if (k % 2 == 0) {
            sum += static_cast<u64>(a[k / 2]) * a[k / 2];
        }
        r[k] = static_cast<u32>(sum);
        sum >>= 32;
    }
    r[last] = static_cast<u32>(sum);
}

// The base case at the size the recursion reaches for the common key sizes (a 64-word
// operand splits into 32, then 16 words): the column sums of columnMultiply with every
// bound a constant, so that the compiler unrolls it into straight multiply-adds.
constexpr int kUnrolledWords = BigInteger::kKaratsubaThreshold;

template <int N> void columnMultiplyFixed(u32* r, const u32* a, const u32* b) {
    u128 sum = 0;
#pragma GCC unroll 64
    for (int k = 0; k < 2 * N - 1; ++k) {
        const int first = k < N ? 0 : k - N + 1;
        const int end = k < N ? k : N - 1;
#pragma GCC unroll 64
        for (int i = first; i <= end; ++i) {
            sum += static_cast<u64>(a[i]) * b[k - i];
        }
        r[k] = static_cast<u32>(sum);
        sum >>= 32;
    }
    r[2 * N - 1] = static_cast<u32>(sum);
}

// columnSquare at a constant size.
template <int N> void columnSquareFixed(u32* r, const u32* a) {
    u128 sum = 0;
#pragma GCC unroll 64
    for (int k = 0; k < 2 * N - 1; ++k) {
        const int first = k < N ? 0 : k - N + 1;
        u128 cross = 0;
#pragma GCC unroll 64
        for (int i = first; i < k - i; ++i) {
            cross += static_cast<u64>(a[i]) * a[k - i];
        }
        sum += cross << 1;
        if (k % 2 == 0) {
            sum += static_cast<u64>(a[k / 2]) * a[k / 2];
        }
        r[k] = static_cast<u32>(sum);
        sum >>= 32;
    }
    r[2 * N - 1] = static_cast<u32>(sum);
}

// r[0 .. rn) += x[0 .. xn), carrying as far as needed inside r.
void addInto(u32* r, int rn, const u32* x, int xn) {
    u64 carry = 0;
    int i = 0;
    if constexpr (kWordPairs) {
        unsigned char pairCarry = 0;
        for (; i + 1 < xn; i += 2) {
            storePair(r + i, addCarry(loadPair(r + i), loadPair(x + i), pairCarry));
        }
        carry = pairCarry;
    }
    for (; i < xn; ++i) {
        carry += static_cast<u64>(r[i]) + x[i];
        r[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    for (; carry != 0 && i < rn; ++i) {
        carry += r[i];
        r[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
}

// r[0 .. rn) += x[0 .. xn) * w, carrying as far as needed inside r.
void addMultipleInto(u32* r, int rn, const u32* x, int xn, u32 w) {
    if (w == 0) {
        return;
    }
    if (w == 1) { // the top word of the reciprocal of a modulus that fills its words
        addInto(r, rn, x, xn);
        return;
    }
    u64 carry = 0;
    int i = 0;
    for (; i < xn; ++i) {
        u64 t = static_cast<u64>(x[i]) * w + r[i] + carry;
        r[i] = static_cast<u32>(t);
        carry = t >> 32;
    }
    for (; carry != 0 && i < rn; ++i) {
        u64 t = static_cast<u64>(r[i]) + carry;
        r[i] = static_cast<u32>(t);
        carry = t >> 32;
    }
}

// out[0 .. h) = |hi - lo| of the two h-word halves of x, whose words at and above
// xLen are zero. Returns whether lo was the larger (the difference was reversed).
bool absoluteHalfDifference(u32* out, const u32* x, int xLen, int h) {
    if (xLen >= 2 * h) { // both halves whole: no bounds to watch
        const u32* lo = x;
        const u32* hi = x + h;
        int top = h - 1;
        while (top >= 0 && hi[top] == lo[top]) {
            --top;
        }
        const bool reversed = top >= 0 && hi[top] < lo[top];
        const u32* big = reversed ? lo : hi;
        const u32* small = reversed ? hi : lo;
        u64 borrow = 0;
        for (int i = 0; i < h; ++i) {
            u64 t = static_cast<u64>(big[i]) - small[i] - borrow;
            out[i] = static_cast<u32>(t);
            borrow = (t >> 32) & 1;
        }
        return reversed;
    }
    auto lo = [&](int i) { return i < xLen ? x[i] : 0u; };
    auto hi = [&](int i) { return h + i < xLen ? x[h + i] : 0u; };
    bool reversed = false;
    for (int i = h - 1; i >= 0; --i) {
        if (hi(i) != lo(i)) {
            reversed = hi(i) < lo(i);
            break;
        }
    }
    u64 borrow = 0;
    for (int i = 0; i < h; ++i) {
        u64 big = reversed ? lo(i) : hi(i);
        u64 small = reversed ? hi(i) : lo(i);
        u64 t = big - small - borrow;
        out[i] = static_cast<u32>(t);
        borrow = (t >> 32) & 1;
    }
    return reversed;
}

// The Karatsuba recursion for two operands of exactly N words, N = 16 * 2^j or
// 24 * 2^j, and the 8-word halves of a 17-word operand (the sizes that moduli of 512 to
// 4096 bits reach): the same steps as karatsuba below
// with every bound a constant, so that each loop unrolls and no bounds are checked.

// out[0 .. H) = |x_hi - x_lo| of the two H-word halves of x; returns whether x_lo was
// the larger.
template <int H> bool halfDifferenceFixed(u32* out, const u32* x) {
    const u32* lo = x;
    const u32* hi = x + H;
    if constexpr (kWordPairs && H % 2 == 0) {
        int top = H - 2;
        while (top >= 0 && loadPair(hi + top) == loadPair(lo + top)) {
            top -= 2;
        }
        const bool reversed = top >= 0 && loadPair(hi + top) < loadPair(lo + top);
        const u32* big = reversed ? lo : hi;
        const u32* small = reversed ? hi : lo;
        unsigned char borrow = 0;
#pragma GCC unroll 16
        for (int i = 0; i < H; i += 2) {
            storePair(out + i, subBorrow(loadPair(big + i), loadPair(small + i), borrow));
        }
        return reversed;
    }
    int top = H - 1;
    while (top >= 0 && hi[top] == lo[top]) {
        --top;
    }
    const bool reversed = top >= 0 && hi[top] < lo[top];
    const u32* big = reversed ? lo : hi;
    const u32* small = reversed ? hi : lo;
    u64 borrow = 0;
#pragma GCC unroll 16
    for (int i = 0; i < H; ++i) {
        const u64 t = static_cast<u64>(big[i]) - small[i] - borrow;
        out[i] = static_cast<u32>(t);
        borrow = t >> 63;
    }
    return reversed;
}

// r holds lo*lo in [0, N) and hi*hi in [N, 2N) of a 2N-word product, ws the product of
// the half differences; adds the middle term lo*lo + hi*hi -+ ws (never negative) into
// r at word N / 2.
template <int N, bool Subtract> void addMiddleFixed(u32* r, const u32* ws) {
    constexpr int h = N / 2;
    if constexpr (kWordPairs && h % 2 == 0) {
        // The middle term in pairs, its two chains (the sum of the halves, then the
        // difference product) side by side; the term is never negative, so its top is 0
        // or 1 when subtracting and at most 2 when adding.
        u64 middle[h];
        unsigned char carry = 0;
        unsigned char borrow = 0;
#pragma GCC unroll 16
        for (int i = 0; i < h; ++i) {
            const u64 sum = addCarry(loadPair(r + 2 * i), loadPair(r + N + 2 * i), carry);
            middle[i] = Subtract ? subBorrow(sum, loadPair(ws + 2 * i), borrow)
                                 : addCarry(sum, loadPair(ws + 2 * i), borrow);
        }
        u64 rest = Subtract ? static_cast<u64>(carry - borrow) : static_cast<u64>(carry + borrow);
        unsigned char added = 0;
#pragma GCC unroll 16
        for (int i = 0; i < h; ++i) {
            storePair(r + h + 2 * i, addCarry(loadPair(r + h + 2 * i), middle[i], added));
        }
        rest += added;
        for (int i = h + N; rest != 0 && i < 2 * N; i += 2) {
            const u64 word = loadPair(r + i) + rest;
            rest = word < rest ? 1 : 0;
            storePair(r + i, word);
        }
        return;
    }
    // Each word of the middle term summed without carries first (a loop the compiler
    // can vectorise), so that one carry chain remains: the word of r it lands on, plus
    // the carry.
    int64_t middle[N];
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
        const int64_t sum = static_cast<int64_t>(r[i]) + r[N + i];
        middle[i] = Subtract ? sum - ws[i] : sum + ws[i];
    }
    int64_t carry = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
        carry += static_cast<int64_t>(r[h + i]) + middle[i];
        r[h + i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    // What is left (the middle term is never negative, so neither is this) carries on
    // above word h + N.
    u64 sum = static_cast<u64>(carry);
    for (int i = h + N; sum != 0 && i < 2 * N; ++i) {
        sum += r[i];
        r[i] = static_cast<u32>(sum);
        sum >>= 32;
    }
}

// r[0 .. 2N) = a[0 .. N) * b[0 .. N); ws holds 2N words of scratch.
template <int N> void karatsubaFixed(u32* r, u32* ws, const u32* a, const u32* b) {
    if constexpr (N <= kUnrolledWords) {
        if (N == 16 && VectorProducts::current() != VectorProducts::Kind::None) {
            VectorProducts::multiply16(r, a, b);
            return;
        }
        columnMultiplyFixed<N>(r, a, b);
    } else {
        constexpr int h = N / 2;
        const bool aReversed = halfDifferenceFixed<h>(r, a);
        const bool bReversed = halfDifferenceFixed<h>(r + h, b);
        karatsubaFixed<h>(ws, ws + N, r, r + h);
        karatsubaFixed<h>(r, ws + N, a, b);
        karatsubaFixed<h>(r + N, ws + N, a + h, b + h);
        if (aReversed == bReversed) {
            addMiddleFixed<N, true>(r, ws);
        } else {
            addMiddleFixed<N, false>(r, ws);
        }
    }
}

// r[0 .. 2N) = a[0 .. N)^2; ws holds 2N words of scratch.
template <int N> void karatsubaSquareFixed(u32* r, u32* ws, const u32* a) {
    if constexpr (N <= kUnrolledWords) {
        if (N == 16 && VectorProducts::hasSquare16()) {
            VectorProducts::square16(r, a);
            return;
        }
        columnSquareFixed<N>(r, a);
    } else {
        constexpr int h = N / 2;
        halfDifferenceFixed<h>(r, a);
        karatsubaSquareFixed<h>(ws, ws + N, r);
        karatsubaSquareFixed<h>(r, ws + N, a);
        karatsubaSquareFixed<h>(r + N, ws + N, a + h);
        addMiddleFixed<N, true>(r, ws);
    }
}

// Runs the constant-size recursion when n is one of its sizes; false otherwise.
bool karatsubaAtFixedSize(u32* r, u32* ws, const u32* a, const u32* b, int n) {
    switch (n) {
    case 8:
        karatsubaFixed<8>(r, ws, a, b);
        return true;
    case 16:
        karatsubaFixed<16>(r, ws, a, b);
        return true;
    case 32:
        karatsubaFixed<32>(r, ws, a, b);
        return true;
    case 64:
        karatsubaFixed<64>(r, ws, a, b);
        return true;
    case 128:
        karatsubaFixed<128>(r, ws, a, b);
        return true;
    case 24:
        karatsubaFixed<24>(r, ws, a, b);
        return true;
    case 48:
        karatsubaFixed<48>(r, ws, a, b);
        return true;
    case 96:
        karatsubaFixed<96>(r, ws, a, b);
        return true;
    default:
        return false;
    }
}

bool karatsubaSquareAtFixedSize(u32* r, u32* ws, const u32* a, int n) {
    switch (n) {
    case 8:
        karatsubaSquareFixed<8>(r, ws, a);
        return true;
    case 16:
        karatsubaSquareFixed<16>(r, ws, a);
        return true;
    case 32:
        karatsubaSquareFixed<32>(r, ws, a);
        return true;
    case 64:
        karatsubaSquareFixed<64>(r, ws, a);
        return true;
    case 128:
        karatsubaSquareFixed<128>(r, ws, a);
        return true;
    case 24:
        karatsubaSquareFixed<24>(r, ws, a);
        return true;
    case 48:
        karatsubaSquareFixed<48>(r, ws, a);
        return true;
    case 96:
        karatsubaSquareFixed<96>(r, ws, a);
        return true;
    default:
        return false;
    }
}

// The low half of a product, for the Barrett step's u * m, of which only the words
// below the modulus's length count: r[0 .. N) = a[0 .. N) * b[0 .. N) mod 2^(32N). Split
// as Karatsuba splits, a_lo * b_lo is a whole product of half the size and the cross
// products are low halves again, so no middle term is formed. ws holds 2N words.
template <int N> void lowProductFixed(u32* r, u32* ws, const u32* a, const u32* b) {
    if constexpr (N <= kUnrolledWords) {
        if (N == 16 && VectorProducts::current() != VectorProducts::Kind::None) {
            u32 whole[2 * N];
            VectorProducts::multiply16(whole, a, b);
            std::memcpy(r, whole, sizeof(u32) * N);
            return;
        }
        u128 sum = 0;
#pragma GCC unroll 64
        for (int k = 0; k < N; ++k) {
#pragma GCC unroll 64
            for (int i = 0; i <= k; ++i) {
                sum += static_cast<u64>(a[i]) * b[k - i];
            }
            r[k] = static_cast<u32>(sum);
            sum >>= 32;
        }
        (void)ws;
    } else {
        constexpr int h = N / 2;
        lowProductFixed<h>(ws, ws + N, a, b + h);
        lowProductFixed<h>(ws + h, ws + N, a + h, b);
        karatsubaFixed<h>(r, ws + N, a, b);
        u64 carry = 0;
#pragma GCC unroll 16
        for (int i = 0; i < h; ++i) {
            carry += static_cast<u64>(r[h + i]) + ws[i] + ws[h + i];
            r[h + i] = static_cast<u32>(carry);
            carry >>= 32;
        }
    }
}

// Runs lowProductFixed when n is one of its sizes; false otherwise.
bool lowProductAtFixedSize(u32* r, u32* ws, const u32* a, const u32* b, int n) {
    switch (n) {
    case 16:
        lowProductFixed<16>(r, ws, a, b);
        return true;
    case 32:
        lowProductFixed<32>(r, ws, a, b);
        return true;
    case 64:
        lowProductFixed<64>(r, ws, a, b);
        return true;
    case 128:
        lowProductFixed<128>(r, ws, a, b);
        return true;
    case 24:
        lowProductFixed<24>(r, ws, a, b);
        return true;
    case 48:
        lowProductFixed<48>(r, ws, a, b);
        return true;
    case 96:
        lowProductFixed<96>(r, ws, a, b);
        return true;
    default:
        return false;
    }
}

// x mod (2^32 - 1) of x[0 .. n): 2^32 is 1 modulo 2^32 - 1, so the words simply add
// (here two at a time: 2^64 is 1 as well).
u64 residue(const u32* x, int n) {
    u128 sum = 0;
    int i = 0;
    if constexpr (kWordPairs) {
        for (; i + 1 < n; i += 2) {
            sum += loadPair(x + i);
        }
    }
    for (; i < n; ++i) {
        sum += x[i];
    }
    constexpr u64 kModulus = 0xFFFFFFFFu;
    u64 folded = static_cast<u64>(sum >> 64);
    folded = (folded & kModulus) + (folded >> 32); // below 2^33
    u64 low = static_cast<u64>(sum);
    low = (low & kModulus) + (low >> 32); // below 2^33
    return (folded + low) % kModulus;
}

// r[0 .. 2n) = a[0 .. n) * b[0 .. n), where b's words at and above bLen are zero and
// never read. ws holds at least 2n words of scratch. r overlaps neither operand.
void karatsuba(u32* r, u32* ws, const u32* a, const u32* b, int n, int bLen) {
    if (bLen == n && karatsubaAtFixedSize(r, ws, a, b, n)) {
        return;
    }
    if (n <= BigInteger::kKaratsubaThreshold) {
        columnMultiply(r, a, n, b, bLen);
        std::memset(r + n + bLen, 0, sizeof(u32) * static_cast<size_t>(n - bLen));
        return;
    }
    const int h = n / 2;
    const int even = 2 * h; // an odd n leaves one top word for the fold below
    const int bEven = std::min(bLen, even);
    if (n > even && even > BigInteger::kKaratsubaThreshold && bEven == even &&
        karatsubaAtFixedSize(r, ws, a, b, even)) {
        // The same recursion over the low even words (split at the same h), at a
        // constant size.
        r[2 * even] = 0;
        r[2 * even + 1] = 0;
    } else if (bEven > h) {
        const bool aReversed = absoluteHalfDifference(r, a, even, h);
        const bool bReversed = absoluteHalfDifference(r + h, b, bEven, h);
        karatsuba(ws, ws + even, r, r + h, h, h);
        karatsuba(r, ws + even, a, b, h, h);
        karatsuba(r + even, ws + even, a + h, b + h, h, bEven - h);
        if (n > even) {
            r[2 * even] = 0;
            r[2 * even + 1] = 0;
        }
        // middle = lo*lo + hi*hi -+ |da|*|db| = a_lo*b_hi + a_hi*b_lo, never negative.
        const bool subtract = aReversed == bReversed;
        int64_t carry = 0;
        for (int i = 0; i < even; ++i) {
            int64_t s = static_cast<int64_t>(r[i]) + r[even + i] + carry;
            s += subtract ? -static_cast<int64_t>(ws[i]) : static_cast<int64_t>(ws[i]);
            ws[i] = static_cast<u32>(s);
            carry = s >> 32;
        }
        ws[even] = static_cast<u32>(carry);
        addInto(r + h, 2 * n - h, ws, even + 1);
    } else {
        std::memset(r, 0, sizeof(u32) * static_cast<size_t>(2 * n));
        karatsuba(r + h, ws, a + h, b, h, bEven);
        karatsuba(ws, ws + even, a, b, h, bEven);
        addInto(r, 2 * n, ws, even);
    }
    if (n > even) {
        const u32 aTop = a[even];
        const u32 bTop = bLen == n ? b[even] : 0;
        addMultipleInto(r + even, 2 * n - even, a, even, bTop);
        addMultipleInto(r + even, 2 * n - even, b, std::min(bLen, even), aTop);
        u64 top = static_cast<u64>(aTop) * bTop;
        u32 topWords[2] = {static_cast<u32>(top), static_cast<u32>(top >> 32)};
        addInto(r + 2 * even, 2, topWords, 2);
    }
}

// karatsuba for a * a (all n words significant): the three half products are squares
// themselves, and the difference square is always subtracted.
void karatsubaSquare(u32* r, u32* ws, const u32* a, int n) {
    if (karatsubaSquareAtFixedSize(r, ws, a, n)) {
        return;
    }
    if (n <= BigInteger::kKaratsubaThreshold) {
        columnSquare(r, a, n);
        return;
    }
    const int h = n / 2;
    const int even = 2 * h;
    absoluteHalfDifference(r, a, even, h);
    karatsubaSquare(ws, ws + even, r, h);
    karatsubaSquare(r, ws + even, a, h);
    karatsubaSquare(r + even, ws + even, a + h, h);
    if (n > even) {
        r[2 * even] = 0;
        r[2 * even + 1] = 0;
    }
    int64_t carry = 0;
    for (int i = 0; i < even; ++i) {
        int64_t s = static_cast<int64_t>(r[i]) + r[even + i] + carry - static_cast<int64_t>(ws[i]);
        ws[i] = static_cast<u32>(s);
        carry = s >> 32;
    }
    ws[even] = static_cast<u32>(carry);
    addInto(r + h, 2 * n - h, ws, even + 1);
    if (n > even) {
        const u32 top = a[even];
        addMultipleInto(r + even, 2 * n - even, a, even, top);
        addMultipleInto(r + even, 2 * n - even, a, even, top);
        u64 square = static_cast<u64>(top) * top;
        u32 topWords[2] = {static_cast<u32>(square), static_cast<u32>(square >> 32)};
        addInto(r + 2 * even, 2, topWords, 2);
    }
}

// The shift-and-subtract loops of mod and div compare and subtract the divisor shifted
// left by a falling bit count. These read the shifted divisor word by word from the
// unshifted one instead of shifting a copy by one bit per step.

// Compares r[0 .. rLen) with x[0 .. xLen) << shift (x's top word non-zero): -1, 0 or 1.
int compareWithShifted(const u32* r, int rLen, const u32* x, int xLen, int shift) {
    const int wordShift = shift / 32;
    const int bitShift = shift % 32;
    auto shiftedWord = [&](int j) -> u32 {
        const int i = j - wordShift;
        u32 w = i >= 0 && i < xLen ? x[i] << bitShift : 0;
        if (bitShift != 0 && i >= 1 && i - 1 < xLen) {
            w |= x[i - 1] >> (32 - bitShift);
        }
        return w;
    };
    const int xShiftedLen = xLen + wordShift + (bitShift != 0 ? 1 : 0);
    for (int j = std::max(rLen, xShiftedLen) - 1; j >= 0; --j) {
        const u32 rw = j < rLen ? r[j] : 0;
        const u32 xw = shiftedWord(j);
        if (rw != xw) {
            return rw > xw ? 1 : -1;
        }
    }
    return 0;
}

// r[0 .. rLen) -= x[0 .. xLen) << shift, for r at least as large.
void subtractShifted(u32* r, int rLen, const u32* x, int xLen, int shift) {
    const int wordShift = shift / 32;
    const int bitShift = shift % 32;
    u64 borrow = 0;
    int i = 0;     // words of x done
    u32 below = 0; // x[i - 1]
    if constexpr (kWordPairs) {
        // Two words per step while both are x's own; the 32-bit steps below finish.
        u32* to = r + wordShift;
        unsigned char pairBorrow = 0;
        if (bitShift == 0) {
            for (; i + 1 < xLen; i += 2) {
                storePair(to + i, subBorrow(loadPair(to + i), loadPair(x + i), pairBorrow));
            }
        } else {
            for (; i + 1 < xLen; i += 2) {
                const u64 w =
                    (loadPair(x + i) << bitShift) | (static_cast<u64>(below) >> (32 - bitShift));
                below = x[i + 1];
                storePair(to + i, subBorrow(loadPair(to + i), w, pairBorrow));
            }
        }
        borrow = pairBorrow;
    }
    int j = wordShift + i;
    if (bitShift == 0) {
        for (; i < xLen; ++i, ++j) {
            const u64 t = static_cast<u64>(r[j]) - x[i] - borrow;
            r[j] = static_cast<u32>(t);
            borrow = t >> 63;
        }
    } else {
        for (; i < xLen; ++i, ++j) {
            const u32 w = (x[i] << bitShift) | (below >> (32 - bitShift));
            below = x[i];
            const u64 t = static_cast<u64>(r[j]) - w - borrow;
            r[j] = static_cast<u32>(t);
            borrow = t >> 63;
        }
        if (j < rLen) {
            const u64 t = static_cast<u64>(r[j]) - (below >> (32 - bitShift)) - borrow;
            r[j] = static_cast<u32>(t);
            borrow = t >> 63;
            ++j;
        }
    }
    for (; borrow != 0 && j < rLen; ++j) {
        const u64 t = static_cast<u64>(r[j]) - borrow;
        r[j] = static_cast<u32>(t);
        borrow = t >> 63;
    }
}

} // namespace

const BigInteger BigInteger::ZERO;
const BigInteger BigInteger::ONE(1);

BigInteger::BigInteger() = default;

BigInteger::BigInteger(int32_t value) {
    if (value != 0) {
        mNegative = value < 0;
        mWords[0] = mNegative ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
        mLength = 1;
    }
}

BigInteger::BigInteger(const BigInteger& other) {
    grow(other.mCapacity, false);
    std::memcpy(mWords, other.mWords, sizeof(u32) * other.mLength);
    mLength = other.mLength;
    mNegative = other.mNegative;
}

BigInteger::BigInteger(BigInteger&& other) noexcept {
    swap(other);
}

BigInteger::BigInteger(const ByteString& bytes) {
    fromBytes(bytes);
}

BigInteger::BigInteger(const uint8_t* bytes, size_t length) {
    fromBytes(bytes, length);
}

BigInteger& BigInteger::operator=(const BigInteger& other) {
    if (this != &other) {
        // The storage is kept when it already holds the value: assignments inside the
        // arithmetic loops would otherwise reallocate every time.
        if (mCapacity < other.mLength) {
            grow(other.mCapacity, false);
        }
        std::memcpy(mWords, other.mWords, sizeof(u32) * other.mLength);
        mLength = other.mLength;
        mNegative = other.mNegative;
    }
    return *this;
}

BigInteger& BigInteger::operator=(BigInteger&& other) noexcept {
    if (this != &other) {
        swap(other);
    }
    return *this;
}

BigInteger::~BigInteger() {
    if (mWords != mInline) {
        delete[] mWords;
    }
}

void BigInteger::swap(BigInteger& other) noexcept {
    const bool thisInline = mWords == mInline;
    const bool otherInline = other.mWords == other.mInline;
    u32* thisHeap = thisInline ? nullptr : mWords;
    u32* otherHeap = otherInline ? nullptr : other.mWords;
    for (int i = 0; i < kInlineWords; ++i) {
        std::swap(mInline[i], other.mInline[i]);
    }
    mWords = otherInline ? mInline : otherHeap;
    other.mWords = thisInline ? other.mInline : thisHeap;
    std::swap(mCapacity, other.mCapacity);
    std::swap(mLength, other.mLength);
    std::swap(mNegative, other.mNegative);
}

void BigInteger::grow(int words, bool keep) {
    if (words <= mCapacity) {
        return;
    }
    if (words > kMaxWords) {
        throw ArithmeticException("BigInteger: value too large");
    }
    const int capacity = words + kGrowthSlack;
    u32* storage = new u32[capacity]();
    if (keep) {
        std::memcpy(storage, mWords, sizeof(u32) * mLength);
    }
    if (mWords != mInline) {
        delete[] mWords;
    }
    mWords = storage;
    mCapacity = static_cast<uint16_t>(capacity);
}

void BigInteger::trim() {
    while (mLength > 0 && mWords[mLength - 1] == 0) {
        --mLength;
    }
    if (mLength == 0) {
        mNegative = false;
    }
}

void BigInteger::setZero() {
    mLength = 0;
    mNegative = false;
}

void BigInteger::fromBytes(const uint8_t* bytes, size_t length) {
    while (length > 0 && *bytes == 0) {
        ++bytes;
        --length;
    }
    const size_t words = (length + 3) / 4;
    if (words > static_cast<size_t>(kMaxWords)) {
        throw ArithmeticException("BigInteger: value too large");
    }
    grow(static_cast<int>(words), false);
    std::memset(mWords, 0, sizeof(u32) * words);
    for (size_t i = 0; i < length; ++i) {
        const size_t fromEnd = length - 1 - i;
        mWords[fromEnd / 4] |= static_cast<u32>(bytes[i]) << (8 * (fromEnd % 4));
    }
    mLength = static_cast<uint16_t>(words);
    mNegative = false;
    trim();
}

int BigInteger::toBytes(ByteString& out) const {
    const int bytes = byteLength();
    if (bytes == 0) {
        out.assign(1, 0);
        return 0;
    }
    const size_t topByte = static_cast<size_t>(bytes - 1);
    const bool signByte = !mNegative && ((mWords[topByte / 4] >> (8 * (topByte % 4))) & 0x80);
    const size_t extra = signByte ? 1 : 0;
    out.assign(static_cast<size_t>(bytes) + extra, 0);
    for (size_t i = 0; i < static_cast<size_t>(bytes); ++i) {
        out[extra + topByte - i] = static_cast<uint8_t>(mWords[i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

int BigInteger::bitLength() const {
    if (mLength == 0) {
        return 0;
    }
    return (mLength - 1) * 32 + (32 - __builtin_clz(mWords[mLength - 1]));
}

bool BigInteger::testBit(int index) const {
    if (index < 0 || index / 32 >= mLength) {
        return false;
    }
    return (mWords[index / 32] >> (index % 32)) & 1;
}

void BigInteger::setBit(int index) {
    if (index < 0 || index / 32 >= mLength) {
        return;
    }
    mWords[index / 32] |= 1u << (index % 32);
}

int BigInteger::compareMagnitude(const BigInteger& a, const BigInteger& b) {
    if (a.mLength != b.mLength) {
        return a.mLength > b.mLength ? 1 : -1;
    }
    for (int i = a.mLength - 1; i >= 0; --i) {
        if (a.mWords[i] != b.mWords[i]) {
            return a.mWords[i] > b.mWords[i] ? 1 : -1;
        }
    }
    return 0;
}

int BigInteger::compare(const BigInteger& a, const BigInteger& b) {
    const bool aNegative = a.mNegative && a.mLength > 0;
    const bool bNegative = b.mNegative && b.mLength > 0;
    if (aNegative != bNegative) {
        return aNegative ? -1 : 1;
    }
    const int magnitude = compareMagnitude(a, b);
    return aNegative ? -magnitude : magnitude;
}

void BigInteger::addMagnitudes(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    const BigInteger& longer = a.mLength >= b.mLength ? a : b;
    const BigInteger& shorter = a.mLength >= b.mLength ? b : a;
    const int n = longer.mLength;
    const int common = shorter.mLength;
    r.grow(n + 1, true);
    const u32* lw = longer.mWords;
    const u32* sw = shorter.mWords;
    u32* rw = r.mWords;
    u64 carry = 0;
    int i = 0;
    for (; i < common; ++i) {
        carry += static_cast<u64>(lw[i]) + sw[i];
        rw[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    for (; i < n; ++i) {
        carry += lw[i];
        rw[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    rw[n] = static_cast<u32>(carry);
    r.mLength = static_cast<uint16_t>(n + 1);
    r.trim();
}

void BigInteger::subMagnitudes(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    const int al = a.mLength;
    const int bl = b.mLength;
    r.grow(al, true);
    const u32* aw = a.mWords;
    const u32* bw = b.mWords;
    u32* rw = r.mWords;
    u64 borrow = 0;
    int i = 0;
    for (; i < bl; ++i) {
        const u64 t = static_cast<u64>(aw[i]) - bw[i] - borrow;
        rw[i] = static_cast<u32>(t);
        borrow = t >> 63;
    }
    for (; i < al; ++i) {
        const u64 t = static_cast<u64>(aw[i]) - borrow;
        rw[i] = static_cast<u32>(t);
        borrow = t >> 63;
    }
    r.mLength = static_cast<uint16_t>(al);
    r.trim();
}

void BigInteger::addSigned(BigInteger& r, const BigInteger& a, const BigInteger& b,
                           bool bNegative) {
    if (a.isZero()) {
        r = b;
        r.mNegative = bNegative && !b.isZero();
        return;
    }
    if (b.isZero()) {
        r = a;
        return;
    }
    const bool aNegative = a.mNegative;
    if (aNegative == bNegative) {
        addMagnitudes(r, a, b);
        r.mNegative = aNegative;
    } else {
        const int order = compareMagnitude(a, b);
        if (order == 0) {
            r.setZero();
        } else if (order > 0) {
            subMagnitudes(r, a, b);
            r.mNegative = aNegative;
        } else {
            subMagnitudes(r, b, a);
            r.mNegative = bNegative;
        }
    }
    if (r.mLength == 0) {
        r.mNegative = false;
    }
}

void BigInteger::add(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    addSigned(r, a, b, b.mNegative);
}

void BigInteger::sub(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    addSigned(r, a, b, !b.mNegative);
}

void BigInteger::shiftLeft(BigInteger& r, const BigInteger& a, int bits) {
    if (bits < 0) {
        shiftRight(r, a, -bits);
        return;
    }
    if (a.isZero()) {
        r.setZero();
        return;
    }
    const int n = a.mLength;
    const int wordShift = bits / 32;
    const int bitShift = bits % 32;
    const int length = n + wordShift + 1;
    r.grow(length, true);
    const u32* aw = a.mWords;
    u32* rw = r.mWords;
    if (bitShift == 0) {
        for (int i = n - 1; i >= 0; --i) {
            rw[i + wordShift] = aw[i];
        }
        rw[n + wordShift] = 0;
    } else {
        rw[n + wordShift] = aw[n - 1] >> (32 - bitShift);
        for (int i = n - 1; i >= 1; --i) {
            rw[i + wordShift] = (aw[i] << bitShift) | (aw[i - 1] >> (32 - bitShift));
        }
        rw[wordShift] = aw[0] << bitShift;
    }
    std::memset(rw, 0, sizeof(u32) * static_cast<size_t>(wordShift));
    r.mLength = static_cast<uint16_t>(length);
    r.mNegative = a.mNegative;
    r.trim();
}

void BigInteger::shiftRight(BigInteger& r, const BigInteger& a, int bits) {
    if (bits < 0) {
        shiftLeft(r, a, -bits);
        return;
    }
    const int n = a.mLength;
    const int wordShift = bits / 32;
    const int bitShift = bits % 32;
    if (wordShift >= n) {
        r.setZero();
        return;
    }
    const int length = n - wordShift;
    r.grow(length, true);
    const u32* aw = a.mWords;
    u32* rw = r.mWords;
    const u32* from = aw + wordShift;
    if (bitShift == 0) {
        std::memmove(rw, from, sizeof(u32) * static_cast<size_t>(length));
    } else {
        for (int i = 0; i < length - 1; ++i) {
            rw[i] = (from[i] >> bitShift) | (from[i + 1] << (32 - bitShift));
        }
        rw[length - 1] = from[length - 1] >> bitShift;
    }
    r.mLength = static_cast<uint16_t>(length);
    r.mNegative = a.mNegative;
    r.trim();
}

void BigInteger::mul(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    if (&r == &a || &r == &b) {
        throw ArithmeticException(kAliasMessage);
    }
    if (a.isZero() || b.isZero()) {
        r.setZero();
        return;
    }
    const int length = a.mLength + b.mLength;
    r.grow(length, false);
    schoolbookMultiply(r.mWords, a.mWords, a.mLength, b.mWords, b.mLength);
    r.mLength = static_cast<uint16_t>(length);
    r.mNegative = a.mNegative != b.mNegative;
    r.trim();
}

void BigInteger::fastMul(BigInteger& r, const BigInteger& a, const BigInteger& b,
                         uint32_t* workspace, size_t workspaceWords) {
    if (&r == &a || &r == &b) {
        throw ArithmeticException(kAliasMessage);
    }
    if (a.isZero() || b.isZero()) {
        r.setZero();
        return;
    }
    const BigInteger* longer = &a;
    const BigInteger* shorter = &b;
    if (shorter->mLength > longer->mLength) {
        std::swap(longer, shorter);
    }
    const int n = longer->mLength;
    r.grow(2 * n, false);
    std::unique_ptr<u32[]> ownWorkspace;
    if (workspace == nullptr || workspaceWords < static_cast<size_t>(3 * n)) {
        ownWorkspace.reset(new u32[static_cast<size_t>(3 * n)]);
        workspace = ownWorkspace.get();
    }
    if (&a == &b) {
        karatsubaSquare(r.mWords, workspace, a.mWords, n);
    } else {
        karatsuba(r.mWords, workspace, longer->mWords, shorter->mWords, n, shorter->mLength);
    }
    r.mLength = static_cast<uint16_t>(a.mLength + b.mLength);
    r.mNegative = a.mNegative != b.mNegative;
    r.trim();
}

void BigInteger::mod(BigInteger& r, const BigInteger& a, const BigInteger& m) {
    if (&r == &m) {
        throw ArithmeticException("Result must not be the same object as m");
    }
    // There is no remainder modulo zero; the value is left as it is.
    if (m.isZero()) {
        r = a;
        return;
    }
    const bool negative = a.mNegative;
    const int shift = a.bitLength() - m.bitLength();
    r = a;
    if (compareMagnitude(a, m) < 0) {
        if (negative) {
            subMagnitudes(r, m, r);
            r.mNegative = false;
        }
        return;
    }
    r.mNegative = false;
    // t = m << shift, halved after each step: step i compares with m << (shift - i).
    for (int i = 0; i <= shift; ++i) {
        const int tShift = shift - i;
        if (compareWithShifted(r.mWords, r.mLength, m.mWords, m.mLength, tShift) >= 0) {
            subtractShifted(r.mWords, r.mLength, m.mWords, m.mLength, tShift);
            r.trim();
        }
    }
    if (negative && !r.isZero()) {
        subMagnitudes(r, m, r);
        r.mNegative = false;
    }
}

void BigInteger::div(BigInteger* q, BigInteger* r, const BigInteger& a, const BigInteger& b) {
    if (b.isZero()) {
        throw ArithmeticException("div: Divide by zero");
    }
    if (compare(a, b) < 0) {
        if (r != nullptr) {
            *r = a;
        }
        if (q != nullptr) {
            q->setZero();
        }
        return;
    }
    // Shift-and-subtract on magnitudes, one quotient bit per step. The results are
    // built in the caller's objects when they are not operands (their storage is then
    // reused from call to call), else in locals.
    BigInteger localQuotient;
    BigInteger localRemainder;
    const bool quotientInPlace = q != nullptr && q != &a && q != &b && q != r;
    const bool remainderInPlace = r != nullptr && r != &a && r != &b;
    BigInteger& quotient = quotientInPlace ? *q : localQuotient;
    BigInteger& remainder = remainderInPlace ? *r : localRemainder;
    const bool negativeQuotient = a.mNegative != b.mNegative;
    const bool negativeRemainder = a.mNegative;
    const int shift = a.bitLength() - b.bitLength();
    remainder = a;
    remainder.mNegative = false;
    quotient.setZero();
    if (shift >= 0) {
        const int words = shift / 32 + 1;
        quotient.grow(words, false);
        std::memset(quotient.mWords, 0, sizeof(u32) * static_cast<size_t>(words));
        quotient.mLength = static_cast<uint16_t>(words);
        // t = b << shift, halved after each step: step i compares with b << (shift - i)
        // and gives quotient bit shift - i.
        for (int i = 0; i <= shift; ++i) {
            const int bit = shift - i;
            if (compareWithShifted(remainder.mWords, remainder.mLength, b.mWords, b.mLength, bit) >=
                0) {
                quotient.mWords[bit / 32] |= 1u << (bit % 32);
                subtractShifted(remainder.mWords, remainder.mLength, b.mWords, b.mLength, bit);
                remainder.trim();
            }
        }
        quotient.trim();
    }
    remainder.mNegative = negativeRemainder;
    remainder.trim();
    quotient.mNegative = negativeQuotient && !quotient.isZero();
    if (q != nullptr && !quotientInPlace) {
        q->swap(quotient);
    }
    if (r != nullptr && !remainderInPlace) {
        r->swap(remainder);
    }
}

int BigInteger::recip(BigInteger& r, const BigInteger& m) {
    const int bits = m.bitLength();
    BigInteger power;
    shiftLeft(power, ONE, 2 * bits);
    div(&r, nullptr, power, m);
    return bits + 1;
}

struct BigInteger::BarrettScratch {
    BigInteger product;
    BigInteger estimate;
    BigInteger scaled;
    // Whether (reciprocal, k) is exactly m's and every product reduced is below 2^(2k-2):
    // then t - u is known to lie in [0, 4m), and only its low words are computed.
    bool exactReciprocal = false;
};

bool BigInteger::isReciprocalOf(const BigInteger& reciprocal, int k, const BigInteger& m,
                                BarrettScratch& scratch, uint32_t* workspace,
                                size_t workspaceWords) {
    if (m.mNegative || m.isZero() || reciprocal.mNegative || k != m.bitLength() + 1) {
        return false;
    }
    // reciprocal = floor(2^(2b) / m) exactly when 0 <= 2^(2b) - reciprocal * m < m. The
    // step's temporaries and workspace serve, so that the check allocates nothing of its own.
    BigInteger& product = scratch.product;
    BigInteger& power = scratch.estimate;
    if (reciprocal.isZero()) {
        product.setZero();
    } else {
        fastMul(product, reciprocal, m, workspace, workspaceWords);
    }
    shiftLeft(power, ONE, 2 * (k - 1));
    sub(power, power, product);
    return !power.mNegative && compare(power, m) < 0;
}

bool BigInteger::lowDifference(BigInteger& r, const BigInteger& product, const BigInteger& quotient,
                               const BigInteger& m, uint32_t* workspace) {
    // r = t - q m, known to lie in [0, 4m), from the low n words L of q m: with t = T 2^(32n)
    // + t_low and q m = H 2^(32n) + L, r = (T - H) 2^(32n) + (t_low - L), so T - H is 0 to 4
    // (t_low - L lies within one 2^(32n) of zero, and 4m < 4 * 2^(32n)). It is found
    // modulo 2^32 - 1, where 2^(32n) is 1 and q m is the product of the residues:
    // T - H = T - q m + L.
    const int n = m.mLength;
    u32* q = workspace;
    u32* low = workspace + n;
    u32* scratch = workspace + 2 * n;
    std::memcpy(q, quotient.mWords, sizeof(u32) * quotient.mLength);
    std::memset(q + quotient.mLength, 0, sizeof(u32) * static_cast<size_t>(n - quotient.mLength));
    if (!lowProductAtFixedSize(low, scratch, q, m.mWords, n)) {
        return false;
    }
    constexpr u64 kModulus = 0xFFFFFFFFu;
    const int topWords = std::max(product.mLength - n, 0);
    const u64 top = residue(product.mWords + n, topWords);
    u64 qm = residue(q, n) * residue(m.mWords, n);
    qm = (qm & kModulus) + (qm >> 32);
    qm = (qm & kModulus) + (qm >> 32);
    qm %= kModulus;
    const u64 difference = (top + kModulus - qm + residue(low, n)) % kModulus;
    if (difference > 4) {
        return false; // not a difference in [0, 4m): take the whole product
    }
    r.grow(n + 1, false);
    // t's low words, zero-extended to n (the words beyond its length are not its own).
    const u32* t = product.mWords;
    if (product.mLength < n) {
        std::memcpy(q, product.mWords, sizeof(u32) * product.mLength);
        std::memset(q + product.mLength, 0, sizeof(u32) * static_cast<size_t>(n - product.mLength));
        t = q;
    }
    unsigned char borrow = 0;
    int i = 0;
    if constexpr (kWordPairs) {
        for (; i + 1 < n; i += 2) {
            storePair(r.mWords + i, subBorrow(loadPair(t + i), loadPair(low + i), borrow));
        }
    }
    for (; i < n; ++i) {
        const u64 word = static_cast<u64>(t[i]) - low[i] - borrow;
        r.mWords[i] = static_cast<u32>(word);
        borrow = static_cast<unsigned char>(word >> 63);
    }
    r.mWords[n] = static_cast<u32>(difference - borrow);
    r.mLength = static_cast<uint16_t>(n + 1);
    r.mNegative = false;
    r.trim();
    return true;
}

void BigInteger::modMulRecip(BigInteger& r, const BigInteger& a, const BigInteger& b,
                             const BigInteger& m, const BigInteger& reciprocal, int k,
                             uint32_t* workspace, size_t workspaceWords) {
    BarrettScratch scratch;
    modMulRecip(r, a, b, m, reciprocal, k, workspace, workspaceWords, scratch);
}

void BigInteger::modMulRecip(BigInteger& r, const BigInteger& a, const BigInteger& b,
                             const BigInteger& m, const BigInteger& reciprocal, int k,
                             uint32_t* workspace, size_t workspaceWords, BarrettScratch& scratch) {
    BigInteger& product = scratch.product;
    BigInteger& estimate = scratch.estimate;
    BigInteger& scaled = scratch.scaled;
    fastMul(product, a, b, workspace, workspaceWords);
    shiftRight(estimate, product, k - 1);
    fastMul(scaled, estimate, reciprocal, workspace, workspaceWords);
    shiftRight(scaled, scaled, k - 1);
    const int n = m.mLength;
    if (scratch.exactReciprocal && n >= 16 && workspace != nullptr &&
        workspaceWords >= 4 * static_cast<size_t>(n) && scaled.mLength <= n &&
        lowDifference(r, product, scaled, m, workspace)) {
        // done from the low words of u * m
    } else if (scratch.exactReciprocal) {
        fastMul(estimate, scaled, m, workspace, workspaceWords);
        // 0 <= t - u < 4m < 2^(32 (n + 1)) for m of n words: the difference of the low
        // n + 1 words, modulo 2^(32 (n + 1)), is the whole difference.
        const int words = m.mLength + 1;
        r.grow(words, false);
        u64 borrow = 0;
        for (int i = 0; i < words; ++i) {
            const u64 t = static_cast<u64>(product.word(i)) - estimate.word(i) - borrow;
            r.mWords[i] = static_cast<u32>(t);
            borrow = t >> 63;
        }
        r.mLength = static_cast<uint16_t>(words);
        r.mNegative = false;
        r.trim();
    } else {
        fastMul(estimate, scaled, m, workspace, workspaceWords);
        sub(r, product, estimate);
    }
    // The estimate of the quotient is at most a few units low, never high; a reciprocal
    // that does not belong to m shows as a negative difference (a reciprocal of a
    // smaller modulus overestimates) or as a remainder that three corrections cannot
    // bring below m.
    if (r.isNegative()) {
        throw ArithmeticException("modMulRecip");
    }
    for (int corrections = 0; compare(r, m) >= 0; ++corrections) {
        if (corrections == 3) {
            throw ArithmeticException("modMulRecip");
        }
        sub(r, r, m);
    }
}

void BigInteger::modExp(BigInteger& r, const BigInteger& base, const BigInteger& exp,
                        const BigInteger& m, const BigInteger& reciprocal, int k) {
    BigInteger square;
    mod(square, base, m);
    BigInteger result = exp.testBit(0) ? square : ONE;
    const size_t workspaceWords = 6 * static_cast<size_t>(std::max<int>(m.mLength, 1));
    std::unique_ptr<u32[]> workspace(new u32[workspaceWords]);
    BarrettScratch scratch;
    // Every product here is of two values below m (or of 1 and one), so below 2^(2k-2).
    scratch.exactReciprocal =
        isReciprocalOf(reciprocal, k, m, scratch, workspace.get(), workspaceWords);
    const int bits = exp.bitLength();
    for (int i = 1; i < bits; ++i) {
        modMulRecip(square, square, square, m, reciprocal, k, workspace.get(), workspaceWords,
                    scratch);
        if (exp.testBit(i)) {
            modMulRecip(result, result, square, m, reciprocal, k, workspace.get(), workspaceWords,
                        scratch);
        }
    }
    workspace.reset();
    if (exp.mNegative) {
        inverseModN(result, result, m);
    }
    r.swap(result);
}

void BigInteger::powerTable(std::vector<BigInteger>& powers, const BigInteger& base,
                            const BigInteger& m, const BigInteger& reciprocal, int k,
                            int exponentBits) {
    const int count = std::max(1, (exponentBits + kPowerDigitBits - 1) / kPowerDigitBits);
    powers.clear();
    powers.resize(static_cast<size_t>(count));
    mod(powers[0], base, m);
    const size_t workspaceWords = 6 * static_cast<size_t>(std::max<int>(m.mLength, 1));
    std::unique_ptr<u32[]> workspace(new u32[workspaceWords]);
    BarrettScratch scratch;
    for (size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1];
        for (int s = 0; s < kPowerDigitBits; ++s) {
            modMulRecip(powers[i], powers[i], powers[i], m, reciprocal, k, workspace.get(),
                        workspaceWords, scratch);
        }
    }
}

void BigInteger::modExpTable(BigInteger& r, const std::vector<BigInteger>& powers,
                             const BigInteger& exp, const BigInteger& m,
                             const BigInteger& reciprocal, int k) {
    const int digits = static_cast<int>(powers.size());
    if (exp.mNegative || exp.bitLength() > digits * kPowerDigitBits) {
        throw ArithmeticException("modExpTable");
    }
    auto digit = [&exp](int i) {
        const int bit = i * kPowerDigitBits; // digits never straddle a word
        return static_cast<int>((exp.word(bit / 32) >> (bit % 32)) & ((1u << kPowerDigitBits) - 1));
    };
    const size_t workspaceWords = 6 * static_cast<size_t>(std::max<int>(m.mLength, 1));
    std::unique_ptr<u32[]> workspace(new u32[workspaceWords]);
    BarrettScratch scratch;
    // result = product over d of (product of the powers whose digit is at least d): each
    // power is then taken as often as its digit says.
    BigInteger result;
    BigInteger partial;
    bool resultIsOne = true;
    bool partialIsOne = true;
    for (int d = (1 << kPowerDigitBits) - 1; d >= 1; --d) {
        for (int i = 0; i < digits; ++i) {
            if (digit(i) != d) {
                continue;
            }
            if (partialIsOne) {
                partial = powers[static_cast<size_t>(i)];
                partialIsOne = false;
            } else {
                modMulRecip(partial, partial, powers[static_cast<size_t>(i)], m, reciprocal, k,
                            workspace.get(), workspaceWords, scratch);
            }
        }
        if (partialIsOne) {
            continue;
        }
        if (resultIsOne) {
            result = partial;
            resultIsOne = false;
        } else {
            modMulRecip(result, result, partial, m, reciprocal, k, workspace.get(), workspaceWords,
                        scratch);
        }
    }
    if (resultIsOne) {
        result = ONE;
    }
    r.swap(result);
}

void BigInteger::gcd(BigInteger& r, const BigInteger& a, const BigInteger& b) {
    // Stein's binary method. Runs of halvings are taken in one shift each: the other
    // value is odd meanwhile, so the result is the same as halving bit by bit.
    BigInteger u(a);
    BigInteger v(b);
    u.mNegative = false;
    v.mNegative = false;
    if (compareMagnitude(u, v) < 0) {
        u.swap(v);
    }
    int commonTwos = 0;
    auto trailingZeros = [](const BigInteger& x) {
        int count = 0;
        int i = 0;
        while (x.mWords[i] == 0) {
            count += 32;
            ++i;
        }
        return count + __builtin_ctz(x.mWords[i]);
    };
    while (!v.isZero()) {
        const bool uEven = !u.testBit(0);
        const bool vEven = !v.testBit(0);
        if (uEven && vEven) {
            const int both = std::min(trailingZeros(u), trailingZeros(v));
            shiftRight(u, u, both);
            shiftRight(v, v, both);
            commonTwos += both;
        } else if (uEven) {
            shiftRight(u, u, trailingZeros(u));
        } else if (vEven) {
            shiftRight(v, v, trailingZeros(v));
        } else {
            subMagnitudes(u, u, v);
            shiftRight(u, u, 1);
        }
        if (compareMagnitude(u, v) < 0) {
            u.swap(v);
        }
    }
    shiftLeft(r, u, commonTwos);
}

void BigInteger::inverseModN(BigInteger& r, const BigInteger& a, const BigInteger& m) {
    if (a.mNegative || m.mNegative) {
        throw ArithmeticException("inverseModN");
    }
    // Extended Euclid on (m, a), carrying only the coefficient of a.
    BigInteger r0(m);
    BigInteger r1(a);
    BigInteger t0;
    BigInteger t1(1);
    BigInteger quotient;
    BigInteger remainder;
    BigInteger product;
    while (!r1.isZero()) {
        div(&quotient, &remainder, r0, r1);
        r0.swap(r1);
        r1.swap(remainder);
        mul(product, quotient, t1);
        sub(product, t0, product);
        t0.swap(t1);
        t1.swap(product);
    }
    if (t0.mNegative) {
        add(t0, t0, m);
    }
    r.swap(t0);
}

BigInteger BigInteger::add(const BigInteger& b) const {
    BigInteger r;
    add(r, *this, b);
    return r;
}

BigInteger BigInteger::sub(const BigInteger& b) const {
    BigInteger r;
    sub(r, *this, b);
    return r;
}

BigInteger BigInteger::mod(const BigInteger& m) const {
    BigInteger r;
    mod(r, *this, m);
    return r;
}

BigInteger BigInteger::gcd(const BigInteger& b) const {
    BigInteger r;
    if (compare(*this, b) >= 0) {
        gcd(r, *this, b);
    } else {
        gcd(r, b, *this);
    }
    return r;
}

BigInteger BigInteger::modExp(const BigInteger& exp, const BigInteger& m,
                              const BigInteger& reciprocal, int k) const {
    BigInteger r;
    modExp(r, *this, exp, m, reciprocal, k);
    return r;
}

BigInteger BigInteger::modMulRecip(const BigInteger& b, const BigInteger& m,
                                   const BigInteger& reciprocal, int k) const {
    BigInteger r;
    modMulRecip(r, *this, b, m, reciprocal, k);
    return r;
}

BigInteger BigInteger::inverseModN(const BigInteger& m) const {
    BigInteger r;
    inverseModN(r, *this, m);
    return r;
}

BigInteger BigInteger::recip(int& k) const {
    BigInteger r;
    k = recip(r, *this);
    return r;
}

} // namespace VYKAPI
