#pragma once

// Independent helpers for the cryptography tests, written with GMP and OpenSSL only:
// the public 2048-bit group with its 224-bit prime-order subgroup, key pairs, DER
// encodings, ElGamal blocks and Nyberg-Rueppel signatures.

#include <gmp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

// An owned mpz_t.
class Mpz {
public:
    Mpz() { mpz_init(v); }
    explicit Mpz(unsigned long value) { mpz_init_set_ui(v, value); }
    explicit Mpz(const char* hex) { mpz_init_set_str(v, hex, 16); }
    Mpz(const Mpz& other) { mpz_init_set(v, other.v); }
    Mpz& operator=(const Mpz& other) {
        mpz_set(v, other.v);
        return *this;
    }
    ~Mpz() { mpz_clear(v); }
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
    // GMP's macros (mpz_sgn, mpz_odd_p) dereference their argument.
    __mpz_struct* operator->() { return v; }
    const __mpz_struct* operator->() const { return v; }

    mpz_t v;
};

// Unsigned big-endian bytes, no leading zeros (empty for zero).
Bytes ToBytes(mpz_srcptr value);
// Exactly width bytes, left-padded.
Bytes ToFixedBytes(mpz_srcptr value, size_t width);
void FromBytes(mpz_ptr out, const uint8_t* bytes, size_t length);
inline void FromBytes(mpz_ptr out, const Bytes& bytes) {
    FromBytes(out, bytes.data(), bytes.size());
}

// Deterministic random numbers for reproducible tests.
class Random {
public:
    explicit Random(unsigned long seed);
    ~Random();
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
    void Bits(mpz_ptr out, unsigned long bits); // uniform in [0, 2^bits)
    void Below(mpz_ptr out, mpz_srcptr bound);  // uniform in [0, bound)
    unsigned long Word();
    Bytes BytesOf(size_t count);

private:
    gmp_randstate_t mState;
};

// RFC 5114's 2048-bit MODP group with a 224-bit prime-order subgroup.
struct Group {
    Mpz p, q, g;
};
const Group& TestGroup();

struct KeyPair {
    Mpz p, q, g, y, x;
};
// x uniform in [1, q), y = g^x mod p.
KeyPair MakeKeyPair(Random& random, const Group& group = TestGroup());

// DER SEQUENCE { INTEGER p, q, g, y [, x] }. canonical adds the 0x00 that DER needs in
// front of an INTEGER whose top bit is set; extraZeros adds further 0x00 bytes.
Bytes EncodeKey(const KeyPair& key, bool withPrivate, bool canonical = true, int extraZeros = 0);
Bytes EncodeDerInteger(mpz_srcptr value, bool canonical, int extraZeros);
Bytes EncodeDerLength(size_t length);

// MD5 through OpenSSL.
Bytes Md5(const uint8_t* data, size_t length);

// Nyberg-Rueppel signature with appendix: u = g^k mod p, r = (u + H(data)) mod q,
// s = (k - x*r) mod q, so that g^s * y^r = u (mod p). Returns r || s, each
// byteLength(q) bytes. The hash is MD5 read as an integer (q is longer than 128 bits).
Bytes Sign(const KeyPair& key, const uint8_t* data, size_t length, Random& random);

// ElGamal of one block value.
void EncryptValue(const KeyPair& key, mpz_srcptr m, mpz_ptr a, mpz_ptr b, Random& random);
void DecryptValue(const KeyPair& key, mpz_srcptr a, mpz_srcptr b, mpz_ptr m);

// The ciphertext layout of the library made with GMP: count, then a and b of n bytes
// per block of at most n - 3 data bytes.
Bytes EncryptMessage(const KeyPair& key, const Bytes& data, Random& random);
// Decrypts a ciphertext of that layout with GMP; false when malformed.
bool DecryptMessage(const KeyPair& key, const Bytes& cipher, Bytes& plain);

} // namespace oracle
