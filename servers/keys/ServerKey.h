#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vykd {

using Bytes = std::vector<uint8_t>;

// A discrete-logarithm key of the servers (p, q, g, y and the private x), held in
// GMP: key generation, Nyberg-Rueppel signing with MD5 and ElGamal decryption, the
// operations the client library never performs. The byte formats are the library's
// (DER SEQUENCE of INTEGERs, r || s, block ciphertexts), and tests check each one
// against the library's ElGamal.
class ServerKey {
public:
    ServerKey();
    ~ServerKey();
    ServerKey(const ServerKey& other);
    ServerKey& operator=(const ServerKey& other);

    // A fresh key over the public 2048-bit group with its 224-bit prime-order
    // subgroup (RFC 5114, section 2.3): x uniform in [1, q), y = g^x mod p.
    // With fullLengthY, y is drawn again until its big-endian form is exactly
    // byteLength(p) bytes with the top bit clear, so its DER public key always has
    // the same size (817 bytes: INTEGERs of 257, 29, 257 and 256 bytes), which suits
    // a key that clients build in.
    static ServerKey Generate(bool fullLengthY = false);

    // SEQUENCE { INTEGER p, q, g, y, x }; false on any malformation or a key whose
    // values do not fit together (y != g^x mod p).
    bool LoadPrivate(const uint8_t* der, size_t length);
    // SEQUENCE { INTEGER p, q, g, y }: a key to encrypt to (a client's certificate
    // key). Sign and Decrypt need a private key.
    bool LoadPublic(const uint8_t* der, size_t length);
    bool IsValid() const { return mValid; }
    bool IsPrivate() const { return mValid && mPrivate; }

    Bytes PublicDer() const;
    Bytes PrivateDer() const;

    // r || s, each byteLength(q) bytes, over MD5(data).
    Bytes Sign(const uint8_t* data, size_t length) const;
    Bytes Sign(const Bytes& data) const { return Sign(data.data(), data.size()); }

    // The library's ElGamal block ciphertext ([count u32 LE] then (a, b) per block);
    // false when it is malformed or a block does not decode.
    bool Decrypt(const uint8_t* data, size_t length, Bytes& plain) const;
    // The same ciphertext format, which the library's ElGamal decrypts. The random
    // exponents are drawn from [1, q): y and g lie in the subgroup of order q.
    Bytes Encrypt(const uint8_t* data, size_t length) const;

    // Bytes per ciphertext half: bitLength(p) / 8.
    size_t BlockSize() const { return mBlockSize; }
    size_t SignatureHalfSize() const { return mHalf; }

private:
    void Derive();
    bool Load(const uint8_t* der, size_t length, bool withPrivate);

    mpz_t mP, mQ, mG, mY, mX;
    size_t mBlockSize = 0;
    size_t mHalf = 0;
    bool mValid = false;
    bool mPrivate = false;
};

} // namespace vykd
