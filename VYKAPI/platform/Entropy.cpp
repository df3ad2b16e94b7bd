/*
 * Calls getrandom until the buffer is full, since one call may deliver fewer bytes than asked; a
 * zero length succeeds without a call.
 */
#include "VYKAPI/platform/Entropy.h"

#include <cerrno>
#include <sys/random.h>

namespace VYKAPI {

bool GetOSEntropy(uint8_t* bytes, size_t length) {
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

} // namespace VYKAPI
