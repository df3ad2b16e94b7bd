#pragma once

#include <cstdint>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/crypto/ElGamal.h"

namespace VYKAPI {

class AuthCertificateBase;

// What a login yields: both certificate forms, the server key block that signed them,
// the user's private key and the difference between the server's clock and ours.
// Immutable once built, so it is shared freely between threads.
class AuthPeerData : public RefCount {
public:
    // A key block alone (the certificates empty, no private key, offset 0): what a
    // failed login keeps so that the next one can skip the key block request. A null
    // block is replaced by an empty, invalid one.
    explicit AuthPeerData(AuthPubKeyBlock* keyBlock = nullptr);
    AuthPeerData(AuthCertificate* certificate, AuthPubKeyBlock* keyBlock, const ElGamal& privateKey,
                 int32_t clockOffset, Auth2Certificate* certificate2);
    ~AuthPeerData() override;

    // The key block and the first-form certificate are valid and the key is private.
    bool IsValid() const;
    // The first-form certificate expires within margin seconds on the server's clock
    // (or there is none).
    bool IsExpired(int32_t marginSeconds) const;
    // Seconds until the certificate expires on the server's clock; 0 once expired.
    uint32_t SecondsLeft() const;
    // Whether a key of the key block signed the object.
    bool VerifyWithKeyBlock(const AuthCertificateBase* object) const;

    const SmartPtr<AuthCertificate>& GetCertificate() const { return mCertificate; }
    const SmartPtr<Auth2Certificate>& GetCertificate2() const { return mCertificate2; }
    const SmartPtr<AuthPubKeyBlock>& GetKeyBlock() const { return mKeyBlock; }
    // Decrypting needs no mutable state; a caller that encrypts with the key copies
    // it and renews the copy's generator.
    const ElGamal& GetPrivateKey() const { return mPrivateKey; }
    int32_t GetClockOffset() const { return mClockOffset; }

private:
    SmartPtr<AuthCertificate> mCertificate;
    SmartPtr<Auth2Certificate> mCertificate2;
    SmartPtr<AuthPubKeyBlock> mKeyBlock;
    ElGamal mPrivateKey;
    int32_t mClockOffset = 0;
};

using AuthPeerDataPtr = SmartPtr<AuthPeerData>;

} // namespace VYKAPI
