#include "VYKAPI/platform/Entropy.h"

#include <windows.h>

#include <bcrypt.h>

namespace VYKAPI {

bool GetOSEntropy(uint8_t* bytes, size_t length) {
    // The system's preferred generator; one call takes at most 4 GiB.
    while (length > 0) {
        const ULONG chunk = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(
                BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        bytes += chunk;
        length -= chunk;
    }
    return true;
}

} // namespace VYKAPI
