#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/crypto/Randomizer.h"

namespace capacity {

using Bytes = std::vector<uint8_t>;

// The client's public-key operations in GMP, for a load generator that must not spend
// its processors where the daemon spends little: ElGamal encryption (the random
// exponent drawn exactly as the library draws it: bitLength(p) - 1 bits from the
// caller's generator, bit 0 set, prime to p - 1), decryption with the private key and
// the Nyberg-Rueppel check with MD5. The byte layouts are the library's; the load
// generator's self-check compares each one with the library's ElGamal.
class GmpElGamal {
public:
    GmpElGamal();
    ~GmpElGamal();
    GmpElGamal(const GmpElGamal& other);
    GmpElGamal& operator=(const GmpElGamal& other) = delete;

    // The values of a loaded library key (x only when it is private).
    explicit GmpElGamal(const VYKAPI::ElGamal& key);
    // DER SEQUENCE { INTEGER p, q, g, y [, x] } as the library reads it.
    bool LoadDer(const uint8_t* der, size_t length, bool isPrivate);

    bool IsValid() const { return mValid; }
    bool IsPrivate() const { return mValid && mPrivate; }

    // [block count u32 LE] then (a, b) of n bytes per block of at most n - 3 bytes.
    bool Encrypt(const uint8_t* data, size_t length, VYKAPI::Randomizer& generator,
                 Bytes& cipher) const;
    // The block value for a given exponent: a = g^k, b = y^k * m (mod p), each as
    // exactly n big-endian bytes appended to out.
    void EncryptValue(mpz_srcptr m, mpz_srcptr k, Bytes& out) const;
    bool Decrypt(const uint8_t* data, size_t length, Bytes& plain) const;
    bool Verify(const uint8_t* data, size_t length, const uint8_t* signature,
                size_t signatureLength) const;

    size_t BlockSize() const { return mBlockSize; }
    mpz_srcptr P() const { return mP; }
    // Bytes of r and of s in a signature: byteLength(q).
    size_t SignatureHalf() const { return (mpz_sizeinbase(mQ, 2) + 7) / 8; }

private:
    void Derive();

    mpz_t mP, mQ, mG, mY, mX, mPMinusOne;
    size_t mBlockSize = 0;
    bool mValid = false;
    bool mPrivate = false;
};

} // namespace capacity
