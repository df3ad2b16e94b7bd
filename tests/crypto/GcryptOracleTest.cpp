// The Windows build's check of the cryptography against an independent library built
// for Windows (libgcrypt): the same arithmetic, cipher blocks and digests under the
// Windows compiler and calling conventions. The Linux build checks them against GMP
// and OpenSSL.
#include <gtest/gtest.h>

#include <gcrypt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/crypto/BigInteger.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/MD5.h"

using VYKAPI::BigInteger;
using VYKAPI::Blowfish;
using VYKAPI::ByteString;
using VYKAPI::MD5;

namespace {

// The assertion on the version check comes first because libgcrypt wants gcry_check_version called
// before its other functions: the call also sets the library up. Secure memory is switched off
// next, and only then is initialization declared finished, since settings of that kind belong
// before that point.
class Gcrypt : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NE(gcry_check_version(GCRYPT_VERSION), nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
};
// Registration happens while globals are constructed, so SetUp has run before the first test body.
// GoogleTest takes ownership of the environment, so nothing here may delete the pointer.
const auto* const gGcrypt = ::testing::AddGlobalTestEnvironment(new Gcrypt);

// Deterministic operands (splitmix64), so that a failure repeats.
class Random {
public:
    explicit Random(uint64_t seed) : mState(seed) {}
    // The state moves by a fixed odd step and the shifts and multiplications mix a copy of it, so
    // the sequence depends on the seed alone. Overflow is intended: unsigned arithmetic wraps
    // modulo 2^64.
    uint64_t Next() {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // length bytes; with runs, long stretches of 0x00 and 0xFF, where carries and
    // borrows go wrong.
    ByteString Bytes(size_t length, bool runs) {
        ByteString out(length);
        for (size_t i = 0; i < length; ++i) {
            // One word is drawn per byte whatever runs says, so the flag changes the values but
            // not how far the generator advances.
            const uint64_t word = Next();
            // With runs, bits 8 and 9 choose the kind of byte and the low eight bits supply a
            // random one. A word ending in 0x0A7 gives 0x00, one ending in 0x1A7 gives 0xFF, and
            // 0x2A7 or 0x3A7 gives 0xA7. About a quarter of the bytes are therefore 0x00 and a
            // quarter 0xFF.
            out[i] = runs ? ((word & 0x300) == 0       ? 0x00
                             : (word & 0x300) == 0x100 ? 0xFF
                                                       : uint8_t(word))
                          : uint8_t(word);
        }
        // A nonzero first byte also means that a result with length above 0 is never the number
        // zero; the division test relies on this.
        if (length > 0 && out[0] == 0) {
            out[0] = 0x80; // exactly length bytes
        }
        return out;
    }

private:
    uint64_t mState;
};

// Unsigned big-endian bytes without leading zeros.
ByteString Canonical(ByteString bytes) {
    // Both sides of a comparison pass through here, so padding cannot cause a mismatch: {0, 0, 5}
    // becomes {5}. All-zero input becomes empty, the same form Mpi::Bytes returns for zero.
    size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) {
        ++zeros;
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(zeros));
    return bytes;
}

ByteString OfBig(const BigInteger& value) {
    // Only magnitudes are compared later, so a wrong sign has to be caught here. The expectation
    // is not fatal, and the bytes are still returned for the caller's own comparison.
    EXPECT_FALSE(value.isNegative());
    ByteString bytes;
    value.toBytes(bytes);
    return Canonical(bytes);
}

// An owned gcry_mpi_t.
class Mpi {
public:
    Mpi() : mValue(gcry_mpi_new(0)) {}
    explicit Mpi(const ByteString& bytes) : mValue(nullptr) {
        // The scan allocates the number itself and stores it in mValue, which is why the member
        // starts as null here instead of coming from gcry_mpi_new.
        gcry_mpi_scan(&mValue, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr);
    }
    ~Mpi() { gcry_mpi_release(mValue); }
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
    // Hands out the raw handle so that an Mpi can be passed straight to libgcrypt. Ownership stays
    // with this object, so a caller must not release it.
    operator gcry_mpi_t() const { return mValue; }
    ByteString Bytes() const {
        unsigned char* buffer = nullptr;
        size_t length = 0;
        // Zero is answered before printing, as an empty string, to match what Canonical makes of a
        // zero BigInteger.
        if (gcry_mpi_cmp_ui(mValue, 0) == 0) {
            return {};
        }
        gcry_mpi_aprint(GCRYMPI_FMT_USG, &buffer, &length, mValue);
        ByteString out(buffer, buffer + length);
        // gcry_mpi_aprint allocated the buffer, so it goes back through gcry_free, after its
        // contents have been copied.
        gcry_free(buffer);
        return Canonical(out);
    }

private:
    gcry_mpi_t mValue;
};

// Byte lengths around the word boundaries, the inline storage (16 bytes), the
// multiplication's method threshold (64 bytes) and long operands.
const size_t kByteLengths[] = {0, 1, 3, 4, 5, 8, 15, 16, 17, 33, 63, 64, 65, 68, 129, 256, 300};

TEST(GcryptOracle, ArithmeticAgreesForOperandsOfEverySize) {
    // Lengths and contents come from one sequence, so an added or removed draw changes the
    // operands of the iterations after it.
    Random random(17);
    for (int i = 0; i < 1500; ++i) {
        const size_t aLength = kByteLengths[random.Next() % std::size(kByteLengths)];
        const size_t bLength = kByteLengths[random.Next() % std::size(kByteLengths)];
        // The two conditions differ so that runs meet runs and random bytes in turn: both operands
        // have runs at i = 0, neither at 1, only a at 2 and only b at 3.
        const ByteString aBytes = random.Bytes(aLength, i % 2 == 0);
        const ByteString bBytes = random.Bytes(bLength, i % 3 == 0);
        SCOPED_TRACE("operand " + std::to_string(i) + ": " + std::to_string(aLength) + " and " +
                     std::to_string(bLength) + " bytes");
        const BigInteger a(aBytes.data(), aBytes.size());
        const BigInteger b(bBytes.data(), bBytes.size());
        const Mpi ga(aBytes);
        const Mpi gb(bBytes);

        BigInteger sum;
        BigInteger::add(sum, a, b);
        Mpi gsum;
        gcry_mpi_add(gsum, ga, gb);
        EXPECT_EQ(OfBig(sum), gsum.Bytes());

        // The difference of the larger minus the smaller (both are unsigned here).
        const bool aLarger = gcry_mpi_cmp(ga, gb) >= 0;
        BigInteger difference;
        BigInteger::sub(difference, aLarger ? a : b, aLarger ? b : a);
        Mpi gdifference;
        gcry_mpi_sub(gdifference, aLarger ? ga : gb, aLarger ? gb : ga);
        EXPECT_EQ(OfBig(difference), gdifference.Bytes());
        // Only the sign of gcry_mpi_cmp counts, so it is reduced to 1, -1 or 0.
        // BigInteger::compare is held to exactly these three values.
        EXPECT_EQ(BigInteger::compare(a, b), gcry_mpi_cmp(ga, gb) > 0   ? 1
                                             : gcry_mpi_cmp(ga, gb) < 0 ? -1
                                                                        : 0);

        BigInteger product;
        BigInteger::mul(product, a, b);
        Mpi gproduct;
        gcry_mpi_mul(gproduct, ga, gb);
        EXPECT_EQ(OfBig(product), gproduct.Bytes());
        BigInteger fastProduct;
        // Checked against the same libgcrypt product as mul, so the two multiplications must also
        // agree with each other.
        BigInteger::fastMul(fastProduct, a, b);
        EXPECT_EQ(OfBig(fastProduct), gproduct.Bytes());

        // A length above 0 guarantees a nonzero b, so this one test is enough to keep out division
        // by zero.
        if (bLength > 0) {
            BigInteger quotient;
            BigInteger remainder;
            BigInteger::div(&quotient, &remainder, a, b);
            Mpi gquotient;
            Mpi gremainder;
            // The final 0 asks for truncation, which equals rounding down for these non-negative
            // operands.
            gcry_mpi_div(gquotient, gremainder, ga, gb, 0);
            EXPECT_EQ(OfBig(quotient), gquotient.Bytes());
            EXPECT_EQ(OfBig(remainder), gremainder.Bytes());
        }
    }
}

TEST(GcryptOracle, ModularExponentiationAndInversesAgree) {
    Random random(29);
    const size_t kModulusLengths[] = {1, 4, 5, 16, 17, 28, 64, 65, 128, 256};
    for (int i = 0; i < 120; ++i) {
        const size_t length = kModulusLengths[i % std::size(kModulusLengths)];
        ByteString modulusBytes = random.Bytes(length, i % 4 == 0);
        modulusBytes.back() |= 1; // odd, and above 1
        // A one-byte modulus can still be 1 after its low bit is set, and everything is 0 modulo
        // 1. Longer ones are above 1 already because their first byte is nonzero.
        if (length == 1 && modulusBytes[0] < 3) {
            modulusBytes[0] = 3;
        }
        // The base may be up to seven bytes longer than the modulus, so the reduction below gets
        // real work.
        const ByteString baseBytes = random.Bytes(length + random.Next() % 8, i % 2 == 0);
        const ByteString exponentBytes = random.Bytes(1 + random.Next() % 40, i % 3 == 0);
        SCOPED_TRACE("modulus " + std::to_string(i) + " of " + std::to_string(length) + " bytes");
        const BigInteger m(modulusBytes.data(), modulusBytes.size());
        const BigInteger base(baseBytes.data(), baseBytes.size());
        const BigInteger exponent(exponentBytes.data(), exponentBytes.size());
        const Mpi gm(modulusBytes);
        const Mpi gbase(baseBytes);
        const Mpi gexponent(exponentBytes);

        int k = 0;
        // The reciprocal and k belong to this modulus, and modExp receives them together with the
        // same m.
        const BigInteger reciprocal = m.recip(k);
        BigInteger power;
        BigInteger reduced;
        BigInteger::mod(reduced, base, m);
        // Our side gets the reduced base while libgcrypt gets the full one. Both have the same
        // residue, so the powers must be equal.
        BigInteger::modExp(power, reduced, exponent, m, reciprocal, k);
        Mpi gpower;
        gcry_mpi_powm(gpower, gbase, gexponent, gm);
        EXPECT_EQ(OfBig(power), gpower.Bytes());

        BigInteger divisor;
        BigInteger::gcd(divisor, reduced, m);
        Mpi greduced;
        gcry_mpi_mod(greduced, gbase, gm);
        EXPECT_EQ(OfBig(reduced), greduced.Bytes());
        Mpi gdivisor;
        gcry_mpi_gcd(gdivisor, greduced, gm);
        EXPECT_EQ(OfBig(divisor), gdivisor.Bytes());
        // An inverse exists only if the gcd is 1: modulo 15, 2 has the inverse 8, but 6 shares the
        // factor 3 and is skipped.
        if (gcry_mpi_cmp_ui(gdivisor, 1) == 0 && gcry_mpi_cmp_ui(greduced, 0) != 0) {
            BigInteger inverse;
            BigInteger::inverseModN(inverse, reduced, m);
            Mpi ginverse;
            // Unlike the cipher calls, gcry_mpi_invm returns nonzero when it has found an inverse.
            ASSERT_NE(gcry_mpi_invm(ginverse, greduced, gm), 0);
            EXPECT_EQ(OfBig(inverse), ginverse.Bytes());
        }
    }
}

TEST(GcryptOracle, BlowfishBlocksAgreeForEveryKeyLength) {
    Random random(41);
    for (size_t keyLength = 5; keyLength <= 56; ++keyLength) {
        SCOPED_TRACE("key of " + std::to_string(keyLength) + " bytes");
        const ByteString key = random.Bytes(keyLength, false);
        Blowfish ours;
        ASSERT_TRUE(ours.setKey(key));
        gcry_cipher_hd_t theirs = nullptr;
        ASSERT_EQ(gcry_cipher_open(&theirs, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0);
        ASSERT_EQ(gcry_cipher_setkey(theirs, key.data(), key.size()), 0u);
        // ECB carries nothing from one block to the next, so one handle and one key setup serve
        // all 16 blocks.
        for (int block = 0; block < 16; ++block) {
            const ByteString plain = random.Bytes(8, block % 2 == 0);
            uint8_t ourCipher[8];
            ours.encryptBlock(plain.data(), ourCipher);
            uint8_t theirCipher[8];
            ASSERT_EQ(gcry_cipher_encrypt(theirs, theirCipher, 8, plain.data(), 8), 0u);
            EXPECT_EQ(ByteString(ourCipher, ourCipher + 8),
                      ByteString(theirCipher, theirCipher + 8));
            uint8_t back[8];
            // Decryption uses the object that has just encrypted, so a single setKey must serve
            // both directions.
            ours.decryptBlock(ourCipher, back);
            EXPECT_EQ(ByteString(back, back + 8), plain);
        }
        gcry_cipher_close(theirs);
    }
}

TEST(GcryptOracle, Md5DigestsAgreeAcrossBlockBoundariesAndPieces) {
    Random random(53);
    // MD5 padding needs at least 9 bytes: one marker byte and an 8-byte length. With 55 bytes it
    // still fits the 64-byte block (55 + 9 = 64), while 56 spills into a second; 119 and 120
    // repeat this one block later.
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100000}) {
        SCOPED_TRACE("message of " + std::to_string(length) + " bytes");
        const ByteString message = random.Bytes(length, false);
        uint8_t theirs[16];
        gcry_md_hash_buffer(GCRY_MD_MD5, theirs, message.data(), message.size());
        MD5 whole;
        EXPECT_EQ(whole.digest(message.data(), message.size()), ByteString(theirs, theirs + 16));
        // The same message fed in uneven pieces.
        MD5 pieces;
        size_t at = 0;
        while (at < message.size()) {
            // Pieces are 1 to 70 bytes, capped at what is left, so some end inside a block and
            // some span more than one. The empty message gets no update at all, and finish must
            // still give its digest.
            const size_t piece = std::min<size_t>(message.size() - at, 1 + random.Next() % 70);
            pieces.update(message.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(pieces.finish(), ByteString(theirs, theirs + 16));
    }
}

} // namespace
