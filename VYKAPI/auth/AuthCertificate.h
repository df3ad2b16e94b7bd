#pragma once

#include <cstdint>

#include "VYKAPI/auth/AuthCertificateBase.h"

namespace VYKAPI {

// The first certificate form: one community and trust level.
// Data fields after the common header: user id u32, community id u32, trust level u16,
// key length u16, public key (DER).
class AuthCertificate : public AuthCertificateBase {
public:
    AuthCertificate(const void* bytes, uint32_t length) : AuthCertificateBase(bytes, length) {}

    bool UnpackData(ReadBuffer& reader) override;
    // A non-zero user or community id must match; then the trust level decides.
    bool CheckAccess(uint32_t userId, uint32_t communityId, uint16_t minimumTrust) const override;

    uint32_t GetCommunityId() const { return mCommunityId; }
    uint16_t GetTrustLevel() const { return mTrustLevel; }

private:
    uint32_t mCommunityId = 0;
    uint16_t mTrustLevel = 0;
};

} // namespace VYKAPI
