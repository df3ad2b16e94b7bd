#pragma once

// Word-array arithmetic under BigInteger: products (schoolbook, column and Karatsuba
// forms), the low half of a product, residues and the shifted compare and subtract of
// division. Operands are little-endian arrays of 32-bit words.

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace VYKAPI::words {

using u32 = uint32_t;
using u64 = uint64_t;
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

// r[0 .. an + bn) = a[0 .. an) * b[0 .. bn); r overlaps neither operand.
void schoolbookMultiply(u32* r, const u32* a, int an, const u32* b, int bn);
// r[0 .. 2n) = a[0 .. n) * b[0 .. n), where b's words at and above bLen are zero and
// never read. ws holds at least 2n words of scratch. r overlaps neither operand.
void karatsuba(u32* r, u32* ws, const u32* a, const u32* b, int n, int bLen);
// r[0 .. 2n) = a[0 .. n)^2, with the same scratch as karatsuba.
void karatsubaSquare(u32* r, u32* ws, const u32* a, int n);
// The low n words of a[0 .. n) * b[0 .. n) when n is one of the constant Karatsuba
// sizes; false (and nothing written) otherwise.
bool lowProductAtFixedSize(u32* r, u32* ws, const u32* a, const u32* b, int n);
// x mod (2^32 - 1) of x[0 .. n).
u64 residue(const u32* x, int n);
// Compares r[0 .. rLen) with x[0 .. xLen) << shift (x's top word non-zero): -1, 0 or 1.
int compareWithShifted(const u32* r, int rLen, const u32* x, int xLen, int shift);
// r[0 .. rLen) -= x[0 .. xLen) << shift, for r at least as large.
void subtractShifted(u32* r, int rLen, const u32* x, int xLen, int shift);

} // namespace VYKAPI::words
