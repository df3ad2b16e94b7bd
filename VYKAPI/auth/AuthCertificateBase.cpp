/*
 * Gives derived certificate forms a default that refuses access and a shared reader for the
 * length-prefixed public key.
 */
#include "VYKAPI/auth/AuthCertificateBase.h"

namespace VYKAPI {

bool AuthCertificateBase::CheckAccess(uint32_t, uint32_t, uint16_t) const {
    return false;
}

bool AuthCertificateBase::ReadPublicKey(ReadBuffer& reader) {
    const uint16_t length = reader.ReadShort();
    const uint8_t* key = reader.ReadBytes(length);
    return mPublicKey.setPublicKey(key, length);
}

} // namespace VYKAPI
