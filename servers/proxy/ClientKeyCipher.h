#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gmp.h>

#include "VYKAPI/crypto/ElGamal.h"

namespace vykd {

// ElGamal encryption to a client's public key, in GMP: the proxy encrypts twice per
// peer authentication (the server secret, the echoed client secret), and with the
// library's arithmetic those two were nine tenths of the exchange's cost. The output
// is the library's ciphertext layout ([block count u32 LE] then a and b of n bytes per
// block of at most n - 3 data bytes), so the client decrypts it with its ElGamal.
//
// The exponent k is drawn as the library draws it (bitLength(p) - 1 bits). When the
// key lies in the public group and y is seen to have order q, g^k and y^k equal
// g^(k mod q) and y^(k mod q): the same ciphertext for a ninth of the work, with g
// raised through a table of its powers made once per process. Whether y has order q
// is checked once per key and remembered across exchanges (both peer authentications
// of one login use its key). Any other key is raised to the whole exponent.
class ClientKeyCipher {
public:
    // The public key as a certificate carries it (a valid library key).
    explicit ClientKeyCipher(const VYKAPI::ElGamal& key);
    ~ClientKeyCipher();
    ClientKeyCipher(const ClientKeyCipher&) = delete;
    ClientKeyCipher& operator=(const ClientKeyCipher&) = delete;

    bool IsValid() const { return mValid; }
    // The key is in the public group and y^q = 1, so exponents are taken mod q.
    bool ReducesExponents() const { return mReduces; }
    // False when the key is not valid or no random numbers could be had.
    bool Encrypt(const uint8_t* data, size_t length, std::vector<uint8_t>& cipher) const;
    // One block: a = g^k mod p, b = y^k * m mod p for a given exponent k > 0 (the
    // values Encrypt writes for the k it draws); false when the key is not valid or
    // k is not positive.
    bool EncryptValue(mpz_srcptr m, mpz_srcptr k, mpz_t a, mpz_t b) const;

    // Keys whose order was worked out, and keys whose verdict was remembered, since
    // the process started.
    struct VerdictCounts {
        uint64_t checked = 0;
        uint64_t remembered = 0;
    };
    static VerdictCounts Verdicts();

private:
    bool RandomExponent(mpz_t k) const;
    // k mod q, as the g table's exponent limbs.
    void ReduceExponent(std::vector<mp_limb_t>& reduced, mpz_srcptr k) const;

    mpz_t mP, mQ, mG, mY, mPMinusOne;
    size_t mBlockSize = 0;
    bool mValid = false;
    bool mReduces = false;
};

} // namespace vykd
