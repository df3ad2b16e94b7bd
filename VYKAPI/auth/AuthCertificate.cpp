/*
 * Reads the single-community certificate fields behind the common header and decides access by
 * comparing against them.
 */
#include "VYKAPI/auth/AuthCertificate.h"

namespace VYKAPI {

bool AuthCertificate::UnpackData(ReadBuffer& reader) {
    if (!AuthCertificateBase::UnpackData(reader)) {
        return false;
    }
    mUserId = reader.ReadLong();
    mCommunityId = reader.ReadLong();
    mTrustLevel = reader.ReadShort();
    // The key must be read last, because Unpack takes the position after it as the start of the
    // signature.
    return ReadPublicKey(reader);
}

bool AuthCertificate::CheckAccess(uint32_t userId, uint32_t communityId,
                                  uint16_t minimumTrust) const {
    if (userId != 0 && userId != mUserId) {
        return false;
    }
    if (communityId != 0 && communityId != mCommunityId) {
        return false;
    }
    return mTrustLevel >= minimumTrust;
}

} // namespace VYKAPI
