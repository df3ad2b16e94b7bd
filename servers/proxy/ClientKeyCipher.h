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
class ClientKeyCipher {
public:
    // The public key as a certificate carries it (a valid library key).
    explicit ClientKeyCipher(const VYKAPI::ElGamal& key);
    ~ClientKeyCipher();
    ClientKeyCipher(const ClientKeyCipher&) = delete;
    ClientKeyCipher& operator=(const ClientKeyCipher&) = delete;

    bool IsValid() const { return mValid; }
    // False when the key is not valid or no random numbers could be had.
    bool Encrypt(const uint8_t* data, size_t length, std::vector<uint8_t>& cipher) const;

private:
    bool RandomExponent(mpz_t k) const;

    mpz_t mP, mG, mY, mPMinusOne;
    size_t mBlockSize = 0;
    bool mValid = false;
};

} // namespace vykd
