#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gmp.h>

#include "VYKAPI/auth/AuthCertificateBase.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"

namespace vykd {

// Checks a certificate's signature against the keys of the authentication servers'
// block, in GMP: the proxy does this once per peer authentication, and with the
// library's arithmetic it was a third of the exchange's cost. The check is the
// library's: r and s of byteLength(q) bytes each, MD5 of the signed bytes as m, and
// ((g^s * y^r mod p) + m) mod q == r, with a non-zero r.
class BlockKeyVerifier {
public:
    explicit BlockKeyVerifier(const VYKAPI::AuthPubKeyBlock* block);
    ~BlockKeyVerifier();
    BlockKeyVerifier(const BlockKeyVerifier&) = delete;
    BlockKeyVerifier& operator=(const BlockKeyVerifier&) = delete;

    // As AuthPubKeyBlock::VerifyCertificate: false for an invalid block or certificate,
    // true as soon as a key of the block verifies it.
    bool VerifyCertificate(const VYKAPI::AuthCertificateBase* certificate) const;

private:
    struct Key {
        mpz_t p, q, g, y;
        size_t half = 0; // bytes of r and of s
        int qBits = 0;
    };
    bool Verify(const Key& key, const uint8_t* data, size_t length, const uint8_t* signature,
                size_t signatureLength) const;

    bool mValid = false;
    std::vector<Key> mKeys;
};

} // namespace vykd
