// Unpack of the second certificate form with its sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VYKAPI/auth/Auth2Certificate.h"

// Aborts when the unpacked certificate contradicts itself: a success must leave bytes beyond the
// signed part and grant each listed community at its own trust level, and a failure must make
// IsExpired(0) true.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::SmartPtr<VYKAPI::Auth2Certificate> cert =
        VYKAPI::MakeRef<VYKAPI::Auth2Certificate>(data, static_cast<uint32_t>(size));
    if (cert->Unpack()) {
        if (cert->GetSignedLength() >= size) {
            abort();
        }
        for (const auto& [community, trust] : cert->GetCommunities()) {
            if (!cert->CheckAccess(cert->GetUserId(), community, trust)) {
                abort();
            }
        }
        // The answer is ignored; the call only has to return.
        cert->CheckAccess(0, 0, 0);
    } else if (!cert->IsExpired(0)) {
        abort();
    }
    return 0;
}
