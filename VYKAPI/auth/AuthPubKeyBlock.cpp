/*
 * Parses a signed list of public keys and checks signatures with it: UnpackData fills the list,
 * and VerifyCertificate then tries its keys. Both verifying methods refuse while mValid is false.
 */
#include "VYKAPI/auth/AuthPubKeyBlock.h"

#include "VYKAPI/auth/AuthCertificateBase.h"

namespace VYKAPI {

bool AuthPubKeyBlock::UnpackData(ReadBuffer& reader) {
    if (!AuthBase::UnpackData(reader)) {
        return false;
    }
    // Unpacking again must replace the earlier keys, not add to them.
    mKeys.clear();
    mBlockId = reader.ReadShort();
    const uint16_t count = reader.ReadShort();
    if (count == 0) {
        return false;
    }
    mKeys.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t length = reader.ReadShort();
        const uint8_t* der = reader.ReadBytes(length);
        ElGamal key;
        // One unusable key refuses the whole block.
        if (!key.setPublicKey(der, length)) {
            return false;
        }
        mKeys.push_back(key);
    }
    return true;
}

bool AuthPubKeyBlock::VerifyCertificate(const AuthCertificateBase* certificate) const {
    if (!mValid || certificate == nullptr || !certificate->IsValid()) {
        return false;
    }
    for (const ElGamal& key : mKeys) {
        if (certificate->Verify(key)) {
            return true;
        }
    }
    return false;
}

bool AuthPubKeyBlock::VerifyWithKey(const ElGamal& key) const {
    if (!mValid) {
        return false;
    }
    return Verify(key);
}

} // namespace VYKAPI
