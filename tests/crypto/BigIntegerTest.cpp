/*
 * Checks BigInteger and the VectorProducts base products against GMP, on random operands and on
 * hand-picked edge values. An operand is mostly drawn as an Mpz, converted with FromMpz, computed
 * on by both libraries, and the result goes back through ToMpz inside Same, which compares the
 * two. The conversions rest on BigInteger's own byte forms, so a fault there can surface in an
 * arithmetic test as well as in the byte tests. The modular tests first call recip for the
 * reciprocal and k, then hand both to the Barrett calls. The kind of vector product is shared
 * state, which a scoped object switches and puts back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VYKAPI/crypto/BigInteger.h"
#include "VYKAPI/crypto/VectorProducts.h"
#include "tests/crypto/GmpOracle.h"

using oracle::Mpz;
using VYKAPI::ArithmeticException;
using VYKAPI::BigInteger;
using VYKAPI::ByteString;
using VYKAPI::VectorProducts;

namespace {

// The byte form carries only the magnitude, so the sign is put back by computing 0 - result. That
// subtraction writes into its own second operand, which BigInteger::sub must allow; the in-place
// checks in the add and sub test cover the same case.
BigInteger FromMpz(mpz_srcptr value) {
    oracle::Bytes bytes = oracle::ToBytes(value);
    BigInteger result(bytes.data(), bytes.size());
    if (mpz_sgn(value) < 0) {
        BigInteger::sub(result, BigInteger::ZERO, result);
    }
    return result;
}

// toBytes writes a magnitude, so the sign travels separately through isNegative. Negating a GMP
// zero leaves plain zero, which means a BigInteger zero that wrongly carries a sign is lost in
// this conversion; Same looks for it on its own.
void ToMpz(mpz_ptr out, const BigInteger& value) {
    ByteString bytes;
    value.toBytes(bytes);
    oracle::FromBytes(out, bytes.data(), bytes.size());
    if (value.isNegative()) {
        mpz_neg(out, out);
    }
}

// With a null buffer GMP allocates the text itself, by default with malloc, so it is copied into
// the string first and then given back with free.
std::string Hex(mpz_srcptr value) {
    char* text = mpz_get_str(nullptr, 16, value);
    std::string result(text);
    free(text);
    return result;
}

::testing::AssertionResult Same(const BigInteger& actual, mpz_srcptr expected) {
    // Compares in GMP's form, so a mismatch can be printed as two hexadecimal numbers. It returns
    // an AssertionResult rather than a bool so that this text reaches the failure message of the
    // calling ASSERT_TRUE.
    Mpz converted;
    ToMpz(converted, actual);
    if (mpz_cmp(converted, expected) != 0) {
        return ::testing::AssertionFailure()
               << "got " << Hex(converted) << " expected " << Hex(expected);
    }
    // GMP has no negative zero, so the comparison above accepts one. A signed zero would still
    // mislead later calls that ask isNegative, hence the separate check.
    if (mpz_sgn(expected) == 0 && actual.isNegative()) {
        return ::testing::AssertionFailure() << "zero carries a sign";
    }
    return ::testing::AssertionSuccess();
}

// Word counts that exercise the inline storage, the Karatsuba threshold (16/17),
// odd splits (33, 65) and long operands.
const int kWordCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127};

// An operand of exactly `words` words; every other one has long runs of zero and one
// bits, which is where carries and borrows go wrong.
void RandomOperand(oracle::Random& random, mpz_ptr out, int words, bool runs) {
    // Zero words must leave early: the length formula below would compute words - 1 as -1, which
    // becomes a huge unsigned bit count.
    if (words == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    // Picks a length whose top word is in use by 1 to 32 bits. For 3 words that is 65 to 96 bits,
    // so the operand occupies exactly 3 words, with a top word that can be nearly empty or full.
    const unsigned long bits = 32ul * (words - 1) + 1 + random.Word() % 32;
    if (runs) {
        // A GMP generator is made for this one operand and seeded from the shared one, so the
        // whole sequence still follows from the seed given to the test.
        gmp_randstate_t state;
        gmp_randinit_mt(state);
        gmp_randseed_ui(state, random.Word());
        mpz_rrandomb(out, state, bits);
        gmp_randclear(state);
    } else {
        random.Bits(out, bits);
    }
    // Fixes the length at exactly `bits`, whatever the draw left in the top bit. Without it an
    // operand could fall short of the word count the caller asked for and miss the threshold it
    // was meant to hit. It also makes any operand of one or more words non-zero.
    mpz_setbit(out, bits - 1);
}

// The table includes 0, so a caller may get a zero operand. Callers that can't use one either add
// 1 to the pick or draw again.
int PickWords(oracle::Random& random) {
    return kWordCounts[random.Word() % (sizeof(kWordCounts) / sizeof(kWordCounts[0]))];
}

// Runs the enclosed checks with the given kind of vector base product (or the scalar
// loop), and restores the previous kind.
class VectorProductsKind {
public:
    // VectorProducts::use switches the kind and returns the one it replaces, which is kept for the
    // destructor. The object needs a name in the caller: an unnamed temporary would restore the
    // old kind at the end of its own statement, before any check ran.
    explicit VectorProductsKind(VectorProducts::Kind kind) : mPrevious(VectorProducts::use(kind)) {}
    ~VectorProductsKind() { VectorProducts::use(mPrevious); }
    // A copy would restore the kind a second time, at the end of a different scope, and could undo
    // a switch made in between.
    VectorProductsKind(const VectorProductsKind&) = delete;
    VectorProductsKind& operator=(const VectorProductsKind&) = delete;

private:
    VectorProducts::Kind mPrevious;
};

// Every kind of base product this processor runs, the scalar loop first.
std::vector<VectorProducts::Kind> AvailableKinds() {
    std::vector<VectorProducts::Kind> kinds;
    for (auto kind : {VectorProducts::Kind::None, VectorProducts::Kind::Avx2,
                      VectorProducts::Kind::Avx512, VectorProducts::Kind::Avx512Ifma}) {
        // Relies on the enumerators being ordered from None upwards, and on a processor that runs
        // the widest kind also running the ones below it. A new kind has to be placed in the enum
        // with that in mind, and added to the list above.
        if (kind <= VectorProducts::widest()) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

// GMP's comparisons promise only the sign of their result, not its size, while BigInteger's give
// -1, 0 or 1. Reducing GMP's value to those three makes the two comparable with EXPECT_EQ.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

TEST(BigIntegerBytes, EdgeCasesOfTheByteForms) {
    struct Case {
        ByteString input;
        ByteString expectedBytes;
        int expectedCount;
    };
    // The output is the shortest form, with one zero byte in front when the top bit would
    // otherwise be set. The returned count leaves that byte out: 0x80 is written as 00 80 but
    // counts 1. Leading zeros of the input vanish, so 00 00 01 comes back as 01. Empty input is
    // zero, which is written as a single 00 and counts 0.
    const Case cases[] = {
        {{}, {0x00}, 0},
        {{0x00, 0x00, 0x01}, {0x01}, 1},
        {{0x7F}, {0x7F}, 1},
        {{0x80}, {0x00, 0x80}, 1},
        {{0x00, 0xFF, 0x00}, {0x00, 0xFF, 0x00}, 2},
        {{0x01, 0x02, 0x03, 0x04, 0x05}, {0x01, 0x02, 0x03, 0x04, 0x05}, 5},
        {{0x80, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, 8},
    };
    for (const auto& c : cases) {
        BigInteger value(c.input);
        ByteString out;
        EXPECT_EQ(value.toBytes(out), c.expectedCount);
        EXPECT_EQ(out, c.expectedBytes);
        EXPECT_FALSE(value.isNegative());
    }
    // A negative value is written as its magnitude, with no sign byte.
    ByteString out;
    EXPECT_EQ(BigInteger(-0x80).toBytes(out), 1);
    EXPECT_EQ(out, ByteString({0x80}));
    EXPECT_EQ(BigInteger(-1).compare(BigInteger::ZERO), -1);
    EXPECT_TRUE(BigInteger(0) == BigInteger::ZERO);
    // The magnitude of INT32_MIN is 2^31, one more than an int32_t can hold, so negating it as a
    // signed int would overflow. Its single set bit is bit 31, hence a length of 32.
    EXPECT_EQ(BigInteger(INT32_MIN).bitLength(), 32);
}

TEST(BigIntegerBytes, RoundTripAndLengthsAgreeWithGmp) {
    oracle::Random random(1);
    for (int i = 0; i < 2000; ++i) {
        Mpz x;
        RandomOperand(random, x, PickWords(random), i % 2 == 0);
        const BigInteger value = FromMpz(x);
        ASSERT_TRUE(Same(value, x));
        // GMP reports one digit for zero, whereas BigInteger's bitLength is 0 there, so zero is
        // handled apart.
        const int bits = mpz_sgn(x) == 0 ? 0 : static_cast<int>(mpz_sizeinbase(x, 2));
        EXPECT_EQ(value.bitLength(), bits);
        EXPECT_EQ(value.byteLength(), (bits + 7) / 8);
        // Probes both sides of the first word boundary, the top bit, the first bit above it and
        // one far beyond. For zero, bits - 1 is -1, which the check below skips.
        for (int probe : {0, 1, 31, 32, bits - 1, bits, bits + 40}) {
            if (probe >= 0) {
                EXPECT_EQ(value.testBit(probe), mpz_tstbit(x, probe) != 0) << probe;
            }
        }
    }
}

// Bit 0 lies inside 0x10 and turns it into 0x11. Bit 40 lies past its only word, so setBit leaves
// the value alone instead of growing it. The same rule makes setBit(0) on zero do nothing, so a
// number can't be built up from zero with setBit.
TEST(BigIntegerBits, SetBitInsideOnlyAndTestBitBeyondLength) {
    BigInteger value(0x10);
    value.setBit(0);
    EXPECT_TRUE(value == BigInteger(0x11));
    value.setBit(40); // beyond the current length: no effect
    EXPECT_TRUE(value == BigInteger(0x11));
    EXPECT_FALSE(value.testBit(4000));
    BigInteger zero;
    zero.setBit(0);
    EXPECT_TRUE(zero.isZero());
}

TEST(BigIntegerArithmetic, AddSubCompareAndShiftsAgreeWithGmp) {
    oracle::Random random(2);
    for (int i = 0; i < 3000; ++i) {
        Mpz a, b, expected;
        RandomOperand(random, a, PickWords(random), i % 3 == 0);
        RandomOperand(random, b, PickWords(random), i % 3 == 1);
        // The signs are drawn independently, so like and unlike signs both come up, and add and
        // sub each have to handle sums and differences of magnitudes.
        if (random.Word() % 2) {
            mpz_neg(a, a);
        }
        if (random.Word() % 2) {
            mpz_neg(b, b);
        }
        const BigInteger x = FromMpz(a);
        const BigInteger y = FromMpz(b);
        BigInteger r;
        BigInteger::add(r, x, y);
        mpz_add(expected, a, b);
        ASSERT_TRUE(Same(r, expected)) << "add";
        BigInteger::sub(r, x, y);
        mpz_sub(expected, a, b);
        ASSERT_TRUE(Same(r, expected)) << "sub";
        EXPECT_EQ(BigInteger::compare(x, y), Sign(mpz_cmp(a, b)));
        EXPECT_EQ(BigInteger::compareMagnitude(x, y), Sign(mpz_cmpabs(a, b)));

        // The result may be an operand.
        BigInteger aliased = x;
        BigInteger::add(aliased, aliased, y);
        mpz_add(expected, a, b);
        ASSERT_TRUE(Same(aliased, expected)) << "add in place";
        aliased = y;
        BigInteger::sub(aliased, x, aliased);
        mpz_sub(expected, a, b);
        ASSERT_TRUE(Same(aliased, expected)) << "sub into b";

        // Shifts from 0 to 199 include none at all, whole multiples of 32 that only move words,
        // and shifts that push a short operand out completely.
        const int shift = static_cast<int>(random.Word() % 200);
        BigInteger::shiftLeft(r, x, shift);
        mpz_mul_2exp(expected, a, shift);
        ASSERT_TRUE(Same(r, expected)) << "shiftLeft " << shift;
        BigInteger::shiftRight(r, x, shift);
        // Truncating division matches a shift of the magnitude: -5 shifted right by 1 is -2, where
        // a two's complement shift would give -3. When all the bits are lost, as with -1 shifted
        // by 1, Same also requires the zero to have no sign.
        mpz_tdiv_q_2exp(expected, a, shift); // magnitude shifted, sign kept
        ASSERT_TRUE(Same(r, expected)) << "shiftRight " << shift;
        aliased = x;
        aliased.shiftRight(shift);
        ASSERT_TRUE(Same(aliased, expected)) << "shiftRight in place";
    }
}

TEST(BigIntegerArithmetic, ProductsAgreeWithGmpForEverySizePairing) {
    oracle::Random random(3);
    for (int i = 0; i < 3000; ++i) {
        Mpz a, b, expected;
        // The two patterns never coincide: a has long bit runs when i is even, b when i leaves 1
        // modulo 4. The remaining iterations use two uniform operands.
        RandomOperand(random, a, PickWords(random), i % 2 == 0);
        RandomOperand(random, b, PickWords(random), i % 4 == 1);
        if (i % 5 == 0) {
            mpz_neg(a, a);
        }
        const BigInteger x = FromMpz(a);
        const BigInteger y = FromMpz(b);
        mpz_mul(expected, a, b);
        BigInteger r;
        BigInteger::mul(r, x, y);
        ASSERT_TRUE(Same(r, expected)) << "mul " << x.wordLength() << "x" << y.wordLength();
        BigInteger::fastMul(r, x, y);
        ASSERT_TRUE(Same(r, expected)) << "fastMul " << x.wordLength() << "x" << y.wordLength();
        // Passing the same object twice makes fastMul see a square. Since a is negative in some
        // iterations, this also checks that the square comes out positive.
        BigInteger::fastMul(r, x, x);
        mpz_mul(expected, a, a);
        ASSERT_TRUE(Same(r, expected)) << "square of " << x.wordLength();
    }
}

TEST(BigIntegerArithmetic, KaratsubaMatchesSchoolbookAtTheSplitSizes) {
    oracle::Random random(4);
    // The constant-size recursion runs at 8, 16, 32, 64, 128, 24, 48 and 96 words (also as
    // the even part of one more word, as in the Barrett step's product with the
    // reciprocal); the others take the general one.
    const std::pair<int, int> shapes[] = {
        {16, 16}, {17, 17},   {17, 16},   {33, 33}, {33, 17}, {35, 35},   {63, 63},
        {65, 65}, {129, 129}, {201, 3},   {130, 1}, {99, 50}, {64, 33},   {257, 129},
        {32, 32}, {64, 64},   {128, 128}, {65, 64}, {64, 63}, {129, 128}, {33, 32},
        {24, 24}, {48, 48},   {96, 96},   {97, 96}, {49, 48}, {8, 8},     {18, 17}};
    for (const VectorProducts::Kind kind : AvailableKinds()) {
        // Holds the kind for all the shapes below and puts the old one back at the end of this
        // pass, or when a failed ASSERT leaves the test early.
        const VectorProductsKind setting(kind);
        for (const auto& [aWords, bWords] : shapes) {
            for (int run = 0; run < 20; ++run) {
                Mpz a, b;
                RandomOperand(random, a, aWords, run % 2 == 0);
                RandomOperand(random, b, bWords, run % 3 == 0);
                if (run == 0) { // all ones: every partial sum carries
                    mpz_set_ui(a, 0);
                    // Builds a = 2^(32 * aWords) - 1, with every bit of aWords words set. b then
                    // takes the low bWords words of it, which works because no shape lists a b
                    // longer than its a. For {17, 16} that is 17 full words times 16 full words.
                    mpz_setbit(a, 32 * aWords);
                    mpz_sub_ui(a, a, 1);
                    mpz_set(b, a);
                    mpz_tdiv_r_2exp(b, b, 32 * bWords);
                }
                const BigInteger x = FromMpz(a);
                const BigInteger y = FromMpz(b);
                BigInteger school, karatsuba, swapped, square;
                BigInteger::mul(school, x, y);
                BigInteger::fastMul(karatsuba, x, y);
                // The shorter operand now comes first. The split has to give the same product
                // whichever side is longer.
                BigInteger::fastMul(swapped, y, x);
                Mpz expected;
                mpz_mul(expected, a, b);
                ASSERT_TRUE(Same(school, expected)) << aWords << "x" << bWords;
                ASSERT_TRUE(Same(karatsuba, expected)) << aWords << "x" << bWords;
                ASSERT_TRUE(Same(swapped, expected)) << bWords << "x" << aWords;
                // One operand object for both: the product is taken as a square.
                BigInteger::fastMul(square, x, x);
                mpz_mul(expected, a, a);
                ASSERT_TRUE(Same(square, expected)) << aWords << " squared";
            }
        }
    }
}

TEST(BigIntegerArithmetic, VectorBaseProductAgreesWithGmp) {
    // Without a vector kind the loop below would skip its only entry and pass having checked
    // nothing, so the test reports itself as skipped instead.
    if (VectorProducts::widest() == VectorProducts::Kind::None) {
        GTEST_SKIP() << "this processor has no vector base product";
    }
    // Operands whose columns carry the most (all ones), single words at either end,
    // alternating bits, long runs of zeros and ones, and uniform words.
    enum class Shape { AllOnes, Zero, LowWord, TopWord, Alternating, Runs, Uniform };
    const Shape shapes[] = {Shape::AllOnes,     Shape::Zero, Shape::LowWord, Shape::TopWord,
                            Shape::Alternating, Shape::Runs, Shape::Uniform};
    oracle::Random random(16);
    auto make = [&](Shape shape, uint32_t* words) {
        for (int i = 0; i < 16; ++i) {
            switch (shape) {
            case Shape::AllOnes:
                words[i] = 0xFFFFFFFF;
                break;
            case Shape::Zero:
                words[i] = 0;
                break;
            case Shape::LowWord:
                words[i] = i == 0 ? 0xFFFFFFFF : 0;
                break;
            case Shape::TopWord:
                words[i] = i == 15 ? 0xFFFFFFFF : 0;
                break;
            case Shape::Alternating:
                words[i] = i % 2 ? 0xAAAAAAAA : 0x55555555;
                break;
            case Shape::Runs:
                // About a third of the words are zero and the rest lie between 0xFFFFFFFC and
                // 0xFFFFFFFF, so full columns sit next to empty ones and carries have to cross the
                // gaps.
                words[i] = (random.Word() % 3 == 0) ? 0 : 0xFFFFFFFF - (random.Word() % 4);
                break;
            case Shape::Uniform:
                words[i] = static_cast<uint32_t>(random.Word());
                break;
            }
        }
    };
    // Word 0 is the least significant (order -1), each word is in the machine's own byte order
    // (endian 0), and all 32 bits count (nails 0). These settings define the word layout that
    // multiply16 and square16 are held to.
    auto toMpz = [](mpz_ptr out, const uint32_t* words, size_t count) {
        mpz_import(out, count, -1, sizeof(uint32_t), 0, 0, words);
    };
    for (const VectorProducts::Kind kind : AvailableKinds()) {
        if (kind == VectorProducts::Kind::None) {
            continue;
        }
        const VectorProductsKind setting(kind);
        // Confirms that the switch took effect. Otherwise the checks below would run under another
        // kind and still pass in this one's name.
        ASSERT_EQ(VectorProducts::current(), kind);
        for (Shape aShape : shapes) {
            for (Shape bShape : shapes) {
                for (int run = 0; run < 20; ++run) {
                    // The base product has a fixed size: 16 words by 16 give 32. r is left
                    // uninitialised, and the comparison reads all 32 words, so the product must
                    // write the high ones too, even when an operand is zero.
                    uint32_t a[16], b[16], r[32];
                    make(aShape, a);
                    make(bShape, b);
                    VectorProducts::multiply16(r, a, b);
                    Mpz x, y, expected, actual;
                    toMpz(x, a, 16);
                    toMpz(y, b, 16);
                    mpz_mul(expected, x, y);
                    toMpz(actual, r, 32);
                    ASSERT_EQ(mpz_cmp(actual, expected), 0)
                        << "kind " << static_cast<int>(kind) << ", shapes "
                        << static_cast<int>(aShape) << " x " << static_cast<int>(bShape) << ": got "
                        << Hex(actual) << " expected " << Hex(expected);
                    // A kind may come without a square of its own, so that check is conditional. x
                    // still holds the value of a, and r is simply overwritten.
                    if (VectorProducts::hasSquare16()) {
                        VectorProducts::square16(r, a);
                        mpz_mul(expected, x, x);
                        toMpz(actual, r, 32);
                        ASSERT_EQ(mpz_cmp(actual, expected), 0)
                            << "kind " << static_cast<int>(kind) << ", square of shape "
                            << static_cast<int>(aShape) << ": got " << Hex(actual) << " expected "
                            << Hex(expected);
                    }
                }
            }
        }
    }
}

TEST(BigIntegerArithmetic, DivModAgreeWithGmp) {
    oracle::Random random(5);
    for (int i = 0; i < 2000; ++i) {
        Mpz a, m, q, r;
        RandomOperand(random, a, PickWords(random), i % 2 == 0);
        // PickWords can return 0 words, and a zero divisor is an error in both libraries, so m is
        // drawn again until it is non-zero.
        do {
            RandomOperand(random, m, PickWords(random), i % 3 == 0);
        } while (mpz_sgn(m) == 0);
        const BigInteger x = FromMpz(a);
        const BigInteger y = FromMpz(m);
        BigInteger quotient, remainder;
        BigInteger::div(&quotient, &remainder, x, y);
        mpz_tdiv_qr(q, r, a, m);
        ASSERT_TRUE(Same(quotient, q));
        ASSERT_TRUE(Same(remainder, r));
        BigInteger onlyQuotient;
        // Either output may be null when the caller doesn't want it. The quotient must not depend
        // on whether the remainder is stored.
        BigInteger::div(&onlyQuotient, nullptr, x, y);
        ASSERT_TRUE(Same(onlyQuotient, q));

        // mod of a and of -a: the remainder is always in [0, m).
        BigInteger modded;
        BigInteger::mod(modded, x, y);
        mpz_mod(r, a, m);
        ASSERT_TRUE(Same(modded, r));
        Mpz negative;
        mpz_neg(negative, a);
        // GMP's mpz_mod never returns a negative remainder, so it can serve as the reference for
        // negative values too, unlike the truncating division used above.
        BigInteger::mod(modded, FromMpz(negative), y);
        mpz_mod(r, negative, m);
        ASSERT_TRUE(Same(modded, r)) << "mod of a negative value";
        BigInteger inPlace = x;
        // The result may be the same object as the dividend. It may not be the modulus, which mod
        // refuses with an exception, as the failure table further down checks.
        BigInteger::mod(inPlace, inPlace, y);
        mpz_mod(r, a, m);
        ASSERT_TRUE(Same(inPlace, r));
    }
}

TEST(BigIntegerArithmetic, DivisionEdgeCases) {
    // Both start at 7, so a result that div forgot to write would be noticed. With 5 / 9 the
    // dividend is already the remainder, and the quotient has to be set to 0 all the same.
    BigInteger q(7), r(7);
    BigInteger::div(&q, &r, BigInteger(5), BigInteger(9));
    EXPECT_TRUE(q.isZero());
    EXPECT_TRUE(r == BigInteger(5));
    BigInteger::div(&q, &r, BigInteger(9), BigInteger(9));
    EXPECT_TRUE(q == BigInteger::ONE);
    EXPECT_TRUE(r.isZero());
    BigInteger::div(nullptr, &r, BigInteger(100), BigInteger(7));
    EXPECT_TRUE(r == BigInteger(2));
    // -7 mod 5 = 3; -10 mod 5 = 0.
    EXPECT_TRUE(BigInteger(-7).mod(BigInteger(5)) == BigInteger(3));
    // An exact multiple is the trap here: its remainder is 0, and correcting a negative value by
    // adding the modulus without checking for 0 would give 5.
    EXPECT_TRUE(BigInteger(-10).mod(BigInteger(5)).isZero());
    EXPECT_TRUE(BigInteger(-3).mod(BigInteger(5)) == BigInteger(2));
}

TEST(BigIntegerArithmetic, GcdAndInverseAgreeWithGmp) {
    oracle::Random random(6);
    for (int i = 0; i < 1500; ++i) {
        Mpz a, b, expected;
        // Adding 1 after the modulo gives operands of 1 to 34 words, so neither is zero.
        RandomOperand(random, a, 1 + PickWords(random) % 40, i % 2 == 0);
        RandomOperand(random, b, 1 + PickWords(random) % 40, i % 3 == 0);
        if (i % 4 == 0) { // a shared power of two and a shared odd factor
            Mpz common;
            RandomOperand(random, common, 2, false);
            mpz_mul(a, a, common);
            mpz_mul(b, b, common);
            // The shifts differ on purpose: a gains 37 factors of two, more than a whole word, and
            // b only 5. The gcd must keep the smaller power of the two operands, not the larger or
            // the sum.
            mpz_mul_2exp(a, a, 37);
            mpz_mul_2exp(b, b, 5);
        }
        mpz_gcd(expected, a, b);
        ASSERT_TRUE(Same(FromMpz(a).gcd(FromMpz(b)), expected));
        ASSERT_TRUE(Same(FromMpz(b).gcd(FromMpz(a)), expected));
        // An inverse exists only when the gcd is 1, and a modulus of 1 leaves no non-zero residue
        // to invert. a may be larger than b, so inverseModN has to cope with a value it hasn't
        // been given in reduced form.
        if (mpz_cmp_ui(expected, 1) == 0 && mpz_cmp_ui(b, 1) > 0) {
            Mpz inverse;
            mpz_invert(inverse, a, b);
            ASSERT_TRUE(Same(FromMpz(a).inverseModN(FromMpz(b)), inverse));
        }
    }
    EXPECT_TRUE(BigInteger(12).gcd(BigInteger::ZERO) == BigInteger(12));
    EXPECT_TRUE(BigInteger::ZERO.gcd(BigInteger::ZERO).isZero());
}

TEST(BigIntegerModular, RecipModMulRecipAndModExpAgreeWithGmp) {
    oracle::Random random(7);
    for (int i = 0; i < 1000; ++i) {
        Mpz m, a, b, e, expected;
        const int words = 1 + PickWords(random) % 70;
        RandomOperand(random, m, words, i % 2 == 0);
        // A one-word operand can be as small as 1, and modulo 1 every result is 0, so 3 takes its
        // place.
        if (mpz_cmp_ui(m, 2) < 0) {
            mpz_set_ui(m, 3);
        }
        random.Below(a, m);
        random.Below(b, m);
        RandomOperand(random, e, 1 + random.Word() % 8, i % 3 == 0);
        const BigInteger modulus = FromMpz(m);
        int k = 0;
        const BigInteger reciprocal = modulus.recip(k);
        const unsigned long bits = mpz_sizeinbase(m, 2);
        // Pins what recip promises: k is the bit length of m plus 1, and the reciprocal is 2^(2 *
        // bits) / m rounded down. For m = 13, which has 4 bits, k is 5 and the reciprocal is 256 /
        // 13 = 19. The modular calls take the two as a pair.
        ASSERT_EQ(k, static_cast<int>(bits) + 1);
        mpz_set_ui(expected, 0);
        mpz_setbit(expected, 2 * bits);
        mpz_tdiv_q(expected, expected, m);
        ASSERT_TRUE(Same(reciprocal, expected)) << "recip";

        mpz_mul(expected, a, b);
        mpz_mod(expected, expected, m);
        ASSERT_TRUE(Same(FromMpz(a).modMulRecip(FromMpz(b), modulus, reciprocal, k), expected));

        mpz_powm(expected, a, e, m);
        ASSERT_TRUE(Same(FromMpz(a).modExp(FromMpz(e), modulus, reciprocal, k), expected))
            << "modExp with " << words << " words";
    }
}

TEST(BigIntegerModular, ExponentEdgeCases) {
    // This modulus has 20 bits, so k becomes 21. The base 2000010 below is above it and must be
    // reduced even though the exponent 1 needs no multiplication: 2000010 - 2000006 = 4.
    const BigInteger m(1000003);
    int k = 0;
    const BigInteger reciprocal = m.recip(k);
    EXPECT_TRUE(BigInteger(12345).modExp(BigInteger::ZERO, m, reciprocal, k) == BigInteger::ONE);
    EXPECT_TRUE(BigInteger(2000010).modExp(BigInteger::ONE, m, reciprocal, k) ==
                BigInteger(2000010 - 2 * 1000003));
    // A negative exponent gives the inverse of base^|exp|.
    const BigInteger inverseCube = BigInteger(5).modExp(BigInteger(-3), m, reciprocal, k);
    // Multiplying the two powers back together must give 1, which checks the inverse without
    // needing its value from GMP.
    const BigInteger cube = BigInteger(5).modExp(BigInteger(3), m, reciprocal, k);
    EXPECT_TRUE(inverseCube.modMulRecip(cube, m, reciprocal, k) == BigInteger::ONE);
}

TEST(BigIntegerModular, TablePowersAgreeWithGmpAndRefuseLongerExponents) {
    oracle::Random random(8);
    for (int i = 0; i < 60; ++i) {
        Mpz m, base, e, expected;
        const int words = 1 + PickWords(random) % 70;
        RandomOperand(random, m, words, i % 2 == 0);
        if (mpz_cmp_ui(m, 2) < 0) {
            mpz_set_ui(m, 3);
        }
        // Bases at and above m are reduced first, as modExp reduces them.
        RandomOperand(random, base, words + i % 2, false);
        const BigInteger modulus = FromMpz(m);
        int k = 0;
        const BigInteger reciprocal = modulus.recip(k);
        const int exponentBits = 1 + static_cast<int>(random.Word() % 300);
        std::vector<BigInteger> powers;
        BigInteger::powerTable(powers, FromMpz(base), modulus, reciprocal, k, exponentBits);
        // The table has one entry per exponent digit, so it covers a whole number of digits. With
        // 4-bit digits, a request for 9 bits needs 3 entries and covers 12. The two checks below
        // require enough entries and no spare one.
        const int covered = BigInteger::kPowerDigitBits * static_cast<int>(powers.size());
        ASSERT_GE(covered, exponentBits);
        ASSERT_LT(covered - exponentBits, BigInteger::kPowerDigitBits);
        // Random exponents, every digit 15, and 0 and 1.
        for (int j = 0; j < 6; ++j) {
            if (j == 0) {
                mpz_set_ui(e, 0);
            } else if (j == 1) {
                mpz_set_ui(e, 1);
            } else if (j == 2) {
                mpz_set_ui(e, 0);
                // Computes 2^covered - 1, the largest exponent the table can serve.
                mpz_setbit(e, static_cast<unsigned long>(covered));
                mpz_sub_ui(e, e, 1);
            } else {
                random.Bits(e, static_cast<unsigned long>(covered));
            }
            BigInteger ours;
            BigInteger::modExpTable(ours, powers, FromMpz(e), modulus, reciprocal, k);
            mpz_powm(expected, base, e, m);
            ASSERT_TRUE(Same(ours, expected)) << words << " words, exponent case " << j;
        }
        mpz_set_ui(e, 0);
        // 2^covered is the smallest exponent with a bit beyond the last digit. It must be refused,
        // because the table has no power for that digit and leaving it out would give a wrong
        // value. A negative exponent is refused as well, where modExp would return the inverse.
        mpz_setbit(e, static_cast<unsigned long>(covered));
        BigInteger ignored;
        EXPECT_THROW(BigInteger::modExpTable(ignored, powers, FromMpz(e), modulus, reciprocal, k),
                     ArithmeticException);
        EXPECT_THROW(
            BigInteger::modExpTable(ignored, powers, BigInteger(-1), modulus, reciprocal, k),
            ArithmeticException);
    }
}

TEST(BigIntegerModular, AReciprocalOfASmallerModulusNeverGivesAWrongResult) {
    // The reciprocal (and k) of a smaller modulus overestimates the quotient, so the
    // difference before the corrections can be negative: that too means the
    // reciprocal does not belong to m. Every product either throws or is right.
    oracle::Random random(77);
    int negativeCases = 0;
    for (int trial = 0; trial < 200; ++trial) {
        Mpz m, other, a, b, expected, product, estimate;
        random.Bits(m, 256);
        mpz_setbit(m, 255);
        // Smaller, between m / 2 and m.
        random.Below(other, m);
        // Halving both values and adding them gives floor(other / 2) + floor(m / 2), which stays
        // below m and is never less than half of it, rounded down.
        mpz_fdiv_q_2exp(other, other, 1);
        mpz_fdiv_q_2exp(estimate, m, 1);
        mpz_add(other, other, estimate);
        random.Below(a, m);
        random.Below(b, m);
        int k = 0;
        const BigInteger reciprocal = FromMpz(other).recip(k);
        mpz_mul(expected, a, b);
        mpz_mod(expected, expected, m);
        // Counts the cases whose first difference is negative (the fault's cases).
        Mpz reciprocalValue;
        ToMpz(reciprocalValue, reciprocal);
        // Repeats the Barrett estimate in GMP: the product shifted right by k - 1, times the
        // reciprocal, shifted again, times m. Take m = 13 with the reciprocal of 9, which is 256 /
        // 9 = 28, with k = 5. For 12 * 11 = 132 this gives 132 >> 4 = 8, then 8 * 28 = 224, then
        // 224 >> 4 = 14, then 14 * 13 = 182. That is more than 132, so the difference is negative.
        mpz_mul(product, a, b);
        mpz_fdiv_q_2exp(estimate, product, static_cast<mp_bitcnt_t>(k - 1));
        mpz_mul(estimate, estimate, reciprocalValue);
        mpz_fdiv_q_2exp(estimate, estimate, static_cast<mp_bitcnt_t>(k - 1));
        mpz_mul(estimate, estimate, m);
        negativeCases += mpz_cmp(product, estimate) < 0 ? 1 : 0;
        // Both outcomes are accepted, the right residue or the exception with its exact text. Only
        // a wrong value returned in silence fails.
        try {
            BigInteger r;
            BigInteger::modMulRecip(r, FromMpz(a), FromMpz(b), FromMpz(m), reciprocal, k);
            ASSERT_TRUE(Same(r, expected)) << "trial " << trial << ": " << Hex(m);
        } catch (const ArithmeticException& e) {
            EXPECT_STREQ(e.what(), "modMulRecip");
        }
    }
    // The table of trials must reach the case it is about.
    EXPECT_GT(negativeCases, 0);
}

namespace {

// What an exponentiation gives: the value in hexadecimal, or the text it throws.
std::string Outcome(const std::function<BigInteger()>& compute) {
    // Folds a value and an exception into one string, so two computations can be compared with a
    // single EXPECT_EQ. Other exception types pass through and fail the test.
    try {
        Mpz value;
        ToMpz(value, compute());
        return Hex(value);
    } catch (const ArithmeticException& e) {
        return std::string("throws ") + e.what();
    }
}

// Right-to-left square-and-multiply step by step through the public Barrett product,
// which holds modExp to the value or the exception of every step.
BigInteger StepwiseModExp(const BigInteger& base, const BigInteger& exp, const BigInteger& m,
                          const BigInteger& reciprocal, int k) {
    // t runs through base, base^2, base^4 and so on, and r collects those whose bit is set. For
    // exponent 5, binary 101, r starts as base, skips base^2 and is multiplied by base^4. Exponent
    // 0 has no bits and returns 1. The sign of exp is not looked at, so it must not be negative.
    // An exception from any step ends the whole computation.
    BigInteger t = base.mod(m);
    BigInteger r = exp.testBit(0) ? t : BigInteger::ONE;
    for (int i = 1; i < exp.bitLength(); ++i) {
        t = t.modMulRecip(t, m, reciprocal, k);
        if (exp.testBit(i)) {
            r = r.modMulRecip(t, m, reciprocal, k);
        }
    }
    return r;
}

} // namespace

TEST(BigIntegerModular, ModExpAgreesWithGmpAcrossSizesAndEdgeValues) {
    // One word, the inline four, the Karatsuba base, the 24 and 48-word recursions,
    // either side of 32 words, word counts whose top word is partly used, and the
    // 2048-bit size of the public group.
    const int modulusBits[] = {32, 29, 128, 512, 768, 992, 1000, 1024, 1056, 1536, 2047, 2048};
    oracle::Random random(28);
    for (const int bits : modulusBits) {
        for (int modulusCase = 0; modulusCase < 2; ++modulusCase) {
            Mpz m;
            // For m = 2^n - 1 the reciprocal is exactly 2^n + 1, since (2^n - 1)(2^n + 1) = 2^(2n)
            // - 1. It is one bit longer than m, so at 32 bits it needs a second word.
            if (modulusCase == 0) { // all ones: every word of m and of m - 1 is full
                mpz_set_ui(m, 0);
                mpz_setbit(m, static_cast<mp_bitcnt_t>(bits));
                mpz_sub_ui(m, m, 1);
            } else {
                random.Bits(m, static_cast<unsigned long>(bits));
                mpz_setbit(m, static_cast<mp_bitcnt_t>(bits - 1));
                mpz_setbit(m, 0);
            }
            const BigInteger modulus = FromMpz(m);
            int k = 0;
            const BigInteger reciprocal = modulus.recip(k);
            Mpz expected;
            mpz_set_ui(expected, 0);
            mpz_setbit(expected, 2 * static_cast<mp_bitcnt_t>(bits));
            mpz_tdiv_q(expected, expected, m);
            ASSERT_TRUE(Same(reciprocal, expected)) << bits << "-bit reciprocal";

            // 0, 1, m - 1, all-ones low words below m, a random value and one above m.
            std::vector<Mpz> bases(6);
            mpz_set_ui(bases[1], 1);
            mpz_sub_ui(bases[2], m, 1);
            // Gives 2^(32 * w) - 1, where w is the number of words below m's top one: 31 full
            // words for 1000 and for 1024 bits. For the one-word sizes w is 0 and the base is 0
            // again. It stays below m because m has its top bit set.
            mpz_setbit(bases[3], static_cast<mp_bitcnt_t>(32 * ((bits - 1) / 32)));
            mpz_sub_ui(bases[3], bases[3], 1);
            random.Below(bases[4], m);
            // Up to 40 bits longer than m, so modExp has to reduce the base before its first step.
            random.Bits(bases[5], static_cast<unsigned long>(bits + 40));
            for (const Mpz& base : bases) {
                // 0, 1, a full-size exponent, all ones, and a negative one.
                std::vector<Mpz> exponents(5);
                mpz_set_ui(exponents[1], 1);
                random.Bits(exponents[2], static_cast<unsigned long>(bits - 1));
                mpz_setbit(exponents[2], static_cast<mp_bitcnt_t>(bits - 2));
                mpz_setbit(exponents[3], static_cast<mp_bitcnt_t>(bits));
                mpz_sub_ui(exponents[3], exponents[3], 1);
                random.Bits(exponents[4], 64);
                mpz_neg(exponents[4], exponents[4]);
                for (size_t e = 0; e < exponents.size(); ++e) {
                    Mpz inverse;
                    // A negative exponent needs the inverse of the base, and mpz_powm raises a
                    // division by zero when there is none. That always happens for base 0. The
                    // inverse is tried only for negative exponents; its value isn't used.
                    if (mpz_sgn(exponents[e]) < 0 && mpz_invert(inverse, base, m) == 0) {
                        continue; // no inverse for GMP to compare with
                    }
                    mpz_powm(expected, base, exponents[e], m);
                    BigInteger r;
                    BigInteger::modExp(r, FromMpz(base), FromMpz(exponents[e]), modulus, reciprocal,
                                       k);
                    ASSERT_TRUE(Same(r, expected))
                        << bits << "-bit m (case " << modulusCase << "), base " << Hex(base)
                        << ", exponent case " << e;
                }
            }
        }
    }
}

TEST(BigIntegerModular, ModExpWithAReciprocalNotOfItsModulusDoesWhatEveryStepDoes) {
    // modExp takes a shorter route when the reciprocal is exactly m's; any other
    // reciprocal must give what the steps give one by one (a value, or the
    // "modMulRecip" exception).
    oracle::Random random(29);
    int throwing = 0;
    for (const int bits : {64, 1000, 2048}) {
        Mpz m, smaller, base, exponent;
        random.Bits(m, static_cast<unsigned long>(bits));
        mpz_setbit(m, static_cast<mp_bitcnt_t>(bits - 1));
        mpz_setbit(m, 0);
        // Roughly m / 128, made odd. Its k is 7 less than m's, so the cases below can pass its
        // reciprocal with either k.
        mpz_fdiv_q_2exp(smaller, m, 7);
        mpz_setbit(smaller, 0);
        random.Below(base, m);
        random.Bits(exponent, 40);
        mpz_setbit(exponent, 39);
        const BigInteger modulus = FromMpz(m);
        int k = 0;
        const BigInteger exact = modulus.recip(k);
        int smallerK = 0;
        const BigInteger ofSmaller = FromMpz(smaller).recip(smallerK);
        // 2^(16 (n + 1)) squared is 2^(32 (n + 1)): with a zero reciprocal its first
        // difference is the whole square, which no word count modulo 2^(32 (n + 1))
        // would tell from zero.
        BigInteger wrapping;
        // For a 64-bit m, n is 2 and this is 2^48, which is below m and so survives the first
        // reduction. Its square is 2^96, a single bit just above the low three words.
        BigInteger::shiftLeft(wrapping, BigInteger::ONE, 16 * (modulus.wordLength() + 1));
        struct Case {
            const char* name;
            BigInteger base;
            BigInteger exponent;
            BigInteger reciprocal;
            int k;
        };
        // The cases depart from the matching pair in the reciprocal, in k or in both. No outcome
        // is listed, because a near miss such as exact - 1 may still give the right value; what
        // counts is that modExp and the stepwise version agree.
        const Case cases[] = {
            {"another modulus's reciprocal", FromMpz(base), FromMpz(exponent), ofSmaller, smallerK},
            {"another modulus's reciprocal, m's k", FromMpz(base), FromMpz(exponent), ofSmaller, k},
            {"exact - 1", FromMpz(base), FromMpz(exponent), exact.sub(BigInteger::ONE), k},
            {"exact + 1", FromMpz(base), FromMpz(exponent), exact.add(BigInteger::ONE), k},
            {"k + 1", FromMpz(base), FromMpz(exponent), exact, k + 1},
            {"zero reciprocal, wrapping square", wrapping, BigInteger(2), BigInteger::ZERO, k},
        };
        for (const Case& c : cases) {
            const std::string stepwise = Outcome(
                [&] { return StepwiseModExp(c.base, c.exponent, modulus, c.reciprocal, c.k); });
            const std::string whole =
                Outcome([&] { return c.base.modExp(c.exponent, modulus, c.reciprocal, c.k); });
            EXPECT_EQ(whole, stepwise) << bits << " bits, " << c.name;
            throwing += stepwise == "throws modMulRecip" ? 1 : 0;
        }
        // If this case stopped throwing, the comparison above could pass without testing the
        // wrapped difference, so its outcome is pinned separately.
        EXPECT_EQ(Outcome([&] {
                      return StepwiseModExp(wrapping, BigInteger(2), modulus, BigInteger::ZERO, k);
                  }),
                  "throws modMulRecip")
            << bits << " bits: the wrapping case must be one that throws";
    }
    // The wrapping case alone throws once for each of the three sizes. A count above 3 therefore
    // shows that at least one other mismatched reciprocal was rejected too.
    EXPECT_GT(throwing, 3);
}

TEST(BigIntegerFailures, EveryExceptionCarriesItsText) {
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* message;
    };
    const BigInteger small(12345);
    // The texts are part of the contract and are compared in full. The aliasing entries exist
    // because a product written into its own operand would destroy words that are still to be
    // read. The recip entry expects the text of div.
    const Case cases[] = {
        {"mul r == a",
         [] {
             BigInteger a(3);
             BigInteger::mul(a, a, BigInteger(4));
         },
         "Result must not be either Parameter (a or b)"},
        {"mul r == b",
         [] {
             BigInteger b(3);
             BigInteger::mul(b, BigInteger(4), b);
         },
         "Result must not be either Parameter (a or b)"},
        {"fastMul r == a",
         [] {
             BigInteger a(3);
             BigInteger::fastMul(a, a, a);
         },
         "Result must not be either Parameter (a or b)"},
        {"mod r == m",
         [] {
             BigInteger m(7);
             BigInteger::mod(m, BigInteger(100), m);
         },
         "Result must not be the same object as m"},
        {"div by zero", [] { BigInteger::div(nullptr, nullptr, BigInteger(5), BigInteger()); },
         "div: Divide by zero"},
        {"recip of zero",
         [] {
             BigInteger r;
             BigInteger::recip(r, BigInteger::ZERO);
         },
         "div: Divide by zero"},
        {"inverseModN negative a", [] { BigInteger(-3).inverseModN(BigInteger(7)); },
         "inverseModN"},
        {"inverseModN negative m", [] { BigInteger(3).inverseModN(BigInteger(-7)); },
         "inverseModN"},
        {"modMulRecip with another modulus's reciprocal",
         [] {
             // A reciprocal made for a far smaller modulus: three corrections are
             // not enough, and the reduction gives up instead of looping.
             int unused = 0;
             // The reciprocal of 11 is 256 / 11 = 23, while the 320-bit m below needs one just
             // above 2^320. The quotient estimate is therefore far too small, and a few
             // subtractions of m can't make up the difference. The k that belongs to 11 is dropped
             // and m's own is passed, so only the reciprocal is wrong.
             const BigInteger wrong = BigInteger(11).recip(unused);
             ByteString bytes(40, 0xEE);
             const BigInteger big(bytes);
             const BigInteger m = big.add(BigInteger(1));
             int k = 0;
             m.recip(k);
             BigInteger r;
             BigInteger::modMulRecip(r, big, big, m, wrong, k);
         },
         "modMulRecip"},
    };
    for (const auto& c : cases) {
        try {
            c.action();
            // Reached only when the action returned normally. The failure is not fatal, so the
            // remaining entries still run.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const ArithmeticException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    // A zero operand still gives zero when the result is a separate object.
    BigInteger r(99);
    // r starts at 99, so a zero operand that made the product return early without clearing the
    // result would show. The zero is the second operand here and the first in the fastMul call.
    BigInteger::mul(r, small, BigInteger::ZERO);
    EXPECT_TRUE(r.isZero());
    BigInteger::fastMul(r, BigInteger::ZERO, small);
    EXPECT_TRUE(r.isZero());
}
