#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/crypto/BigInteger.h"
#include "VYKAPI/crypto/ByteString.h"
#include "VYKAPI/crypto/Randomizer.h"

namespace VYKAPI {

// A discrete-logarithm key (p, q, g, y and, for a private key, x) loaded from DER:
// ElGamal encryption in blocks of n = bitLength(p) / 8 bytes, decryption with the
// private key, and Nyberg-Rueppel signature checks with MD5.
//
// Copies carry the random generator's state: a copy and its original draw the SAME
// random exponents from the point of copying. Encrypting with both therefore reuses
// an exponent k, and two ciphertext blocks (a, b1), (a, b2) with the same a reveal the
// ratio of their plaintexts (b1 / b2 = m1 / m2 mod p). Keep one object per key for
// encryption and encrypt only through it (pass it by reference); never encrypt from
// two copies of one state, or call renewGenerator on a copy before it encrypts.
class ElGamal {
public:
    // Bytes of a ciphertext before its first block: the block count.
    static constexpr size_t kCountBytes = 4;
    // The longest modulus a key may have. Keys arrive from the network and are loaded
    // (reciprocal included) before any signature over them is checked; the bound keeps
    // a forged key from costing more than milliseconds. The service's keys are 2048 bits.
    static constexpr int kMaxModulusBits = 8192;

    ElGamal();
    ElGamal(const uint8_t* key, size_t length, bool isPrivateKey);

    // SEQUENCE { INTEGER p, q, g, y, x } and SEQUENCE { INTEGER p, q, g, y }.
    bool setPrivateKey(const uint8_t* key, size_t length);
    bool setPublicKey(const uint8_t* key, size_t length);

    // Gives this object a freshly seeded generator of its own, so that it no longer
    // draws the random sequence of the key it was copied from.
    void renewGenerator() { mGenerator = Randomizer(); }

    bool isPrivate() const { return mIsPrivate; }
    bool isValid() const { return mIsValid; }

    // [block count, 4 bytes little-endian] then (a, b) of n bytes each per block of
    // at most n - 3 data bytes. Null without a key, with a modulus whose bit length
    // is not a multiple of 8 (its values do not fit n bytes), and when a chunk would
    // be longer than its one length byte carries (255: keys above 2071 bits encrypt at
    // most 255 bytes). Advances the generator.
    SmartPtr<ByteBuffer> encrypt(const uint8_t* data, size_t length);
    // Null unless the key is private and the ciphertext is whole and well formed; for
    // keys above 2071 bits that means one block whose length byte announces all of it.
    SmartPtr<ByteBuffer> decrypt(const uint8_t* data, size_t length) const;
    // signature = r || s, each byteLength(q) bytes big-endian.
    bool verify(const uint8_t* data, size_t length, const uint8_t* signature,
                size_t signatureLength) const;

    // a = g^k mod p, b = y^k * m mod p with a fresh random k; false when it fails.
    bool encryptValue(const BigInteger& m, BigInteger& a, BigInteger& b);
    // The next exponent encryption would use: bitLength(p) - 1 random bits, bit 0 set,
    // drawn again until prime to p - 1. Advances the generator; false without a key.
    bool drawExponent(BigInteger& k);
    // (a, b) of encryptValue for a given exponent k > 0. In the public 2048-bit group,
    // where g has order q, and once y is seen to have order q (y^q = 1), k is taken
    // mod q: g^k = g^(k mod q) and y^k = y^(k mod q), the same values for an eighth of
    // the work. Elsewhere the whole exponent is used.
    bool encryptWithExponent(const BigInteger& m, const BigInteger& k, BigInteger& a,
                             BigInteger& b) const;
    // True when the key is in the public group and y^q = 1, so that encryption
    // reduces its exponents mod q.
    bool reducesExponents() const;
    // m = b * (a^x)^-1 mod p.
    BigInteger decryptValue(const BigInteger& a, const BigInteger& b) const;
    // The digest as an integer below q (see the signature check).
    bool hashToInteger(const ByteString& digest, BigInteger& m) const;

    int blockSize() const { return mBlockSize; }
    const BigInteger& getP() const { return mP; }
    const BigInteger& getQ() const { return mQ; }
    const BigInteger& getG() const { return mG; }
    const BigInteger& getY() const { return mY; }

private:
    // Powers of y for fixed-base exponentiation and whether y has order q, worked out
    // on first use and shared by the copies of one loaded key.
    struct PublicPowers;

    bool load(const uint8_t* key, size_t length, bool isPrivateKey);
    void randomExponent(BigInteger& k);
    // base^exp mod p for g or y, through a table of powers where one applies.
    void powerOfG(BigInteger& r, const BigInteger& exp) const;
    void powerOfY(BigInteger& r, const BigInteger& exp) const;
    const PublicPowers* publicPowers() const;

    Randomizer mGenerator;
    BigInteger mP;
    BigInteger mQ;
    BigInteger mG;
    BigInteger mY;
    BigInteger mX;
    BigInteger mReciprocal;
    int mK = 0;
    int mBlockSize = 0;
    // p, q and g are those of the public group, whose generator has order q.
    bool mInPublicGroup = false;
    std::shared_ptr<PublicPowers> mPowers;
    bool mIsPrivate = false;
    bool mIsValid = false;
};

} // namespace VYKAPI
