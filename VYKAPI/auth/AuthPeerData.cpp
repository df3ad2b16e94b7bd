/*
 * Keeps what a login produced and answers from it whether the credentials can still be used.
 * Expiry is judged on the server's clock by applying the stored offset, and a missing certificate
 * counts as expired. Both constructors replace a null key block with an empty one, so the methods
 * use mKeyBlock unchecked.
 */
#include "VYKAPI/auth/AuthPeerData.h"

#include "VYKAPI/platform/SystemTime.h"

namespace VYKAPI {

AuthPeerData::AuthPeerData(AuthPubKeyBlock* keyBlock)
    : mKeyBlock(keyBlock ? keyBlock : new AuthPubKeyBlock(nullptr, 0)) {}

AuthPeerData::AuthPeerData(AuthCertificate* certificate, AuthPubKeyBlock* keyBlock,
                           const ElGamal& privateKey, int32_t clockOffset,
                           Auth2Certificate* certificate2)
    : mCertificate(certificate), mCertificate2(certificate2),
      mKeyBlock(keyBlock ? keyBlock : new AuthPubKeyBlock(nullptr, 0)), mPrivateKey(privateKey),
      mClockOffset(clockOffset) {
    // The key must not keep drawing the random sequence of the login's copy.
    mPrivateKey.renewGenerator();
}

AuthPeerData::~AuthPeerData() = default;

bool AuthPeerData::IsValid() const {
    return mKeyBlock->IsValid() && mCertificate && mCertificate->IsValid() &&
           mPrivateKey.isPrivate();
}

bool AuthPeerData::IsExpired(int32_t marginSeconds) const {
    if (!mCertificate) {
        return true;
    }
    return mCertificate->IsExpired(mClockOffset + marginSeconds);
}

uint32_t AuthPeerData::SecondsLeft() const {
    if (IsExpired(0)) {
        return 0;
    }
    // IsExpired(0) has already ruled out a missing certificate. Expiry 10000, offset 100 and local
    // time 9000 leave 900 seconds; 64-bit signed arithmetic keeps a late result negative.
    const int64_t left =
        static_cast<int64_t>(mCertificate->GetExpireTime()) - mClockOffset - GetUnixTime();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

bool AuthPeerData::VerifyWithKeyBlock(const AuthCertificateBase* object) const {
    return mKeyBlock->VerifyCertificate(object);
}

} // namespace VYKAPI
