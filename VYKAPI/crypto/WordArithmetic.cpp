#include "VYKAPI/crypto/WordArithmetic.h"

#include "VYKAPI/crypto/BigInteger.h"
#include "VYKAPI/crypto/VectorProducts.h"

#include <algorithm>

namespace VYKAPI::words {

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
// The base case of the Karatsuba recursion: the same product as schoolbookMultiply,
// summed column by column in a 128-bit accumulator. The products of one column do not
// wait for each other's carries, which makes this the faster form on 64-bit machines.
static void columnMultiply(u32* r, const u32* a, int an, const u32* b, int bn) {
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
static void columnSquare(u32* r, const u32* a, int n) {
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

template <int N> static void columnMultiplyFixed(u32* r, const u32* a, const u32* b) {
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
template <int N> static void columnSquareFixed(u32* r, const u32* a) {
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
static void addInto(u32* r, int rn, const u32* x, int xn) {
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
static void addMultipleInto(u32* r, int rn, const u32* x, int xn, u32 w) {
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
static bool absoluteHalfDifference(u32* out, const u32* x, int xLen, int h) {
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
template <int H> static bool halfDifferenceFixed(u32* out, const u32* x) {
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
template <int N, bool Subtract> static void addMiddleFixed(u32* r, const u32* ws) {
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
template <int N> static void karatsubaFixed(u32* r, u32* ws, const u32* a, const u32* b) {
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
template <int N> static void karatsubaSquareFixed(u32* r, u32* ws, const u32* a) {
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
static bool karatsubaAtFixedSize(u32* r, u32* ws, const u32* a, const u32* b, int n) {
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

static bool karatsubaSquareAtFixedSize(u32* r, u32* ws, const u32* a, int n) {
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
template <int N> static void lowProductFixed(u32* r, u32* ws, const u32* a, const u32* b) {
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

} // namespace VYKAPI::words
