// Counts the heap allocations of modular exponentiation: the workspace and the
// temporaries are set up once per call, so the count must not grow with the number of
// steps. This program replaces the global allocation functions, which is why it is a
// test program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "VYKAPI/crypto/BigInteger.h"
#include "tests/crypto/GmpOracle.h"

namespace {

std::atomic<long> gAllocations{0};

} // namespace

// The replacements hand out and take back malloc blocks. GCC, seeing free() called
// inside an operator delete after inlining, takes it for a mismatched pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using oracle::Mpz;
using VYKAPI::BigInteger;

BigInteger FromMpz(mpz_srcptr value) {
    const oracle::Bytes bytes = oracle::ToBytes(value);
    return BigInteger(bytes.data(), bytes.size());
}

long AllocationsOfModExp(const BigInteger& base, const BigInteger& exp, const BigInteger& m,
                         const BigInteger& reciprocal, int k, BigInteger& result) {
    const long before = gAllocations.load();
    BigInteger::modExp(result, base, exp, m, reciprocal, k);
    return gAllocations.load() - before;
}

TEST(BigIntegerAllocation, ModExpAllocatesTheSameForEveryExponentLength) {
    oracle::Random random(19);
    for (const unsigned long bits : {512ul, 1024ul, 2048ul, 3072ul, 4096ul}) {
        Mpz m, base, shortExp, longExp, expected;
        random.Bits(m, bits);
        mpz_setbit(m, bits - 1);
        mpz_setbit(m, 0);
        random.Below(base, m);
        random.Bits(shortExp, 8);
        mpz_setbit(shortExp, 7);
        random.Bits(longExp, bits - 1);
        mpz_setbit(longExp, bits - 2);
        const BigInteger modulus = FromMpz(m);
        int k = 0;
        const BigInteger reciprocal = modulus.recip(k);
        const BigInteger x = FromMpz(base);
        BigInteger result;
        // Both results land in a fresh object, so both calls start alike.
        BigInteger shortResult;
        const long shortCount =
            AllocationsOfModExp(x, FromMpz(shortExp), modulus, reciprocal, k, shortResult);
        const BigInteger exponent = FromMpz(longExp);
        const long longCount = AllocationsOfModExp(x, exponent, modulus, reciprocal, k, result);
        EXPECT_EQ(longCount, shortCount) << bits << "-bit modulus: 8 steps against " << bits - 1;
        // A handful: the workspace, the Barrett temporaries and the running values.
        EXPECT_LE(longCount, 12) << bits << "-bit modulus";
        mpz_powm(expected, base, longExp, m);
        EXPECT_TRUE(result == FromMpz(expected)) << bits << "-bit modulus";
    }
}

} // namespace
