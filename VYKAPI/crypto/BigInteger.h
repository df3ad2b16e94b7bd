#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VYKAPI/crypto/ArithmeticException.h"
#include "VYKAPI/crypto/ByteString.h"

namespace VYKAPI {

// Arbitrary-precision signed integer in 32-bit words, least significant first.
// Arithmetic writes into a result object given by the caller (which may be an operand
// unless noted); the member wrappers return new values. Values of up to four words
// need no heap block.
class BigInteger {
public:
    // Words kept inside the object before a heap block is needed.
    static constexpr uint16_t kInlineWords = 4;
    // Extra words allocated on every growth, so that a value growing word by word
    // does not reallocate each time.
    static constexpr uint16_t kGrowthSlack = 16;
    // Operands of more words than this are multiplied by Karatsuba's method inside
    // fastMul; smaller ones by the schoolbook loop.
    static constexpr int kKaratsubaThreshold = 16;

    static const BigInteger ZERO;
    static const BigInteger ONE;

    BigInteger();
    BigInteger(int32_t value);
    BigInteger(const BigInteger& other);
    BigInteger(BigInteger&& other) noexcept;
    explicit BigInteger(const ByteString& bytes);
    BigInteger(const uint8_t* bytes, size_t length);
    BigInteger& operator=(const BigInteger& other);
    BigInteger& operator=(BigInteger&& other) noexcept;
    virtual ~BigInteger();

    // Unsigned big-endian; leading zero bytes are harmless, an empty string gives zero.
    void fromBytes(const uint8_t* bytes, size_t length);
    void fromBytes(const ByteString& bytes) { fromBytes(bytes.data(), bytes.size()); }
    // Big-endian magnitude without leading zeros; zero is the one byte 00, and a
    // non-negative value with its top bit set gets one leading 00. Returns the byte
    // count without that extra byte (0 for zero).
    int toBytes(ByteString& out) const;

    int bitLength() const;
    int byteLength() const { return (bitLength() + 7) / 8; }
    bool testBit(int index) const;
    // No effect when the bit lies beyond the current length.
    void setBit(int index);
    bool isZero() const { return mLength == 0; }
    bool isNegative() const { return mNegative; }
    int wordLength() const { return mLength; }

    static void add(BigInteger& r, const BigInteger& a, const BigInteger& b);
    static void sub(BigInteger& r, const BigInteger& a, const BigInteger& b);
    static int compare(const BigInteger& a, const BigInteger& b);
    static int compareMagnitude(const BigInteger& a, const BigInteger& b);
    static void shiftLeft(BigInteger& r, const BigInteger& a, int bits);
    static void shiftRight(BigInteger& r, const BigInteger& a, int bits);
    // r must be a different object from a and b.
    static void mul(BigInteger& r, const BigInteger& a, const BigInteger& b);
    // Karatsuba product; r must differ from a and b. The workspace, when given, holds
    // at least 3 * max(a, b) words; otherwise one is allocated for the call.
    static void fastMul(BigInteger& r, const BigInteger& a, const BigInteger& b,
                        uint32_t* workspace = nullptr, size_t workspaceWords = 0);
    // Remainder in [0, m) for m > 0; r must not be m.
    static void mod(BigInteger& r, const BigInteger& a, const BigInteger& m);
    // Quotient and remainder; either may be null.
    static void div(BigInteger* q, BigInteger* r, const BigInteger& a, const BigInteger& b);
    // r = floor(2^(2 * bitLength(m)) / m); returns k = bitLength(m) + 1.
    static int recip(BigInteger& r, const BigInteger& m);
    // r = a * b mod m by Barrett reduction with the reciprocal (reciprocal, k) of m.
    static void modMulRecip(BigInteger& r, const BigInteger& a, const BigInteger& b,
                            const BigInteger& m, const BigInteger& reciprocal, int k,
                            uint32_t* workspace = nullptr, size_t workspaceWords = 0);
    static void modExp(BigInteger& r, const BigInteger& base, const BigInteger& exp,
                       const BigInteger& m, const BigInteger& reciprocal, int k);
    static void gcd(BigInteger& r, const BigInteger& a, const BigInteger& b);

    // Exponentiation with a fixed base (Yao's method): powers[i] = base^(2^(4i)) mod m,
    // built once for exponents below 2^(4 * powers.size()), after which base^e costs one
    // Barrett product per non-zero 4-bit digit of e plus at most 15, and no squaring.
    // The values are those of modExp; the products are modMulRecip's.
    static constexpr int kPowerDigitBits = 4;
    static void powerTable(std::vector<BigInteger>& powers, const BigInteger& base,
                           const BigInteger& m, const BigInteger& reciprocal, int k,
                           int exponentBits);
    // r = base^exp mod m for 0 <= exp < 2^(4 * powers.size()), from powerTable's powers;
    // a longer or negative exponent throws ArithmeticException "modExpTable".
    static void modExpTable(BigInteger& r, const std::vector<BigInteger>& powers,
                            const BigInteger& exp, const BigInteger& m,
                            const BigInteger& reciprocal, int k);
    static void inverseModN(BigInteger& r, const BigInteger& a, const BigInteger& m);

    BigInteger add(const BigInteger& b) const;
    BigInteger sub(const BigInteger& b) const;
    BigInteger mod(const BigInteger& m) const;
    BigInteger gcd(const BigInteger& b) const;
    BigInteger modExp(const BigInteger& exp, const BigInteger& m, const BigInteger& reciprocal,
                      int k) const;
    BigInteger modMulRecip(const BigInteger& b, const BigInteger& m, const BigInteger& reciprocal,
                           int k) const;
    BigInteger inverseModN(const BigInteger& m) const;
    BigInteger recip(int& k) const;
    void shiftRight(int bits) { shiftRight(*this, *this, bits); }

    int compare(const BigInteger& b) const { return compare(*this, b); }
    bool operator==(const BigInteger& b) const { return compare(*this, b) == 0; }
    bool operator!=(const BigInteger& b) const { return compare(*this, b) != 0; }

    // Exchanges the values (and storage) of two integers without copying words.
    void swap(BigInteger& other) noexcept;

private:
    // A u16 word count bounds every value; growth past this throws.
    static constexpr int kMaxWords = 0xFFFF - kGrowthSlack;

    // The temporaries of one Barrett step, kept by modExp for the whole exponentiation
    // so that no step allocates.
    struct BarrettScratch;
    // r = product - quotient * m for a difference known to lie in [0, 4m), from the low
    // words of quotient * m; false (r untouched) where m's length has no low product.
    static bool lowDifference(BigInteger& r, const BigInteger& product, const BigInteger& quotient,
                              const BigInteger& m, uint32_t* workspace);
    // Whether (reciprocal, k) is exactly what recip gives for m.
    static bool isReciprocalOf(const BigInteger& reciprocal, int k, const BigInteger& m,
                               BarrettScratch& scratch, uint32_t* workspace, size_t workspaceWords);
    static void modMulRecip(BigInteger& r, const BigInteger& a, const BigInteger& b,
                            const BigInteger& m, const BigInteger& reciprocal, int k,
                            uint32_t* workspace, size_t workspaceWords, BarrettScratch& scratch);

    static void addSigned(BigInteger& r, const BigInteger& a, const BigInteger& b, bool bNegative);
    // r = |a| + |b|, sign left to the caller.
    static void addMagnitudes(BigInteger& r, const BigInteger& a, const BigInteger& b);
    // r = |a| - |b| for |a| >= |b|, sign left to the caller.
    static void subMagnitudes(BigInteger& r, const BigInteger& a, const BigInteger& b);

    // Makes room for words words; with keep the current value survives.
    void grow(int words, bool keep);
    void trim();
    void setZero();
    uint32_t word(int index) const { return index < mLength ? mWords[index] : 0; }

    uint32_t mInline[kInlineWords] = {};
    uint32_t* mWords = mInline;
    uint16_t mCapacity = kInlineWords;
    uint16_t mLength = 0;
    bool mNegative = false;
};

} // namespace VYKAPI
