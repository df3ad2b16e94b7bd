#pragma once

#include <cstdint>

#include "VYKAPI/auth/AuthBase.h"
#include "VYKAPI/crypto/ElGamal.h"

namespace VYKAPI {

// A certificate: binds a user's identity to the user's public key.
class AuthCertificateBase : public AuthBase {
public:
    AuthCertificateBase(const void* bytes, uint32_t length) : AuthBase(bytes, length) {}

    // Whether the certificate grants the user (0: any) in the community (0: see the
    // certificate form) at least the given trust level. Nothing is granted here.
    virtual bool CheckAccess(uint32_t userId, uint32_t communityId, uint16_t minimumTrust) const;

    uint32_t GetUserId() const { return mUserId; }
    // The user's public key (no private part).
    const ElGamal& GetPublicKey() const { return mPublicKey; }

protected:
    // Reads [u16 length][DER public key] into the public key.
    bool ReadPublicKey(ReadBuffer& reader);

    uint32_t mUserId = 0;
    ElGamal mPublicKey;
};

} // namespace VYKAPI
