// Unpack of the first certificate form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VYKAPI/auth/AuthCertificate.h"

// Aborts when the outcome of Unpack contradicts the certificate: a success needs a signed length
// below the input size and a valid public key, and a failure must make IsExpired(0) true.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::SmartPtr<VYKAPI::AuthCertificate> cert =
        VYKAPI::MakeRef<VYKAPI::AuthCertificate>(data, static_cast<uint32_t>(size));
    if (cert->Unpack()) {
        if (cert->GetSignedLength() >= size || !cert->GetPublicKey().isValid()) {
            abort();
        }
        cert->CheckAccess(cert->GetUserId(), cert->GetCommunityId(), cert->GetTrustLevel());
    } else if (!cert->IsExpired(0)) {
        abort();
    }
    return 0;
}
