#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/auth/AuthBase.h"
#include "VYKAPI/crypto/ElGamal.h"

namespace VYKAPI {

class AuthCertificateBase;

// The public keys of the authentication servers, signed with the verifier key.
// Data fields after the common header: block id u16, key count u16 (at least 1),
// then per key [u16 length][DER public key].
class AuthPubKeyBlock : public AuthBase {
public:
    AuthPubKeyBlock(const void* bytes, uint32_t length) : AuthBase(bytes, length) {}

    bool UnpackData(ReadBuffer& reader) override;

    // True as soon as the certificate verifies with a key of this block, tried in
    // order; false when either object is not valid.
    bool VerifyCertificate(const AuthCertificateBase* certificate) const;
    // The block's own signature check with the given (verifier) key.
    bool VerifyWithKey(const ElGamal& key) const;

    uint16_t GetBlockId() const { return mBlockId; }
    const std::vector<ElGamal>& GetKeys() const { return mKeys; }

private:
    uint16_t mBlockId = 0;
    std::vector<ElGamal> mKeys;
};

} // namespace VYKAPI
